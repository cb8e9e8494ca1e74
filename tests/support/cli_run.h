// Runs kinfold-cli from a test and captures what it prints.
#pragma once

#include <array>
#include <cstdlib>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace kinfold::test {

struct CliResult {
    int exitCode = -1;
    std::string out;  // standard output; standard error goes to `err`
    std::string err;
};

// Runs `kinfold-cli ARGS` (ARGS already shell-quoted by the caller).
inline CliResult runCli(const std::string& args)
{
    char errPath[] = "/tmp/kinfold-cli-errXXXXXX";
    int fd = mkstemp(errPath);
    if (fd >= 0)
        close(fd);
    std::string cmd = std::string("'") + KINFOLD_CLI + "' " + args + " 2>" + errPath;
    CliResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* e = fopen(errPath, "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), e)) > 0)
            r.err.append(buf.data(), n);
        fclose(e);
    }
    unlink(errPath);
    return r;
}

// Quotes one argument for the shell.
inline std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace kinfold::test
