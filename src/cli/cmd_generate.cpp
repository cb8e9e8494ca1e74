// kinfold-cli generate: a realistic GEDCOM file of N individuals on standard
// output, the same bytes for the same N and seed.
#include "command.h"

#include "gedcom/generate.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace kinfold::cli {

namespace {

// Writes a made-up GEDCOM file to stdout from a count and an optional seed, which is 1 when not
// given. runGenerate takes the two in either order, and stdout carries the file itself, so
// complaints must go to stderr.
bool parseCount(const std::string& text, uint64_t& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit 64 bits: "12x" stops at the x and is refused.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

int runGenerate(std::span<const std::string> args)
{
    uint64_t individuals = 0, seed = 1;
    bool haveCount = false, haveSeed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // A second --seed fails this test, is no number either, and so ends in the usage error.
        if (args[i] == "--seed" && i + 1 < args.size() && !haveSeed) {
            if (!parseCount(args[++i], seed))
                return usageError("generate");
            haveSeed = true;
        } else if (!haveCount && parseCount(args[i], individuals)) {
            haveCount = true;
        } else {
            return usageError("generate");
        }
    }
    if (!haveCount)
        return usageError("generate");
    // Cleared so that a failed write is not explained by an older error.
    errno = 0;
    gedcom::GenerateResult r = gedcom::GenerateGedcom(stdout, individuals, seed);
    if (!r.ok) {
        std::fprintf(stderr, "kinfold-cli generate: cannot write to standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        return kExitFailed;
    }
    return kExitOk;
}

CommandRegistration generateCmd(
    {"generate", "N [--seed S]",
     "write a realistic GEDCOM file of N individuals to stdout (same seed, same bytes)", 63, runGenerate});

}  // namespace

}  // namespace kinfold::cli
