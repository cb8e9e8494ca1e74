// The stop signals of kinfold-cli.
#include "stopsignal.h"

#include <csignal>
#include <initializer_list>

namespace kinfold::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void onStopSignal(int signal)
{
    g_signal = signal;
}

}  // namespace

void InstallStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Calls interrupted by the signal go on: the work they belong to ends
    // in order at its next look at the flag.
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
}

bool StopRequested()
{
    return g_signal != 0;
}

int StopSignal()
{
    return g_signal;
}

}  // namespace kinfold::cli
