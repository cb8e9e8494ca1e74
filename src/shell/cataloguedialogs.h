// The dialogs of the family catalogue: the family name dialog (new family,
// or naming the database found at start-up), the list of families to open,
// and the directory chooser.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QListWidget;

namespace kinfold::shell {

// "SC_NEWDATABASE": a family name of at most 70 characters.
class FamilyNameDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { NewFamily, NameExisting };
    FamilyNameDialog(QWidget* owner, Mode mode);
    QString name() const;
    QLineEdit* edit() const { return m_edit; }
    // Called on OK with the typed name: Accept ends the dialog with 1,
    // Reject ends it with 0, Stay keeps it open.
    enum class Verdict { Accept, Reject, Stay };
    std::function<Verdict(const QString&)> onOk;

    void accept() override;

private:
    QLineEdit* m_edit;
};

// "SC_OPENDATABASE": the listed families, sorted, with `current` (the
// current family, in any letter case) selected; Enter or a double click
// opens the selected one.
class OpenFamilyDialog : public QDialog {
    Q_OBJECT
public:
    OpenFamilyDialog(QWidget* owner, const QStringList& families, const QString& current = {});
    // The selected line's text, or empty when nothing is selected.
    QString selected() const;
    QListWidget* list() const { return m_list; }

private:
    QListWidget* m_list;
};

// The directory chooser: the platform's directory dialog, starting in
// `start`; the answer ends with "/".
std::optional<std::string> chooseDirectoryDialog(QWidget* owner, const std::string& start);

}  // namespace kinfold::shell
