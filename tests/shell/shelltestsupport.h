// Helpers of the desktop program's tests: a profile in a temporary
// directory, a family backend whose every step can be made to fail, and a
// script that answers the modal dialogs as they come up.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/profile.h"
#include "shell/familybackend.h"
#include "shell/shell.h"

namespace kinfold::shelltest {

// A backend that records every call.  Opening fails for the directories in
// `failOpen`; import and export run `records` steps, asking the cancel check
// after each and calling `onStep` (the test's hook) before it.
class FakeBackend : public shell::FamilyBackend {
public:
    bool openFamilyTables(const std::string& dbPath) override;
    void closeFamilyTables() override;
    bool checkDataVersion() override;
    bool reindexFamily(const std::string& dbPath) override;
    int importGedcom(const std::string& file, const shell::CancelCheck& cancelled) override;
    int exportAll(const std::string& file, const shell::CancelCheck& cancelled) override;
    int exportFamilyTree(const std::string& file, const std::string& centreId, unsigned limit,
                         const shell::CancelCheck& cancelled) override;
    bool tablesOpen() const override { return open; }
    bool tablesPresent(const std::string& dir) const override { return !withoutTables.contains(dir); }

    std::set<std::string> failOpen;
    // Directories that hold no tables (every other one holds a family).
    std::set<std::string> withoutTables;
    bool acceptLayout = true;
    int records = 5;
    std::function<void(int step)> onStep;

    QStringList log;
    bool open = false;
    std::string openPath;
    int stepsRun = 0;

private:
    bool run(const shell::CancelCheck& cancelled);
};

// Answers modal dialogs in order: each answer gets the next modal window
// that appears (a different one from the last answered).  What was seen is
// kept in `seen` as "title|text" lines.
class ModalScript : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;
    ModalScript();
    ~ModalScript() override;
    void then(Answer a) { m_answers.push_back(std::move(a)); }
    bool done() const { return m_answers.empty(); }
    QStringList seen;

private:
    void poll();
    std::deque<Answer> m_answers;
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_candidate;  // the modal window seen at the last poll, not answered yet
    QTimer m_timer;
};

// The text of a message box, or of a dialog's caption.
QString describe(QWidget* w);
// Presses the button with `objectName` or, for message boxes, the standard
// button with that text ("OK", "Yes", "No", "Cancel").
void press(QWidget* dialog, const QString& which);
// Types `text` into the family name dialog and presses OK.
void enterFamilyName(QWidget* dialog, const QString& text);

// A temporary home for one test: the profile file and family directories.
class TestHome {
public:
    TestHome();
    std::string profilePath() const;
    // A directory under the temporary one, made when missing, with "/".
    std::string dir(const QString& name) const;
    app::IniProfile& profile() { return *m_profile; }
    // Profile content as another program would read it afresh.
    app::IniProfile reread() const { return app::IniProfile(profilePath()); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<app::IniProfile> m_profile;
};

}  // namespace kinfold::shelltest
