// The "Export" set-up of Export Data: all the generations of the centre's
// family tree, or part of them up to a level.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace kinfold::shell {

// "SC_EXPORTSETUP": group "Generations" with the radio buttons 4007 "All"
// and 4008 "Part", the label 4010 "Level:" and the edit 4009, OK and
// Cancel.  "All" is selected when it opens; "Level:" and its edit are
// enabled only while "Part" is.
class ExportSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportSetupDialog(QWidget* owner);
    QRadioButton* allButton() const { return m_all; }
    QRadioButton* partButton() const { return m_part; }
    QLineEdit* levelEdit() const { return m_level; }
    // The generations limit the dialog's state asks for: 32000 ("All") with
    // "All", else the level read as a number from 1 to 65535, else 0.
    unsigned limit() const;

private:
    void partToggled(bool part);

    QRadioButton* m_all;
    QRadioButton* m_part;
    QLabel* m_levelLabel;
    QLineEdit* m_level;
};

// The set-up of Export Data: the generations limit, or 0 for no export.
// With no individual in the centre box: "You must first select an
// individual into the INDIVIDUAL box" (" Warning ") and 0; Cancel gives 0.
unsigned ExportSetup(QWidget* owner);

}  // namespace kinfold::shell
