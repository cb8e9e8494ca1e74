// The installed user-message interface and the helpers on it.
#include "usermessages.h"

#include "strings.h"

namespace kinfold::genealogy {

namespace {

// Passes the core's messages to the installed interface or, when there is none, to a silent one
// that declines questions, so callers need no null check.
class SilentMessages final : public UserMessages {
public:
    Answer showMessage(std::string_view, std::string_view, MessageStyle style) override
    {
        switch (style.buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::OkCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::No;
        }
        return Answer::Cancel;
    }
    void showHint(std::string_view) override {}
    void setBusy(bool) override {}
    void requestQuit(int) override {}
};

SilentMessages g_silent;
UserMessages* g_messages = nullptr;
// Kept here rather than in the interface, so Busy() also works while the silent one is in use.
bool g_busy = false;

}  // namespace

UserMessages& userMessages()
{
    return g_messages ? *g_messages : g_silent;
}

void setUserMessages(UserMessages* m)
{
    g_messages = m;
}

Answer MessageBoxId(int textId, int captionId, MessageStyle style)
{
    return userMessages().showMessage(LoadString(textId, 255), LoadString(captionId, 24), style);
}

void ShowHint(int id)
{
    userMessages().showHint(LoadString(id));
}

void SetBusy(bool enable)
{
    // The sense flips here: SetBusy(false) stores true. The flag is set before the call, so Busy()
    // already gives the new state inside setBusy.
    g_busy = !enable;
    userMessages().setBusy(g_busy);
}

bool Busy()
{
    return g_busy;
}

}  // namespace kinfold::genealogy
