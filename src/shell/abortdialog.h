// The small modeless dialog "SC_ABORTDLG" shown while an import or export
// runs: a caption, a centred text and a Cancel button that asks the running
// operation to stop.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include "shell/familybackend.h"

class QLabel;
class QPushButton;

namespace kinfold::shell {

class Shell;

class AbortDialog : public QDialog {
    Q_OBJECT
public:
    // `text` is shown until Cancel is pressed, `cancelText` afterwards.
    AbortDialog(Shell& shell, QWidget* owner, const QString& caption, const QString& text,
                const QString& cancelText);
    // The check handed to the long operation: handles pending window events
    // now and then (so Cancel can be pressed) and says whether to stop.
    CancelCheck cancelCheck();
    // Replaces the centred text ("Chart #%d" while a pedigree prints).
    void setText(const QString& text);
    // Ends the dialog when the operation is over; gives the main window the
    // focus back when Cancel had it.
    void finish();

private:
    void cancel();

    Shell& m_shell;
    QLabel* m_text;
    QPushButton* m_cancel;
    QString m_cancelText;
    QElapsedTimer m_sincePump;
};

}  // namespace kinfold::shell
