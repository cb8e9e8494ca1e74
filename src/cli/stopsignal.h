// The signals that ask kinfold-cli to stop: SIGINT (Ctrl-C), SIGTERM and
// SIGHUP.  None of them kills the program in the middle of a write.  The
// handler only notes the signal; a long operation asks StopRequested()
// through its progress (and stops as its Cancel would), every command closes
// the family in order, and main() turns a command that was asked to stop
// into exit status 1.
#pragma once

namespace kinfold::cli {

// Installs the handler for the three signals (once, at the start of main).
void InstallStopSignals();
// Whether one of them arrived.
bool StopRequested();
// The last signal that arrived, 0 for none.
int StopSignal();

}  // namespace kinfold::cli
