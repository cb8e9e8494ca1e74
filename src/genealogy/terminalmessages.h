// The user-message interface on a terminal: boxes go to stderr as the
// program's own text, hints to stdout, a yes/no question is answered by the
// flag the user gave (--yes), else No.
#pragma once

#include "usermessages.h"

#include <cstdio>

namespace kinfold::genealogy {

class TerminalMessages final : public UserMessages {
public:
    explicit TerminalMessages(bool answerYes, std::FILE* out = stdout, std::FILE* err = stderr)
        : m_answerYes(answerYes), m_out(out), m_err(err)
    {
    }

    Answer showMessage(std::string_view text, std::string_view caption,
                       MessageStyle style) override;
    void showHint(std::string_view text) override;
    void setBusy(bool) override {}
    void requestQuit(int exitCode) override;

    // Whether a fatal failure asked the program to end, and with what code.
    bool quitRequested() const { return m_quit; }
    int quitCode() const { return m_quitCode; }
    // Whether any box was shown (a failure or a warning was reported).
    bool reported() const { return m_reported; }

private:
    bool m_answerYes;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_reported = false;
};

}  // namespace kinfold::genealogy
