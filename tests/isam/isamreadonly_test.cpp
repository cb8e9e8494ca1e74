// A database opened read-only, and the bounded check made at every open:
// reading changes no byte and no modification time, every change through a
// read-only database is refused before it starts, and the check finds what
// a program killed in the middle of writing leaves behind.
#include "isamtestutil.h"

#include "btree/coding.h"
#include "btree/fileio.h"
#include "isam/isamtools.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace kinfold::isam::test {
namespace {

using FFS = io::FaultyFileSystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every file of a directory: its bytes and its modification time.
std::map<std::string, std::pair<std::string, int64_t>> filesOf(const std::string& dir)
{
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[e.path().filename().string()] = {readAll(e.path().string()),
                                             int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// A folder that may be read but not written: every call that would change a
// file fails, and is counted.
void refuseWrites(FFS& fs)
{
    for (FFS::Op op : {FFS::Op::OpenForWriting, FFS::Op::Write, FFS::Op::Sync, FFS::Op::Truncate,
                       FFS::Op::Remove, FFS::Op::Rename})
        fs.addRule({.op = op, .count = -1});
}

class IsamReadOnly : public IsamTest {
protected:
    // A table of `n` people with two indexes, closed again.
    std::string build(int n, const std::string& name = "PEOPLE")
    {
        std::string base = m_dir / name;
        ISAMDB* db = isamcreate(base.c_str(), 512, CList{"ID", "SURNAME", "NAME"});
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(isamaddindex(db, "ById", CList{"ID"}), 1);
        EXPECT_EQ(isamaddindex(db, "ByName", CList{"SURNAME", "NAME"}), 1);
        for (int i = 0; i < n; ++i)
            add(db, i);
        EXPECT_EQ(isamclose(db), 1);
        return base;
    }
    static int add(ISAMDB* db, int i)
    {
        std::string id = std::to_string(100000 + i);
        std::string surname = "Surname" + std::to_string(i % 37);
        const char* v[] = {id.c_str(), surname.c_str(), "Given", nullptr};
        return isamadd(db, nullptr, v);
    }
};

TEST_F(IsamReadOnly, ReadingChangesNothingAndEveryChangeIsRefused)
{
    std::string base = build(60);
    const auto before = filesOf(m_dir.path());
    FFS fs;
    io::ScopedFileSystem scope(fs);
    refuseWrites(fs);

    ISAMDB* db = isamopen(base.c_str(), IsamMode::ReadOnly);
    ASSERT_NE(db, nullptr) << isamerrmsg(isamerrno);
    EXPECT_TRUE(isamreadonly(db));
    ISAMINDEX* byName = isamindex(db, "ByName");
    ASSERT_NE(byName, nullptr);
    int n = 0;
    for (int r = isamfirst(db, byName); r == 1; r = isamnext(db, byName))
        ++n;
    EXPECT_EQ(n, 60);
    EXPECT_TRUE(isamcheck(db).problems.empty());
    EXPECT_TRUE(isamquickcheck(db).empty());

    ASSERT_EQ(isamfirst(db, byName), 1);
    const char* values[] = {"1", "New", "Person", nullptr};
    struct Case {
        const char* name;
        std::function<int()> change;
    } cases[] = {
        {"isamadd", [&] { return isamadd(db, nullptr, values); }},
        {"isamupdate", [&] { return isamupdate(db, byName, values); }},
        {"isamdelete", [&] { return isamdelete(db, byName); }},
        {"isamaddindex", [&] { return isamaddindex(db, "BySurname", CList{"SURNAME"}); }},
        {"isamnewindexfile", [&] { return isamnewindexfile(db, 512, 1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.change(), -1);
        EXPECT_EQ(isamerrno, kIsamNotAllowed);
    }
    EXPECT_EQ(isamflush(db), 1);
    EXPECT_EQ(isamclose(db), 1);
    EXPECT_EQ(fs.fired(), 0) << "nothing tried to write";
    EXPECT_EQ(filesOf(m_dir.path()), before);
}

// A database opened for writing and closed without a change leaves its files
// as they were too: closing writes no header that did not change.
TEST_F(IsamReadOnly, DatabaseOpenedForWritingAndOnlyReadIsLeftAsItWas)
{
    std::string base = build(60);
    const auto before = filesOf(m_dir.path());
    ISAMDB* db = isamopen(base.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(isamcheck(db).problems.empty());
    EXPECT_EQ(isamclose(db), 1);
    EXPECT_EQ(filesOf(m_dir.path()), before);
}

// Each case damages a sound table the way an interrupted program does and
// expects the check made at open to say so; the sound table passes.
TEST_F(IsamReadOnly, CheckAtOpenFindsWhatAnInterruptedWriteLeaves)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& base)> damage;
        const char* expected;  // a part of one reported line; nullptr: no problem
    } cases[] = {
        {"sound", [](const std::string&) {}, nullptr},
        {"index file missing", [](const std::string& b) { std::filesystem::remove(b + ".IDX"); },
         "missing or unusable"},
        {"index file empty", [](const std::string& b) { writeAll(b + ".IDX", ""); }, "missing or unusable"},
        {"blocks past the header's last block",
         [](const std::string& b) { writeAll(b + ".IDX", readAll(b + ".IDX") + std::string(512, 'x')); },
         "bytes past its last block"},
        {"index file cut",
         [](const std::string& b) {
             std::string s = readAll(b + ".IDX");
             writeAll(b + ".IDX", s.substr(0, s.size() - 512));
         },
         "it was cut"},
        {"records added, their keys never written",
         [](const std::string& b) {
             // A live record of three empty strings appended to the data file.
             std::string rec("\x03\x00\x00\x00\x00", 5);
             writeAll(b + ".DB", readAll(b + ".DB") + rec + rec);
         },
         "2 records from"},
        {"an unfinished record at the end",
         [](const std::string& b) { writeAll(b + ".DB", readAll(b + ".DB") + std::string("\x20\x00zz", 4)); },
         "incomplete record"},
        {"zeros at the end",
         [](const std::string& b) { writeAll(b + ".DB", readAll(b + ".DB") + std::string(16, '\0')); },
         "length word of 0"},
        {"the last indexed record freed",
         [](const std::string& b) {
             std::string s = readAll(b + ".DB");
             // The last record: walk the length words from the data start.
             std::size_t pos = 4 + getU16le(reinterpret_cast<const uint8_t*>(s.data())), last = pos;
             while (pos + 2 <= s.size()) {
                 last = pos;
                 pos += 2 + std::size_t(int16_t(getU16le(reinterpret_cast<const uint8_t*>(s.data() + pos))));
             }
             uint8_t w[2];
             putU16le(w, uint16_t(-int16_t(getU16le(reinterpret_cast<const uint8_t*>(s.data() + last)))));
             s[last] = char(w[0]);
             s[last + 1] = char(w[1]);
             writeAll(b + ".DB", s);
         },
         "where the data file holds none"},
        {"one index short of an entry",
         [](const std::string& b) {
             // The last entry of the first leaf that holds keys of index 2 is
             // dropped by lowering the leaf's count.
             std::string s = readAll(b + ".IDX");
             auto* p = reinterpret_cast<uint8_t*>(s.data());
             for (std::size_t off = 512; off + 512 <= s.size(); off += 512) {
                 uint8_t* blk = p + off;
                 if (getU32le(blk) != 0xFFFFFFFF)
                     continue;
                 int n = int16_t(getU16le(blk + 12));
                 if (n > 0 && blk[getU16le(blk + 16 + (n - 1) * 8)] == 2) {
                     putU16le(blk + 12, uint16_t(n - 1));
                     break;
                 }
             }
             writeAll(b + ".IDX", s);
         },
         "different numbers of records: \"ByName\" 59, \"ById\" 60"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(m_dir / "t");
        std::filesystem::create_directories(m_dir / "t");
        std::string base = build(60, "t/PEOPLE");
        k.damage(base);
        ISAMDB* db = isamopen(base.c_str(), IsamMode::ReadOnly);
        ASSERT_NE(db, nullptr) << isamerrmsg(isamerrno);
        std::vector<std::string> problems = isamquickcheck(db);
        std::string all;
        for (const std::string& p : problems)
            all += p + "\n";
        if (!k.expected)
            EXPECT_EQ(all, "");
        else
            EXPECT_NE(all.find(k.expected), std::string::npos) << all;
        EXPECT_EQ(isamclose(db), 1);
    }
}

// A record whose space came from the free-space map, written to the data
// file while the map's change and its keys stayed in memory: the map on the
// disk still calls its block free.
TEST_F(IsamReadOnly, CheckAtOpenFindsAFreeBlockThatHoldsARecord)
{
    std::string base = build(10);
    ISAMDB* db = isamopen(base.c_str());
    ASSERT_NE(db, nullptr);
    ISAMINDEX* phys = isamindex(db, kPhysicalIndexName);
    ASSERT_EQ(isamfirst(db, phys), 1);
    uint32_t address = 0;
    ASSERT_EQ(isamrecaddr(db, phys, &address), 1);
    ASSERT_EQ(isamdelete(db, phys), 1);
    ASSERT_EQ(isamclose(db), 1);
    std::string s = readAll(base + ".DB");
    uint8_t* w = reinterpret_cast<uint8_t*>(s.data() + address);
    putU16le(w, uint16_t(-int16_t(getU16le(w))));  // live again
    writeAll(base + ".DB", s);

    db = isamopen(base.c_str(), IsamMode::ReadOnly);
    ASSERT_NE(db, nullptr);
    std::vector<std::string> problems = isamquickcheck(db);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("blocks it lists are not free"), std::string::npos) << problems[0];
    EXPECT_EQ(isamclose(db), 1);
}

}  // namespace
}  // namespace kinfold::isam::test
