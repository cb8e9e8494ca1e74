// Progress of a long command on a terminal: one line on stderr, rewritten in
// place at most five times a second with the records done and the rate, and
// nothing at all when stderr is not a terminal.  Ctrl-C, SIGTERM or SIGHUP
// (stopsignal.h) asks the operation to stop, as its Cancel would: it then
// keeps what its rules keep and the family is closed in order.
#pragma once

#include "genealogy/progress.h"
#include "stopsignal.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace kinfold::cli {

class ProgressLine final : public Progress {
public:
    explicit ProgressLine(const char* label) : m_label(label), m_tty(isatty(STDERR_FILENO) == 1)
    {
        m_start = m_last = std::chrono::steady_clock::now();
    }
    ~ProgressLine() override
    {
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
    bool cancelRequested() const override { return StopRequested(); }

private:
    const char* m_label;
    bool m_tty;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start, m_last;
};

}  // namespace kinfold::cli
