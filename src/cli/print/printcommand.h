// The print command's line in kinfold-cli's command table.  The command
// itself runs in kinfold-cli-print, the one program of the command line that
// loads Qt's GUI libraries: kinfold-cli starts without them, so a command
// that opens a family and prints a few lines costs milliseconds, and hands
// `print` over to kinfold-cli-print (printlauncher.cpp).
#pragma once

#include "command.h"

namespace kinfold::cli {

inline constexpr const char* kPrintProgram = "kinfold-cli-print";

inline constexpr Command printCommand(int (*run)(std::span<const std::string>))
{
    return {
        "print",
        "pedigree|family|individual|groupsheet|browse DIR [ID] --out FILE.pdf [--title T] [--per-chart N] "
        "[--levels N] [--date] [--time] [--font FAMILY] [--point-size N]",
        "ID's pedigree charts, immediate-family chart, individual report or group sheet, or the browse "
        "list, as a PDF file",
        67, run};
}

}  // namespace kinfold::cli
