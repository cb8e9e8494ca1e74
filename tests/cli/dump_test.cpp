// kinfold-cli dump: the field list and the live records of a data file.
#include "../support/cli_run.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using kinfold::test::runCli;
using kinfold::test::shellQuote;
using kinfold::test::TempDir;

namespace {

// Fields "Name", "N,I", "Bits,B2", "X,L"; data start 25.
const std::string kHeader("\x15\x00\x04\x00Name\0N,I\0Bits,B2\0X,L\0", 25);
// At 25: a record whose name holds a backslash, tab, CR and LF.
const std::string kRecord1("\x12\x00" "a\\b\tc\rd\ne\0" "\xfb\xff" "\x0a\xff" "\xa0\x86\x01\x00", 20);
// At 45: a free block of 3 bytes.
const std::string kFree("\xfd\xff\xee\xee\xee", 5);
// At 50: a record that stops after its second field.
const std::string kRecord2("\x06\x00" "Bob\0" "\x07\x00", 8);

// The dump prints the field names, with their type suffixes, as one tab-separated line before the
// records.
const std::string kFieldsLine = "fields\tName\tN,I\tBits,B2\tX,L\n";
// The number after @ is the offset of the record's length word, so the free block at 45 shows only
// as the gap between @25 and @50. The words fb ff read as -5, a0 86 01 00 as 100000, and the B2
// field prints its two bytes in stored order. Record 2 has 6 bytes, used up by Bob, its NUL and
// the 7, which leaves the last two fields absent.
const std::string kRecordLines = "@25\ta\\\\b\\tc\\rd\\ne\t-5\t0aff\t100000\n"
                                 "@50\tBob\t7\t<absent>\t<absent>\n";

std::string writeFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed when this statement ends, before the
    // command reads the file. Truncation matters because each case reuses the name TABLE.DB.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

}  // namespace

TEST(CliDump, PrintsFieldsAndLiveRecordsOrFailsWithTheIsamMessage)
{
    // out must match in full, while err need only occur somewhere in stderr. The last case expects
    // the earlier records on stdout as well as exit code 1, since its length word 0x10 promises 16
    // bytes and one follows.
    struct Case {
        const char* what;
        std::string bytes;
        int exitCode;
        std::string out;
        const char* err;
    } cases[] = {
        {"records, a free block and escapes", kHeader + kRecord1 + kFree + kRecord2, 0, kFieldsLine + kRecordLines,
         ""},
        {"new file", kHeader, 0, kFieldsLine, ""},
        {"a zero length word ends the data", kHeader + kRecord1 + kFree + kRecord2 + std::string(2, '\0') + kRecord2,
         0, kFieldsLine + kRecordLines, ""},
        {"damaged header", std::string("\x40\x00\x01\x00" "A\0", 6), 1, "", "Error reading or writing file"},
        {"record running past the end of the file",
         kHeader + kRecord1 + kFree + kRecord2 + std::string("\x10\x00" "A", 3), 1, kFieldsLine + kRecordLines,
         "Error reading or writing file"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = writeFile(dir / "TABLE.DB", c.bytes);
        auto r = runCli("dump " + shellQuote(path));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(CliDump, MissingFileAndUsageErrors)
{
    // A file that cannot be found gives exit code 1; a wrong number of arguments gives 2.
    auto r = runCli("dump /nonexistent/NOPE.DB");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("File not found"), std::string::npos) << r.err;
    EXPECT_EQ(runCli("dump").exitCode, 2);
    EXPECT_EQ(runCli("dump A.DB B.DB").exitCode, 2);
    EXPECT_NE(runCli("--help").out.find("dump FILE.DB"), std::string::npos);
}
