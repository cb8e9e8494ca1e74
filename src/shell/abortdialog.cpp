// The abort dialog of imports and exports.
#include "shell/abortdialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

AbortDialog::AbortDialog(Shell& shell, QWidget* owner, const QString& caption, const QString& text,
                         const QString& cancelText)
    : QDialog(owner), m_shell(shell), m_cancelText(cancelText)
{
    setObjectName("SC_ABORTDLG");
    setWindowTitle(caption);
    setModal(false);
    m_text = new QLabel(text, this);
    m_text->setObjectName("text4005");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(260);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->setObjectName("button2");
    m_cancel->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(14);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &AbortDialog::cancel);

    shell.printAbort = false;
    shell.abortDialog = this;
    adjustSize();
    CentreWindow(this);
    show();
    // The owner is disabled while the operation runs; this window stays
    // usable because a window may be enabled on its own.
    setEnabled(true);
    raise();
    activateWindow();
    m_cancel->setFocus();
}

CancelCheck AbortDialog::cancelCheck()
{
    return [this] {
        // Handling events costs far more than one record: do it at the first
        // record and then about every 30 ms, which keeps the dialog responsive.
        if (!m_sincePump.isValid() || m_sincePump.elapsed() >= 30) {
            QApplication::processEvents();
            m_sincePump.start();
        }
        return m_shell.printAbort;
    };
}

void AbortDialog::setText(const QString& text)
{
    if (!m_shell.printAbort)
        m_text->setText(text);
}

void AbortDialog::cancel()
{
    m_shell.printAbort = true;
    m_text->setText(m_cancelText);
    m_cancel->setEnabled(false);
}

void AbortDialog::finish()
{
    if (QApplication::focusWidget() == m_cancel) {
        SetBusy(true);
        if (MainWindow* main = m_shell.mainWindow()) {
            main->setEnabled(true);
            main->activateWindow();
        }
    }
    hide();
    m_shell.abortDialog = nullptr;
}

}  // namespace kinfold::shell
