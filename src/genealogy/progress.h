// Progress and cancel for long operations (export, import, the common-ancestor
// search).  The operation reports each record it finishes and asks, right
// after, whether the user wants it to stop; the GUI answers from its abort
// dialog and keeps its windows alive in recordDone, the command line prints
// a progress line, tests cancel after a chosen record.  The interface belongs
// to no one subsystem (GEDCOM exchange, the common-ancestor search and the
// programs that drive them all share it), so it lives in namespace kinfold.
#pragma once

#include <cstdint>

namespace kinfold {

class Progress {
public:
    virtual ~Progress() = default;

    // Called once per record gathered, imported or visited, with the number
    // of records done so far (1 for the first).
    virtual void recordDone(uint64_t done) = 0;

    // Called before recordDone by an operation that reads a file: how far
    // into it the reading is, in bytes of `total`.
    virtual void bytesRead(uint64_t /*done*/, uint64_t /*total*/) {}

    // True once the user asked the running operation to stop.  Checked once
    // per record, right after recordDone; the operation then stops as soon as
    // it can and keeps what its rules say it keeps.
    virtual bool cancelRequested() const = 0;
};

// Reports nowhere and never cancels.
class NoProgress final : public Progress {
public:
    void recordDone(uint64_t) override {}
    bool cancelRequested() const override { return false; }
};

// Cancels once `records` records are done (tests).
class CancelAfter final : public Progress {
public:
    explicit CancelAfter(uint64_t records) : m_limit(records) {}
    void recordDone(uint64_t done) override { m_done = done; }
    bool cancelRequested() const override { return m_done >= m_limit; }
    uint64_t done() const { return m_done; }

private:
    uint64_t m_limit;
    uint64_t m_done = 0;
};

}  // namespace kinfold
