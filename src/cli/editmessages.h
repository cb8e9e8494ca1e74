// What the commands that change a family (link, unlink, move, add, set,
// delete, event) share: the core's messages on the terminal with a note of
// whether a table operation failed, and the exit code that follows from it.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

#include "command.h"
#include "familysession.h"
#include "genealogy/strings.h"
#include "genealogy/terminalmessages.h"
#include "genealogy/usermessages.h"

namespace kinfold::cli {

// The core's messages and hints, noting whether any of them reported a
// failure of the tables.  An error text `isRefusal` accepts is a refusal of
// the rules, which the command's own result tells, not a failure.
class EditMessages final : public genealogy::UserMessages {
public:
    EditMessages(bool yes, std::FILE* out, std::function<bool(std::string_view)> isRefusal = {})
        : m_terminal(yes, out, stderr), m_isRefusal(std::move(isRefusal))
    {}

    genealogy::Answer showMessage(std::string_view text, std::string_view caption,
                                  genealogy::MessageStyle style) override
    {
        if (caption == genealogy::kErrorCaption && !(m_isRefusal && m_isRefusal(text)))
            m_failed = true;
        return m_terminal.showMessage(text, caption, style);
    }
    void showHint(std::string_view text) override { m_terminal.showHint(text); }
    void setBusy(bool) override {}
    void requestQuit(int exitCode) override
    {
        m_failed = true;
        m_terminal.requestQuit(exitCode);
    }

    bool failed() const { return m_failed; }
    bool reported() const { return m_terminal.reported(); }

private:
    genealogy::TerminalMessages m_terminal;
    std::function<bool(std::string_view)> m_isRefusal;
    bool m_failed = false;
};

// The exit code of a command that changed the family: failure when the rules
// refused (`done` false), a table operation failed, or the family could not
// be closed cleanly.
inline int finishEdit(FamilySession& session, const EditMessages& messages, bool done)
{
    bool closed = session.close();
    if (!closed)
        std::fprintf(stderr, "Closing the family database failed\n");
    if (!done || !closed || messages.failed())
        return kExitFailed;
    // Everything the command wrote is on the disk: a family found sound at
    // open is stamped, so the next open need not read it again.
    genealogy::NoteFamilyFlushed();
    return kExitOk;
}

}  // namespace kinfold::cli
