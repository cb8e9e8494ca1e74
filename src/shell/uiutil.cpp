// Message boxes from the string table, the busy state, centring.
#include "shell/uiutil.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "app/strings.h"
#include "genealogy/strings.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"

namespace kinfold::shell {

namespace {
bool g_busy = false;
}

QString stringText(int id)
{
    // The application's table wins: the genealogy table is asked only when the first gives an
    // empty text, so an id with text in both shows the application's.
    auto text = app::stringText(id);
    if (text.empty())
        text = genealogy::LoadString(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int messageBoxText(QWidget* owner, const QString& text, const QString& caption, unsigned style)
{
    Shell* shell = Shell::instance();
    // The session is ending: nobody is there to answer, and the box would
    // keep the program from closing its family.
    if (shell && shell->ending()) {
        // The low four bits of the style choose the buttons and the next four the icon. MbYesNo |
        // MbIconExclamation is 0x34: 0x34 & 0x0F gives 0x4, answered here with IdNo, and 0x34 &
        // 0xF0 gives 0x30, the warning icon below.
        switch (style & 0x0F) {
        case MbYesNo:
            return IdNo;
        case MbOkCancel:
            return IdCancel;
        default:
            return IdOk;
        }
    }
    QWidget* main = shell ? shell->mainWindow() : nullptr;
    if (main)
        main->setEnabled(false);
    // exec() runs an event loop in which the focused widget may be destroyed; the QPointer then
    // turns null and the focus is left alone.
    QPointer<QWidget> focus = QApplication::focusWidget();

    QMessageBox box(owner);
    box.setObjectName("MessageBox");
    box.setWindowTitle(caption);
    box.setText(text);
    switch (style & 0xF0) {
    case MbIconStop:
        box.setIcon(QMessageBox::Critical);
        break;
    case MbIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case MbIconExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MbIconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // Stays null for a box with OK alone, so MbDefButton2 has no effect there.
    QPushButton* second = nullptr;
    switch (style & 0x0F) {
    case MbYesNo:
        box.addButton(QMessageBox::Yes);
        second = box.addButton(QMessageBox::No);
        break;
    case MbOkCancel:
        box.addButton(QMessageBox::Ok);
        second = box.addButton(QMessageBox::Cancel);
        break;
    default:
        box.addButton(QMessageBox::Ok);
        break;
    }
    if ((style & MbDefButton2) && second)
        box.setDefaultButton(second);
    // The box stays modal to the whole program, as its callers expect.
    box.setWindowModality(Qt::ApplicationModal);
    int answer = box.exec();

    if (focus)
        focus->setFocus();
    if (main)
        main->setEnabled(true);
    switch (answer) {
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    case QMessageBox::Cancel:
        return IdCancel;
    default:
        return IdOk;
    }
}

int MessageBoxId(QWidget* owner, int textId, int captionId, unsigned style)
{
    return messageBoxText(owner, stringText(textId), stringText(captionId), style);
}

// The flag is the reverse of the state: SetBusy(false) starts the busy state and makes isBusy()
// true. Without a Shell only g_busy changes and pending events are processed.
void SetBusy(bool enable)
{
    Shell* shell = Shell::instance();
    if (shell) {
        // The modeless windows show the hourglass as well while it is on.
        for (auto& w : shell->ModelessDialogs) {
            if (!w)
                continue;
            w->setEnabled(enable);
            if (enable)
                w->unsetCursor();
            else
                w->setCursor(Qt::WaitCursor);
        }
        for (auto& w : shell->familyBoxes)
            if (w)
                w->setEnabled(enable);
        // The main window only changes its cursor; unlike the windows above it is not disabled
        // here.
        if (MainWindow* main = shell->mainWindow()) {
            if (enable) {
                main->unsetCursor();
            } else {
                main->setCursor(Qt::WaitCursor);
            }
        }
    }
    g_busy = !enable;
    // User input is held back, not discarded, so clicks and keys are not handled inside this call.
    // Other events, such as painting and timers, do run, so a caller must expect their handlers to
    // run before this returns.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // the cursor at once
}

bool isBusy()
{
    return g_busy;
}

// A null window is allowed: the primary screen and the application's style stand in, and 640 x 480
// when there is no screen at all. With 1920 x 1040 available and a caption of 30, the first two
// measures are 1920 and 1010.
app::ScreenMetrics screenMetrics(const QWidget* window)
{
    QScreen* screen = window && window->screen() ? window->screen() : QApplication::primaryScreen();
    QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    QStyle* style = window ? window->style() : QApplication::style();
    int caption = style->pixelMetric(QStyle::PM_TitleBarHeight);
    int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    int menu = 0;
    if (Shell* shell = Shell::instance(); shell && shell->mainWindow())
        menu = shell->mainWindow()->menuBar()->sizeHint().height();
    // A maximised window's client area leaves out the caption.
    return {avail.width(), avail.height() - caption, frame, caption, menu};
}

void CentreWindow(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    // centreWindowPosition() gets sizes only and so knows nothing of where the screen lies. Its
    // result is shifted by the screen's corner: (100, 50) on a screen starting at (1920, 0)
    // becomes (2020, 50).
    QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint();
    QSize size = window->frameGeometry().size();
    // Before a window is shown its frame geometry need not be its final size, so the size hint is
    // used for centring.
    if (!window->isVisible() || size.isEmpty())
        size = window->sizeHint();
    app::Point p = app::centreWindowPosition(screenMetrics(window), size.width(), size.height());
    window->move(origin + QPoint(p.x, p.y));
}

app::PixelImage toPixelImage(const QImage& image)
{
    // The conversion makes each pixel one 32-bit QRgb, which the cast of the scan line below
    // depends on.
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    app::PixelImage out{argb.width(), argb.height(), {}};
    out.pixels.reserve(static_cast<size_t>(argb.width()) * argb.height());
    // Rows are appended from top to bottom, so pixel (x, y) lands at y * width + x: with a width
    // of 3, pixel (2, 1) is element 5.
    for (int y = 0; y < argb.height(); ++y) {
        auto line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        out.pixels.insert(out.pixels.end(), line, line + argb.width());
    }
    return out;
}

QImage toQImage(const app::PixelImage& image)
{
    // The new image's pixels start uninitialised; the loops below write each of them, so nothing
    // needs to be filled first.
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width; ++x)
            line[x] = image.at(x, y);
    }
    return out;
}

}  // namespace kinfold::shell
