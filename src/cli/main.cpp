// kinfold-cli: drives the Kinfold core from a terminal.
#include "command.h"
#include "stopsignal.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kinfold::cli {

// Built on the first call, the table exists even when a static object in another source file asks
// for it before main() starts; a plain global vector might not be constructed by then.
std::vector<Command>& commandTable()
{
    static std::vector<Command> table;
    return table;
}

int usageError(const Command& c)
{
    std::fprintf(stderr, "usage: kinfold-cli %.*s %.*s\n", int(c.name.size()), c.name.data(),
                 int(c.usage.size()), c.usage.data());
    return kExitUsage;
}

// A command's run function gets only its arguments, so it reports misuse by name and the lookup
// finds the usage text. main() comes here too with a name no entry matched, which falls through to
// the second message.
int usageError(std::string_view name)
{
    for (const Command& c : commandTable())
        if (c.name == name)
            return usageError(c);
    std::fprintf(stderr, "kinfold-cli: unknown command '%.*s' (see kinfold-cli --help)\n",
                 int(name.size()), name.data());
    return kExitUsage;
}

static void printHelp(std::FILE* out)
{
    // The sort works on a copy, so the shared table keeps its own order. Being stable, it leaves
    // entries of equal order as the table has them.
    std::vector<Command> table = commandTable();
    std::ranges::stable_sort(table, {}, &Command::order);
    std::fprintf(out,
                 "kinfold-cli: the Kinfold genealogy core from a terminal.\n\n"
                 "usage: kinfold-cli COMMAND [ARGUMENTS]\n\n"
                 "Commands:\n");
    for (const Command& c : table) {
        std::string head = std::string(c.name) + " " + std::string(c.usage);
        std::fprintf(out, "  %-34s %.*s\n", head.c_str(), int(c.summary.size()), c.summary.data());
    }
    std::fprintf(out,
                 "\nExit status: 0 success, 1 the operation failed or was refused, 2 usage error.\n");
}

}  // namespace kinfold::cli

int main(int argc, char** argv)
{
    using namespace kinfold::cli;
    if (argc < 2) {
        printHelp(stderr);
        return kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(stdout);
        return kExitOk;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : commandTable()) {
        if (c.name != name)
            continue;
        // Installed only once a command has matched: help and usage errors still end at once on
        // Ctrl-C.
        InstallStopSignals();
        int rc = c.run(args);
        // The command has closed what it opened; a stop request makes its
        // end a failure.
        if (StopRequested()) {
            std::fprintf(stderr, "kinfold-cli: stopped by signal %d\n", StopSignal());
            // Only success is replaced; a command that already failed keeps its own status, such
            // as 2 for a usage error.
            if (rc == kExitOk)
                rc = kExitFailed;
        }
        return rc;
    }
    return usageError(name);
}
