// The abort dialog of imports and exports.
#include "shell/abortdialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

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
    m_text->setMinimumWidth(300);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("progress");
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_count = new QLabel(this);
    m_count->setObjectName("count");
    m_count->setAlignment(Qt::AlignCenter);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->setObjectName("button2");
    m_cancel->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(14);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_count);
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
    // Painted before the work starts, which handles no events until its
    // first record: wait (briefly) for the window system to show the
    // window, then paint it at once.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 500) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void AbortDialog::setProgress(uint64_t value, uint64_t maximum, const QString& count)
{
    m_value = value;
    m_maximum = maximum;
    m_countText = count;
    m_progressPending = true;
}

void AbortDialog::showProgress()
{
    if (!m_progressPending)
        return;
    m_progressPending = false;
    // The bar counts in thousandths, whatever the size of the work.
    if (m_maximum == 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::min<uint64_t>(m_value, m_maximum) * 1000 / m_maximum));
    }
    m_count->setText(m_countText);
}

CancelCheck AbortDialog::cancelCheck()
{
    return [this] {
        // Handling events costs far more than one record: do it at the first
        // record and then about every 30 ms, which keeps the dialog responsive.
        if (!m_sincePump.isValid() || m_sincePump.elapsed() >= 30) {
            showProgress();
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
