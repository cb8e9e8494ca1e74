// kinfold-cli idx-dump: the header fields and the entries of an index file,
// and a clear failure on a damaged one.
#include "../support/cli_run.h"

#include "btree/cbt.h"
#include "btree/coding.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using kinfold::test::runCli;
using kinfold::test::shellQuote;
using namespace kinfold::btree;

namespace {

// A file in a directory of the test program's own, removed at exit.
std::string tempPath(const std::string& name)
{
    // The directory is made on the first call and shared by later ones, so the same name always
    // gives the same path.
    static const kinfold::test::TempDir dir;
    return dir / name;
}

std::vector<uint8_t> readBytes(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& p, const std::vector<uint8_t>& b)
{
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a command reads the file. Truncating keeps a short case from ending in the tail of a
    // longer one.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                               std::streamsize(b.size()));
}

// An index of 64-byte blocks holding the given entries.
std::vector<uint8_t> indexOf(const std::vector<std::pair<std::string, int32_t>>& entries)
{
    // Each call builds at this same path, which is why the result is handed back as bytes and not
    // as a file name.
    std::string p = tempPath("BUILD.IDX");
    // GoogleTest's ASSERT macros need a function returning void, so failures here are recorded
    // with EXPECT and the build carries on.
    EXPECT_EQ(cbtinitpool(5, 512), 1);
    BTREE* bt = cbtcreate(p, nullptr, 64);
    EXPECT_NE(bt, nullptr);
    for (const auto& [k, rp] : entries)
        EXPECT_EQ(cbtinsert(bt, reinterpret_cast<const uint8_t*>(k.data()), uint16_t(k.size()), rp, true), 1);
    // The index is shut down before its file is read, so the bytes are those of a finished index.
    EXPECT_EQ(cbtshutdown(), 1);
    return readBytes(p);
}

}  // namespace

TEST(CliIdxDump, PrintsHeaderAndEntriesOrFailsOnDamage)
{
    // Inserted out of key order and with "ab" twice: the dump must list 6162 with 1 and 3, then 63
    // with -2.
    const auto small = indexOf({{"ab", 1}, {"c", -2}, {"ab", 3}});
    // Five 4-byte keys: two leaves (blocks 1 and 2) under a root (block 3).
    const auto split = indexOf({{"aaaa", 1}, {"bbbb", 2}, {"cccc", 3}, {"dddd", 4}, {"eeee", 5}});
    // Works on its own copy, so small and split stay intact for the other cases. It overwrites
    // without growing, so the patch must end inside the file. Block n starts at n * 64: leaf 2's
    // next field is at 2 * 64 + 8 = 136, leaf 1's count at 64 + 12 = 76.
    auto patched = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    // Keys are printed in hex, "aaaa" as 61616161. Cutting this text at the first key leaves the
    // header lines, which damage in the leaves must not suppress: a file cut to 100 bytes still
    // reports height 2, though root block 3 is gone.
    const std::string splitOut = "block size 64\nroot 3\nlast block 3\nfirst leaf 1\nlast leaf 2\nfree chain 0\n"
                                 "height 2\n61616161\t1\n62626262\t2\n63636363\t3\n64646464\t4\n65656565\t5\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int exitCode;
        std::string out;
        const char* err;
    } cases[] = {
        {"shared keys, a negative record pointer", small, 0,
         "block size 64\nroot 1\nlast block 1\nfirst leaf 1\nlast leaf 1\nfree chain 0\nheight 1\n"
         "6162\t1\n6162\t3\n63\t-2\n",
         ""},
        {"two leaves", split, 0, splitOut, ""},
        {"a changed check word", patched(small, 24, {0x12}), 1, "", "check word"},
        {"a block size below 33", patched(small, 0, {0x10, 0x00}), 1, "", "block size"},
        // Leaf 2's next field pointing back at leaf 1.
        {"a leaf chain that cycles", patched(split, 2 * 64 + 8, {0x01, 0, 0, 0}), 1,
         splitOut.substr(0, splitOut.find("61616161")) + "61616161\t1\n62626262\t2\n63636363\t3\n64646464\t4\n"
                                                        "65656565\t5\n",
         "returns to block 1"},
        // Leaf 1's count larger than the block can hold.
        {"a leaf count out of range", patched(split, 64 + 12, {0x30, 0x00}), 1,
         splitOut.substr(0, splitOut.find("61616161")), "not a sound leaf"},
        {"a truncated file", std::vector<uint8_t>(split.begin(), split.begin() + 100), 1,
         splitOut.substr(0, splitOut.find("61616161")), "cannot be read"},
        {"one byte", {0x40}, 1, "", "too short"},
    };
    std::string file = tempPath("DUMP.IDX");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        writeBytes(file, k.bytes);
        auto r = runCli("idx-dump " + shellQuote(file));
        EXPECT_EQ(r.exitCode, k.exitCode);
        EXPECT_EQ(r.out, k.out);
        // Only a part of the message is compared; the empty string of the sound cases matches
        // whatever stderr holds.
        EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    }
    // This takes BUILD.IDX along too. tempPath keeps naming the removed directory afterwards,
    // which is enough for a test that wants a missing file.
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

TEST(CliIdxDump, UsageAndMissingFile)
{
    EXPECT_EQ(runCli("idx-dump").exitCode, 2);
    EXPECT_EQ(runCli("idx-dump a b").exitCode, 2);
    auto r = runCli("idx-dump " + shellQuote(tempPath("NOSUCH.IDX")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot be opened"), std::string::npos);
    EXPECT_NE(runCli("--help").out.find("idx-dump FILE.IDX"), std::string::npos);
}
