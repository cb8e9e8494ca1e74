// The checking and listing tools on damaged files, each run as a program of
// its own under a memory and a time limit: a broken leaf chain (either way),
// cycles, wrong counts, impossible headers and cut files all end in a report
// (or a refusal), never in a crash, a loop or memory out of proportion to the
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../support/child_process.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "btree/coding.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;

namespace {

// Passed to each child process, and compared again afterwards with the peak memory it reports.
constexpr size_t kMemoryLimitMb = 256;
constexpr int kSecondsLimit = 120;

// A family whose individuals' index file has a root over a few dozen leaves.
void buildFamily(const std::string& dir)
{
    RecordingMessages messages;
    ScopedUserMessages scope(messages);
    FamilyBuilder b(dir);
    ASSERT_TRUE(b.open());
    // The surname repeats every 41 records, so each one is shared by seven or eight people, while
    // the given names are all different.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(b.individual(i, "Surname" + std::to_string(i % 41), "Given name " + std::to_string(i),
                                 i % 2 ? "F" : "M"));
    b.close();
    // The test copies these files next, so the builder is closed and the isam layer shut down
    // first.
    ASSERT_EQ(isam::isamexit(), 1);
}

// An index file in memory, patched block by block.
class IndexFile {
public:
    // The whole file is held in memory and written back by the destructor, so a patch reaches the
    // disk only when the object goes out of scope.
    explicit IndexFile(std::string path) : m_path(std::move(path)), m_bytes(readBytes(m_path)) {}
    ~IndexFile() { writeBytes(m_path, m_bytes); }

    uint16_t blockSize() const { return kinfold::getU16le(at(0)); }
    uint32_t field(int offset) const { return kinfold::getU32le(at(offset)); }
    uint32_t root() const { return field(2); }
    uint32_t lastBlock() const { return field(6); }
    // The leaves from the first along their next links.
    std::vector<uint32_t> leaves() const
    {
        std::vector<uint32_t> out;
        // A link of 0 ends the chain. The size test ends the walk on a chain that loops, after at
        // most lastBlock() + 1 entries. The next link is at offset 8 of a leaf.
        for (uint32_t b = field(10); b != 0 && out.size() <= lastBlock(); b = kinfold::getU32le(block(b) + 8))
            out.push_back(b);
        return out;
    }
    // Block 0 is the header, since block n starts at n times the block size. The caller must pass
    // a block that lies within the file.
    uint8_t* block(uint32_t n) { return at(size_t(n) * blockSize()); }
    const uint8_t* block(uint32_t n) const { return at(size_t(n) * blockSize()); }
    // A header field, with the check word made to match again.
    void setHeader(int offset, uint32_t value)
    {
        // The field goes in first because the check word covers it: the XOR of the twelve 16-bit
        // words in bytes 0 to 23, stored at offset 24. With it matching, a tool has to notice the
        // bad value itself.
        kinfold::putU32le(at(offset), value);
        uint16_t x = 0;
        for (int i = 0; i < 24; i += 2)
            x ^= kinfold::getU16le(at(i));
        kinfold::putU16le(at(24), x);
    }
    void cut(size_t length) { m_bytes.resize(length); }
    size_t size() const { return m_bytes.size(); }

private:
    uint8_t* at(size_t offset) { return reinterpret_cast<uint8_t*>(m_bytes.data()) + offset; }
    const uint8_t* at(size_t offset) const
    {
        return reinterpret_cast<const uint8_t*>(m_bytes.data()) + offset;
    }

    // Must stay declared before m_bytes: members are initialised in this order, and m_bytes is
    // read from the path stored here.
    std::string m_path;
    std::string m_bytes;
};

// The address of the n-th record of a data file.
size_t recordAddress(const std::string& bytes, int n)
{
    auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The first record starts 4 bytes plus the file's leading 16-bit value in. Each record is a
    // 2-byte length and that many bytes, so with a leading value of 10 and lengths 20 and 30,
    // record 2 is at 14 + 22 + 32 = 68. The result points at the length, not the data.
    size_t pos = 4 + kinfold::getU16le(p);
    for (int i = 0; i < n; ++i)
        pos += 2 + size_t(int16_t(kinfold::getU16le(p + pos)));
    return pos;
}

}  // namespace

// One sound family is built once; each case damages its own copy, and every tool then runs on that
// copy as a separate process.
TEST(CliBoundedChecks, EveryToolEndsWithAReportWhateverTheDamage)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> damage;
        bool leafChain;  // idx-dump walks the leaves and must report too
    } cases[] = {
        {"next of a late leaf leads back to the first",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             auto l = f.leaves();
             // The last but one leaf is relinked, so a forward walk passes nearly all leaves
             // before it starts over and never reaches the last.
             kinfold::putU32le(f.block(l[l.size() - 2]) + 8, l[0]);
         },
         true},
        {"next of a leaf names itself",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             auto l = f.leaves();
             kinfold::putU32le(f.block(l[3]) + 8, l[3]);
         },
         true},
        {"previous of a leaf names the wrong leaf",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             auto l = f.leaves();
             // Offset 4 holds the previous link. The next links stay whole, so a forward walk
             // still reaches every leaf and only comparing the back links shows the damage.
             kinfold::putU32le(f.block(l[5]) + 4, l[1]);
         },
         true},
        {"previous of the first leaf closes a cycle",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             auto l = f.leaves();
             kinfold::putU32le(f.block(l[0]) + 4, l.back());
         },
         true},
        {"next of a leaf past the last block",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             auto l = f.leaves();
             kinfold::putU32le(f.block(l[2]) + 8, f.lastBlock() + 1000);
         },
         true},
        {"a child of the root leads back to the root",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             // Only a descent from the root meets this loop; the leaf chain is untouched, so
             // idx-dump need not report it.
             kinfold::putU32le(f.block(f.root()) + 16 + 8, f.root());
         },
         false},
        {"a leaf count far past its block",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             // The entry count is the 16-bit value at offset 12; 0x7FFF is 32767, the largest a
             // signed one can hold.
             kinfold::putU16le(f.block(f.leaves()[4]) + 12, 0x7FFF);
         },
         true},
        {"a negative leaf count",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             // Read as a signed 16-bit number, 0xFFF0 is -16.
             kinfold::putU16le(f.block(f.leaves()[4]) + 12, 0xFFF0);
         },
         true},
        {"an inner count far past its block",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             kinfold::putU16le(f.block(f.root()) + 12, 0x7FFF);
         },
         false},
        {"a header whose last block lies far past the file",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             // 0x7FFFFF is 8388607 blocks. At 512 bytes each that is nearly 4 GiB, so memory sized
             // by this field would break the limit.
             f.setHeader(6, 0x7FFFFF);
         },
         false},
        {"a free chain that starts at a leaf in use",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             // The leaf is now reachable both through the tree and through the free chain.
             f.setHeader(18, f.leaves()[2]);
         },
         false},
        {"an index file cut in half",
         [](const std::string& d) {
             IndexFile f(d + "/INDIVIDB.IDX");
             // The header is kept, so it still names a last block that the shortened file no
             // longer holds.
             f.cut(f.size() / 2);
         },
         false},
        {"a data file cut in the middle of a record",
         [](const std::string& d) {
             std::string s = readBytes(d + "/INDIVIDB.DB");
             // Keeps the 2-byte length of record 150 and only 5 bytes of what follows.
             writeBytes(d + "/INDIVIDB.DB", s.substr(0, recordAddress(s, 150) + 7));
         },
         false},
        {"a record whose length runs far past the data file",
         [](const std::string& d) {
             std::string s = readBytes(d + "/INDIVIDB.DB");
             size_t at = recordAddress(s, 100);
             // Low byte first, the two bytes make 0x7FFF, a length of 32767.
             s[at] = '\xFF';
             s[at + 1] = '\x7F';
             writeBytes(d + "/INDIVIDB.DB", s);
         },
         false},
    };
    TempDir t;
    std::string sound = t.subdir("sound");
    buildFamily(sound);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string dir = t.path() + "/damaged";
        // Clearing the previous copy keeps damage from adding up between cases, and copy would
        // throw on files that already exist.
        std::filesystem::remove_all(dir);
        std::filesystem::copy(sound, dir);
        // The IndexFile inside the function is destroyed on return, so the damage is on disk
        // before the first tool starts.
        k.damage(dir);
        struct Tool {
            std::vector<std::string> args;
            bool mustReport;
        } tools[] = {
            {{"check", dir}, true},
            {{"table-check", dir + "/IndiviDB"}, true},
            {{"idx-dump", dir + "/INDIVIDB.IDX"}, k.leafChain},
            // The walks of the other commands end too, one way or the other.
            {{"list", dir}, false},
            {{"table-dump", dir + "/IndiviDB", "IndiviNM"}, false},
        };
        for (const Tool& tool : tools) {
            SCOPED_TRACE(tool.args[0]);
            ChildProcess p(KINFOLD_CLI, tool.args, {kMemoryLimitMb, kSecondsLimit});
            ChildEnd end = p.wait();
            // Any exit code passes here; only an end by signal fails, and that stops the whole
            // test.
            ASSERT_TRUE(end.exited) << "ended by signal " << end.signal << "\n" << end.err.substr(0, 2000);
            EXPECT_LT(end.maxRssKb, long(kMemoryLimitMb) * 1024);
            // Codes 0 and 1 are both accepted at this point; tools that must report are held to
            // exactly 1 below.
            EXPECT_LE(end.exitCode, 1) << end.err.substr(0, 2000);
            if (tool.mustReport) {
                EXPECT_EQ(end.exitCode, 1);
                // The report may come on either stream, but the standard output must not also
                // contain an ok line.
                EXPECT_FALSE(end.out.empty() && end.err.empty());
                EXPECT_EQ(end.out.find("ok\n"), std::string::npos) << end.out.substr(0, 2000);
            }
        }
    }
}
