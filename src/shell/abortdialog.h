// The small modeless dialog "SC_ABORTDLG" shown while an import or export
// runs: a caption, a centred text, a progress bar with a count of what was
// done, and a Cancel button that asks the running operation to stop.  It is
// on the screen, painted, before the operation starts.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include "shell/familybackend.h"

class QLabel;
class QProgressBar;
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
    // How far the operation is: the bar at `value` of `maximum` (a busy bar
    // while `maximum` is 0) and the count's text.  Cheap: shown the next
    // time the dialog handles events.
    void setProgress(uint64_t value, uint64_t maximum, const QString& count);
    // Replaces the centred text ("Chart #%d" while a pedigree prints).
    void setText(const QString& text);
    // Ends the dialog when the operation is over; gives the main window the
    // focus back when Cancel had it.
    void finish();

private:
    void cancel();

    Shell& m_shell;
    void showProgress();

    QLabel* m_text;
    QProgressBar* m_bar;
    QLabel* m_count;
    QPushButton* m_cancel;
    uint64_t m_value = 0;
    uint64_t m_maximum = 0;
    QString m_countText;
    bool m_progressPending = false;
    QString m_cancelText;
    QElapsedTimer m_sincePump;
};

}  // namespace kinfold::shell
