// Runs of appends copied into a mapped window of the data file's end: each
// record is in the system (readable through any other handle) when its add
// returns, every reader sees the data and not the space reserved behind it,
// the files after a flush are byte for byte what one write per record makes,
// and a window that cannot be had falls back to those writes.
#include "isamtestutil.h"

#include "btree/fileio.h"
#include "isam/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace kinfold::isam::test {
namespace {

using io::FaultyFileSystem;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int64_t sizeOnDisk(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// The fields of record i: a name that sorts apart, a note of 200 to 1499
// bytes, so that a few thousand records cross several window ends.
std::string nameOf(int i)
{
    return "name" + std::to_string(100000 + i);
}
std::string noteOf(int i)
{
    return std::string(size_t(200 + (i * 37) % 1300), char('a' + i % 26));
}

// Fields "NAME", "NOTE": the data starts after D = 10 definition bytes.
constexpr uint64_t kDataStart = 4 + 10;
constexpr int kRun = 6000;  // about 5 MB of records: more than one window

class IsamMapped : public IsamTest {
protected:
    std::string base(const std::string& name) const { return m_dir / name; }

    ISAMDB* create(const std::string& name)
    {
        ISAMDB* db = isamcreate(base(name).c_str(), 512, CList{"NAME", "NOTE"});
        if (db && isamaddindex(db, "ByName", CList{"NAME"}) != 1)
            return nullptr;
        return db;
    }

    static int add(ISAMDB* db, const std::string& name, const std::string& note)
    {
        const char* v[] = {name.c_str(), note.c_str(), nullptr};
        return isamadd(db, nullptr, v);
    }

    static int records(ISAMDB* db)
    {
        ISAMINDEX* phys = isamindex(db, "Physical Index");
        int n = 0;
        for (int rc = isamfirst(db, phys); rc == 1; rc = isamnext(db, phys))
            ++n;
        return n;
    }

    // The same work on a new database: a run of adds (afterAdd sees each),
    // then, still in the run, deletes, an update in place, a record moved by
    // a longer update, an add the index refuses and more adds; a flush; then
    // single adds each flushed; closed at the end.  False when a step did
    // not do what it should.
    bool script(const std::string& name, const std::function<void(ISAMDB*, int)>& afterAdd = {})
    {
        ISAMDB* db = create(name);
        if (!db)
            return false;
        for (int i = 0; i < kRun; ++i) {
            if (add(db, nameOf(i), noteOf(i)) != 1)
                return false;
            if (afterAdd)
                afterAdd(db, i);
        }
        ISAMINDEX* byName = isamindex(db, "ByName");
        for (int i : {3, kRun / 2, kRun - 2}) {
            std::string n = nameOf(i);
            const char* key[] = {n.c_str(), nullptr};
            if (isamfind(db, byName, key) != 2 || isamdelete(db, byName) != 1)
                return false;
        }
        for (int i : {5, kRun - 1}) {
            std::string n = nameOf(i), shorter = "short", longer(3000, 'L');
            const char* key[] = {n.c_str(), nullptr};
            const char* v1[] = {n.c_str(), shorter.c_str(), nullptr};
            const char* v2[] = {n.c_str(), longer.c_str(), nullptr};
            if (isamfind(db, byName, key) != 2 || isamupdate(db, byName, i == 5 ? v1 : v2) != 1)
                return false;
        }
        if (add(db, std::string(490, 'k'), "refused") != -1)
            return false;
        for (int i = kRun; i < kRun + 100; ++i)
            if (add(db, nameOf(i), noteOf(i)) != 1)
                return false;
        // The file's length on the disk after each flush: its data's.
        std::string path = base(name) + ".DB";
        m_flushed.clear();
        if (isamflush(db) != 1)
            return false;
        m_flushed.push_back(sizeOnDisk(path));
        for (int i = kRun + 100; i < kRun + 140; ++i) {
            if (add(db, nameOf(i), noteOf(i)) != 1 || isamflush(db) != 1)
                return false;
            m_flushed.push_back(sizeOnDisk(path));
        }
        return isamclose(db) == 1;
    }

    // The files of the script run with one write per record.
    void reference()
    {
        FaultyFileSystem plain;  // maps nothing: every write is a writeAt
        io::ScopedFileSystem scope(plain);
        ASSERT_TRUE(script("REF"));
        m_refData = fileBytes(base("REF") + ".DB");
        m_refIndex = fileBytes(base("REF") + ".IDX");
        m_refFlushed = m_flushed;
        ASSERT_FALSE(m_refData.empty());
    }

    void expectLikeReference(const std::string& name)
    {
        EXPECT_TRUE(fileBytes(base(name) + ".DB") == m_refData) << "data file differs";
        EXPECT_TRUE(fileBytes(base(name) + ".IDX") == m_refIndex) << "index file differs";
        EXPECT_EQ(m_flushed, m_refFlushed) << "lengths on the disk after the flushes";
    }

    std::string m_refData, m_refIndex;
    std::vector<int64_t> m_flushed, m_refFlushed;
};

TEST_F(IsamMapped, ARunOfAddsIsInTheFileAtOnceAndFlushesToTheSameBytes)
{
    reference();
    std::string path = base("MAPPED") + ".DB";
    int fd = -1;
    uint64_t end = kDataStart;
    int unseen = 0;
    bool mapped = false;
    auto afterAdd = [&](ISAMDB* db, int i) {
        // Another handle reads what the add wrote: the record is in the
        // system's page cache, which outlives a kill of the writer.
        if (fd < 0)
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string note = noteOf(i), name = nameOf(i);
        std::string want(2, '\0');
        size_t payload = name.size() + 1 + note.size() + 1;
        want[0] = char(payload & 0xff);
        want[1] = char(payload >> 8);
        want += name + '\0' + note + '\0';
        std::string got(want.size(), '\0');
        if (::pread(fd, got.data(), got.size(), off_t(end)) != ssize_t(got.size()) || got != want)
            ++unseen;
        end += want.size();
        mapped = mapped || sizeOnDisk(path) > int64_t(end);
        if (i == kRun - 1) {
            // Every reader of the process sees the data, not the space behind it.
            EXPECT_EQ(records(db), kRun);
            IsamCheckReport r = isamcheck(db);
            EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
            std::vector<std::string> quick = isamquickcheck(db);
            EXPECT_TRUE(quick.empty()) << ::testing::PrintToString(quick);
        }
    };
    ASSERT_TRUE(script("MAPPED", afterAdd));
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(unseen, 0) << "records not readable through another handle when their add returned";
    EXPECT_TRUE(mapped) << "the run never reserved space behind its data";
    expectLikeReference("MAPPED");
}

// A window that cannot be had (no space for it, no mapping) leaves the writes
// to writeAt, with the same files; a disk that is full as well fails the add
// with the data file's error and keeps every record stored before it.
TEST_F(IsamMapped, WithoutAWindowWritesGoThroughWriteAt)
{
    reference();
    struct Case {
        const char* name;
        std::vector<FaultyFileSystem::Rule> rules;
    } cases[] = {
        {"no space can be reserved", {{FaultyFileSystem::Op::Reserve, ".DB", 0, -1}}},
        {"nothing can be mapped", {{FaultyFileSystem::Op::Map, ".DB", 0, -1}}},
        {"the second window cannot be mapped", {{FaultyFileSystem::Op::Map, ".DB", 1, -1}}},
        {"space for the second window cannot be reserved", {{FaultyFileSystem::Op::Reserve, ".DB", 1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem faulty;
        faulty.allowMapping(true);
        for (const auto& r : c.rules)
            faulty.addRule(r);
        std::string name = "T" + std::to_string(&c - cases);
        {
            io::ScopedFileSystem scope(faulty);
            ASSERT_TRUE(script(name));
        }
        EXPECT_GE(faulty.fired(), 1);
        expectLikeReference(name);
    }

    // The disk is full: no space to reserve and every write of the data file
    // fails after the 100th.
    FaultyFileSystem full;
    full.allowMapping(true);
    io::ScopedFileSystem scope(full);
    ISAMDB* db = create("FULL");
    ASSERT_NE(db, nullptr);
    full.addRule({FaultyFileSystem::Op::Reserve, ".DB", 0, -1});
    full.addRule({FaultyFileSystem::Op::Write, ".DB", 100, -1});
    int added = 0;
    while (added < 1000 && add(db, nameOf(added), noteOf(added)) == 1)
        ++added;
    EXPECT_EQ(isamerrno, kIsamFileError);
    EXPECT_EQ(added, 100);
    EXPECT_EQ(records(db), added);
    IsamCheckReport r = isamcheck(db);
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    full.clearRules();
    ASSERT_EQ(isamclose(db), 1);
    db = isamopen(base("FULL").c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(records(db), added);
    EXPECT_TRUE(isamquickcheck(db).empty());
}

// A single edit (one add, then a flush) keeps its one write: no space is
// reserved and nothing mapped, however many such edits follow each other;
// a run of adds without a flush asks for a window.
TEST_F(IsamMapped, OnlyRunsOfAddsAskForAWindow)
{
    FaultyFileSystem watch;
    watch.allowMapping(true);
    watch.addRule({FaultyFileSystem::Op::Reserve, ".DB", 0, -1});  // counts the asks (and refuses them)
    io::ScopedFileSystem scope(watch);
    ISAMDB* db = create("T");
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(add(db, nameOf(i), noteOf(i)), 1);
        ASSERT_EQ(isamflush(db), 1);
    }
    EXPECT_EQ(watch.fired(), 0);
    for (int i = 100; i < 200; ++i)
        ASSERT_EQ(add(db, nameOf(i), noteOf(i)), 1);
    EXPECT_GE(watch.fired(), 1);
    ASSERT_EQ(isamclose(db), 1);
}

// What a killed run of mapped appends leaves behind the data (a page-size
// multiple of zeros, perhaps after one half-copied record behind a zero word)
// is cut off by an open for writing, so nothing is added behind a zero word;
// a file that merely ends in zeros, and any read-only open, keep every byte.
TEST(MappedTail, AnOpenForWritingCutsOffOnlyWhatAKilledRunLeaves)
{
    // Header D = 2, N = 1, "A\0"; then a record "x\0": the data ends at 10.
    const std::string good("\x02\x00\x01\x00"
                           "A\0"
                           "\x02\x00"
                           "x\0",
                           10);
    auto zerosTo = [](std::string s, size_t size) { return s + std::string(size - s.size(), '\0'); };
    // Two free blocks of zeros (32766 and 32756 bytes) that end the file at
    // 65536: it ends in a page's worth of zeros, but its chain has no zero word.
    std::string freeOfZeros = good + std::string("\x02\x80", 2) + std::string(32766, '\0') +
                              std::string("\x0c\x80", 2) + std::string(32756, '\0');
    ASSERT_EQ(freeOfZeros.size(), 65536u);
    struct Case {
        const char* name;
        std::string bytes;
        io::OpenMode mode;
        size_t after;  // the file's length after the open
    } cases[] = {
        {"zeros to a page's end", zerosTo(good, 8192), io::OpenMode::ReadWrite, 10},
        {"a half-copied record, then zeros", zerosTo(good + std::string("\0\0yz", 4), 81920),
         io::OpenMode::ReadWrite, 10},
        {"zeros, not to a page's end", zerosTo(good, 8191), io::OpenMode::ReadWrite, 8191},
        {"a zero word with bytes behind it past a record's length",
         zerosTo(good + std::string(32800, '\0') + "y", 65536), io::OpenMode::ReadWrite, 65536},
        {"a free block of zeros at the end", freeOfZeros, io::OpenMode::ReadWrite, freeOfZeros.size()},
        {"opened to be read", zerosTo(good, 8192 * 8), io::OpenMode::ReadOnly, 8192 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir / "T.DB";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
        }
        auto f = openDataFile(path, c.mode);
        ASSERT_TRUE(f);
        EXPECT_EQ(sizeOnDisk(path), int64_t(c.after));
        EXPECT_TRUE(fileBytes(path) == c.bytes.substr(0, c.after)) << "bytes changed";
        ASSERT_TRUE(closeDataFile(*f));
    }
}

}  // namespace
}  // namespace kinfold::isam::test
