// User-interface utilities shared by every window: the message box that
// takes its texts from the string table, the busy state and the centring of
// a dialog on the screen.
#pragma once

#include <QImage>
#include <QString>

#include "app/imaging.h"

class QWidget;

namespace kinfold::shell {

// Message box styles and answers, combined as the callers need them.
enum MessageStyle : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNo = 0x4,
    MbIconStop = 0x10,
    MbIconQuestion = 0x20,
    MbIconExclamation = 0x30,
    MbIconInformation = 0x40,
    MbDefButton2 = 0x100,
};
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

// The string-table text of `id` as a QString (empty when there is none).
QString stringText(int id);

// Shows the string `textId` with the caption `captionId` in a modal box
// owned by `owner`; the main window is disabled meanwhile and the window
// that had the focus gets it back.  Returns the button chosen.
int MessageBoxId(QWidget* owner, int textId, int captionId, unsigned style);
// The same with a text of the caller's (messages that are not in the table).
int messageBoxText(QWidget* owner, const QString& text, const QString& caption, unsigned style);

// Busy state: `enable` false turns it on (the modeless windows and the
// family-view windows disabled, the hourglass at once), true turns it off.
// Not counted: one "off" undoes any number of "on".
void SetBusy(bool enable);
bool isBusy();

// Moves `window` to the centre of the screen, keeping its size.
void CentreWindow(QWidget* window);
// The screen measures CentreWindow works with.
app::ScreenMetrics screenMetrics(const QWidget* window);

// Conversions between QImage and the core's pixel array.
app::PixelImage toPixelImage(const QImage& image);
QImage toQImage(const app::PixelImage& image);

}  // namespace kinfold::shell
