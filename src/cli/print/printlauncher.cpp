// kinfold-cli print: runs kinfold-cli-print, which lies next to kinfold-cli,
// in place of this process, with the same arguments, output and exit status.
#include "printcommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <climits>
#include <unistd.h>

namespace kinfold::cli {

namespace {

// kinfold-cli-print in the folder of the running program; empty when the
// system does not say where that is.
std::string printProgramPath()
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string path(self, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1) + kPrintProgram;
}

int runPrintProgram(std::span<const std::string> args)
{
    std::string program = printProgramPath();
    if (!program.empty()) {
        std::vector<std::string> words = {program, "print"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::fflush(stdout);
        std::fflush(stderr);
        ::execv(program.c_str(), argv.data());
    }
    std::fprintf(stderr, "kinfold-cli print: cannot run %s%s%s\n",
                 program.empty() ? kPrintProgram : program.c_str(), program.empty() ? "" : ": ",
                 program.empty() ? "" : std::strerror(errno));
    return kExitFailed;
}

CommandRegistration printCmd(printCommand(runPrintProgram));

}  // namespace

}  // namespace kinfold::cli
