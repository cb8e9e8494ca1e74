// What a running printout tells its abort dialog and asks it, and how the
// printout ended.
#pragma once

#include <string_view>

#include "genealogy/progress.h"

namespace kinfold::printing {

// The abort dialog's captions.
inline constexpr std::string_view kCaptionPrinting = "Printing...";
inline constexpr std::string_view kCaptionGenerating = "Generating...";

// A printout reports each page it finishes through recordDone (the number
// of pages so far) and asks cancelRequested() right after: a cancel stops
// the printout between pages, never inside one.
class PrintMonitor : public kinfold::Progress {
public:
    // The pedigree starts chart `number` ("Chart #%d" in the dialog).
    virtual void chartStarted(int number) { (void)number; }
};

// Never cancels; reports nowhere.
class NoPrintMonitor final : public PrintMonitor {
public:
    void recordDone(uint64_t) override {}
    bool cancelRequested() const override { return false; }
};

enum class PrintResult {
    Done,       // every page written and the document completed
    Nothing,    // nothing to print (no individual); nothing was started
    Cancelled,  // the user stopped it; the document was aborted
    TooLarge,   // a chart did not fit the coordinate range (message 328 shown)
    Failed,     // the document could not be started, a page or the end failed
};

// "Done" is told only for a printout whose every page and whose end were
// written.
inline bool printSucceeded(PrintResult r)
{
    return r == PrintResult::Done;
}

}  // namespace kinfold::printing
