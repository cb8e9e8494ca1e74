// kinfold-cli dump FILE.DB: the field list and every live record of a data
// file, in storage order.
#include "command.h"

#include "isam/datafile.h"
#include "isam/isamerr.h"
#include "isam/recordtext.h"

#include <cstdio>
#include <string>

namespace kinfold::cli {

namespace {

// Prints a data file as text on stdout: the field list first, then a line for each record made of
// "@", its address, a tab and its fields. runDump moves one position along with physicalNext and
// reads the record there into a buffer it uses again for the next. A failed open, step or read
// goes to failed, which reads isamerrno and so is called before the file is closed.
void emit(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

int failed(const std::string& path)
{
    // Records already printed must come out ahead of the error when both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "kinfold-cli dump: %s: %s\n", path.c_str(), isam::isamerrmsg(isam::isamerrno));
    return kExitFailed;
}

int runDump(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("dump");
    const std::string& path = args[0];
    auto file = isam::openDataFile(path, io::OpenMode::ReadOnly);
    if (!file)
        return failed(path);
    emit(isam::fieldsLine(file->fields));
    isam::PhysicalPosition position;
    isam::Record record;
    int status = kExitOk;
    for (;;) {
        auto step = isam::physicalNext(*file, position);
        if (!step) {
            status = failed(path);
            // Leaves the loop instead of returning, so the file is still closed.
            break;
        }
        if (*step != isam::kIsamOnRecord)
            break;
        if (!isam::readRecord(*file, position.address, record)) {
            status = failed(path);
            break;
        }
        emit("@" + std::to_string(position.address) + "\t" + isam::recordText(file->fields, record.fields));
    }
    (void)isam::closeDataFile(*file);
    return status;
}

const CommandRegistration kDump({
    .name = "dump",
    .usage = "FILE.DB",
    .summary = "print the fields and every live record of a data file, in storage order",
    .order = 10,
    .run = runDump,
});

}  // namespace

}  // namespace kinfold::cli
