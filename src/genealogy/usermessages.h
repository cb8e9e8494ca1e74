// What the core shows to a person: message boxes with a caption and buttons,
// the hint bar, the busy state and the request to end the program.  The core
// calls these through one small interface; the terminal front end answers on
// stdout/stderr, the desktop program with its widgets, tests with a recorder.
#pragma once

#include <string_view>

namespace kinfold::genealogy {

enum class Buttons {
    Ok,
    OkCancel,
    YesNo,
};

enum class Icon {
    None,
    Information,
    Warning,  // the exclamation mark
    Stop,
    Question,
};

// The button a box returns.
enum class Answer {
    Ok,
    Cancel,
    Yes,
    No,
};

struct MessageStyle {
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    // Index of the default button in the box's button set (0 the first).
    int defaultButton = 0;
};

class UserMessages {
public:
    virtual ~UserMessages() = default;

    // A modal box with `text` and `caption`; returns the button chosen.
    virtual Answer showMessage(std::string_view text, std::string_view caption,
                               MessageStyle style) = 0;
    // A short confirmation in the main window's hint bar.
    virtual void showHint(std::string_view text) = 0;
    // Busy state on (true) or off (false): the hourglass, and the windows that
    // must not be used while a long operation runs are disabled.  Not counted:
    // one "off" ends it however often it was turned on.
    virtual void setBusy(bool busy) = 0;
    // Asks the program to end with `exitCode` once control returns to its
    // main loop (after a fatal memory failure).
    virtual void requestQuit(int exitCode) = 0;
    // Closes the windows that show the family database before its tables are
    // closed (the Work Sheet, the pick list, the family view).
    virtual void closeFamilyWindows() {}
};

// The interface the core uses now: the one installed, or a silent one that
// shows nothing and answers every question with its safe choice (No, Cancel).
UserMessages& userMessages();
// Installs `m` (not owned); nullptr restores the silent one.
void setUserMessages(UserMessages* m);

// Installs an interface for the lifetime of a scope.
class ScopedUserMessages {
public:
    explicit ScopedUserMessages(UserMessages& m) { setUserMessages(&m); }
    ~ScopedUserMessages() { setUserMessages(nullptr); }
    ScopedUserMessages(const ScopedUserMessages&) = delete;
    ScopedUserMessages& operator=(const ScopedUserMessages&) = delete;
};

// Shows message `textId` (at most 255 characters) with caption `captionId`
// (at most 24), both from the string table; a number not in the table gives
// an empty text.  Returns the button chosen.
Answer MessageBoxId(int textId, int captionId, MessageStyle style);

// Shows string `id` in the hint bar.
void ShowHint(int id);

// With false turns the busy state on, with true off (the historical sense of
// the flag: "enable the windows").
void SetBusy(bool enable);

// Whether the busy state is on.
bool Busy();

}  // namespace kinfold::genealogy
