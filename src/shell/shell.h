// The program-wide state of the desktop program and its life: start-up,
// CloseFamily, shutdown, and the family catalogue commands.  One Shell
// exists while the program runs; windows reach it through Shell::instance().
//
// Invariants: `databaseOpen()` is true only between a successful open of the
// four tables and the next CloseFamily; `dbPath()` always ends with "/" once
// start-up has read or made it; the main window's title names the family
// recorded as "CurFamily" whenever one is current.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/catalogue.h"
#include "app/profile.h"
#include "shell/familybackend.h"

class QWidget;

namespace kinfold::shell {

class MainWindow;

// Indexes of the modeless windows the main window may own, in the order the
// busy state and CloseFamily visit them.
enum ModelessIndex { kWorkSheet = 0, kPickList = 1, kBrowseList = 2, kShowRelationship = 3 };

class Shell : public QObject, public app::FamilyHost {
    Q_OBJECT
public:
    Shell(app::Profile& profile, FamilyBackend& backend, QObject* parent = nullptr);
    ~Shell() override;
    static Shell* instance();

    // Start-up from the creation of the main window to the layout check.
    // False: the program must end (the family is closed already).
    bool start();
    // After the event loop: closes the family when it is open.
    void shutdown();
    // Ends the session: asked by a stop signal (SIGTERM, SIGINT, SIGHUP) or
    // by the end of the desktop session.  A running long operation stops as
    // its Cancel button would; the family is closed in order (CloseFamily),
    // at once when the event loop is idle, else by shutdown() as soon as the
    // operation or dialog on the way has returned; and the event loop ends
    // with `exitCode`.  From then on no message box is shown: each is
    // answered with its harmless button (No, Cancel, OK).
    void endSession(int exitCode);
    bool ending() const { return m_ending; }
    // Closes the family when it is open (the application is about to quit).
    void closeFamilyAtExit();
    // Tells the user of damage the check at open found and offers Re-Index.
    void offerReindex(QWidget* owner);
    // Closes everything that depends on the current family database.  Does
    // not clear databaseOpen(); callers do.
    void CloseFamily();
    // Its first half: the family view hidden and the modeless windows asked
    // to close, before the tables are.
    void closeFamilyWindows();

    MainWindow* mainWindow() const { return m_main; }
    FamilyBackend& backend() { return m_backend; }

    // The family catalogue.  NewFamily: 1 when a directory was chosen and the
    // switch was made (whatever its outcome), 0 when cancelled.  NameFamily:
    // 1 after OK, 0 after Cancel.
    int NewFamily(QWidget* owner);
    void OpenFamily(QWidget* owner);
    int NameFamily(QWidget* owner);
    app::SwitchResult SwitchFamily(QWidget* owner, const std::string& name, const std::string& dir,
                                   bool existing);

    // Asks for a directory; the answer ends with "/".  Tests replace it.
    std::function<std::optional<std::string>(QWidget* owner, const std::string& start)> chooseDirectory;
    // Asks for a GEDCOM file to read (save = false) or write; empty: cancelled.
    std::function<std::string(QWidget* owner, bool save)> chooseFile;
    // The directory a first start proposes.
    std::function<std::string()> workingDirectory;

    // ModelessDialogs: the modeless windows by ModelessIndex (a window that
    // does not exist is null, each window forgets itself as it goes), and the
    // family-view windows, as the busy state and CloseFamily see them.
    std::array<QPointer<QWidget>, 4> ModelessDialogs;
    std::array<QPointer<QWidget>, 7> familyBoxes;
    // The running long operation's abort dialog and its stop request.
    QPointer<QWidget> abortDialog;
    bool printAbort = false;

    // app::FamilyHost
    app::Profile& profile() override { return m_profile; }
    std::string dbPath() const override { return m_dbPath; }
    void setDbPath(const std::string& dir) override { m_dbPath = dir; }
    bool databaseOpen() const override { return m_databaseOpen; }
    void setDatabaseOpen(bool open) override { m_databaseOpen = open; }
    void closeFamily() override { CloseFamily(); }
    bool openFamilyTables() override;
    bool checkDataVersion() override;
    void warn(int textId) override;
    void setTitle(const std::string& title) override;

private:
    app::Profile& m_profile;
    FamilyBackend& m_backend;
    MainWindow* m_main = nullptr;
    QWidget* m_switchOwner = nullptr;
    std::string m_dbPath;
    bool m_databaseOpen = false;
    bool m_started = false;  // start() succeeded: the event loop runs
    bool m_ending = false;
    int m_closeCount = 0;

public:
    // How many times the tables were closed (tests check "exactly once").
    int closeCount() const { return m_closeCount; }
};

}  // namespace kinfold::shell
