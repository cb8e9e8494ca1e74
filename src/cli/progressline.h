// Progress of a long command on a terminal: one line on stderr, rewritten in
// place at most five times a second with the records done and the rate, and
// nothing at all when stderr is not a terminal.  Ctrl-C while it is
// installed asks the operation to stop (it then keeps what its rules keep)
// instead of killing the program.
#pragma once

#include "genealogy/progress.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kinfold::cli {

class ProgressLine final : public Progress {
public:
    explicit ProgressLine(const char* label) : m_label(label), m_tty(isatty(STDERR_FILENO) == 1)
    {
        s_interrupted = 0;
        m_previous = std::signal(SIGINT, onInterrupt);
        m_start = m_last = std::chrono::steady_clock::now();
    }
    ~ProgressLine() override
    {
        std::signal(SIGINT, m_previous);
        if (m_shown)
            std::fputc('\n', stderr);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void recordDone(uint64_t done) override
    {
        if (!m_tty || (done & 63) != 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        double seconds = std::chrono::duration<double>(now - m_start).count();
        std::fprintf(stderr, "\r%s: %llu records, %.0f/s ", m_label, static_cast<unsigned long long>(done),
                     seconds > 0 ? double(done) / seconds : 0.0);
        std::fflush(stderr);
        m_shown = true;
    }
    bool cancelRequested() const override { return s_interrupted != 0; }

private:
    static void onInterrupt(int) { s_interrupted = 1; }
    static inline volatile std::sig_atomic_t s_interrupted = 0;

    const char* m_label;
    bool m_tty;
    bool m_shown = false;
    void (*m_previous)(int) = nullptr;
    std::chrono::steady_clock::time_point m_start, m_last;
};

}  // namespace kinfold::cli
