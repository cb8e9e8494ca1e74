// Terminal answers to the core's messages.
#include "terminalmessages.h"

namespace kinfold::genealogy {

// Answers the core's messages on a terminal without waiting for input: boxes go to m_err, hints to
// m_out, and m_answerYes settles the questions. A quit request is only recorded, for the owner to
// read through quitRequested and quitCode.
Answer TerminalMessages::showMessage(std::string_view text, std::string_view, MessageStyle style)
{
    m_reported = true;
    // A string_view need not end with a zero, so its length goes along as the precision.
    std::fprintf(m_err, "%.*s\n", int(text.size()), text.data());
    switch (style.buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::OkCancel:
        std::fprintf(m_err, m_answerYes ? "(answered OK: --yes)\n"
                                        : "(answered Cancel; give --yes to agree)\n");
        return m_answerYes ? Answer::Ok : Answer::Cancel;
    case Buttons::YesNo:
        std::fprintf(m_err, m_answerYes ? "(answered Yes: --yes)\n"
                                        : "(answered No; give --yes to agree)\n");
        return m_answerYes ? Answer::Yes : Answer::No;
    }
    return Answer::Cancel;
}

void TerminalMessages::showHint(std::string_view text)
{
    std::fprintf(m_out, "%.*s\n", int(text.size()), text.data());
    std::fflush(m_out);
}

void TerminalMessages::requestQuit(int exitCode)
{
    // The first request wins; later ones do not replace its exit code.
    if (!m_quit) {
        m_quit = true;
        m_quitCode = exitCode;
    }
}

}  // namespace kinfold::genealogy
