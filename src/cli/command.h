// The command table of kinfold-cli.  Each command file defines one static
// CommandRegistration; main() dispatches on the first argument and prints
// the table for --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::cli {

// Exit codes every command keeps: 0 success, 1 the operation failed or was
// refused (message on stderr), 2 a usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Command {
    std::string_view name;
    std::string_view usage;    // arguments after the name, e.g. "FILE.DB"
    std::string_view summary;  // one line for --help
    int order;                 // position in --help; commands sort by it
    int (*run)(std::span<const std::string> args);  // args exclude the name
};

std::vector<Command>& commandTable();

struct CommandRegistration {
    explicit CommandRegistration(Command c) { commandTable().push_back(c); }
};

// Prints "usage: kinfold-cli NAME USAGE" to stderr and returns kExitUsage.
int usageError(const Command& c);
int usageError(std::string_view name);

}  // namespace kinfold::cli
