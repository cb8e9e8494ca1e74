// Nothing lost, nothing clobbered: one writer per family (the family lock,
// also across processes and a killed holder), a new family whole on the disk
// the moment it is open, what an interrupted writer leaves found at the next
// open and mended by a re-index, read-only opens that change no byte, and a
// conversion that never leaves the family unlocked.
#include "../support/killing_filesystem.h"
#include "genealogy_fixture.h"

#include "btree/fileio.h"
#include "genealogy/exprtref.h"
#include "genealogy/familycheck.h"
#include "genealogy/familylock.h"
#include "genealogy/queries.h"
#include "genealogy/reindex.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

namespace kinfold::test {
namespace {

using genealogy::FamilyAccess;
using genealogy::FamilyLock;
using genealogy::FamilyOpen;
using genealogy::TableOpen;
using FFS = io::FaultyFileSystem;

// Every file of a directory: its bytes and its modification time.
std::map<std::string, std::pair<std::string, int64_t>> filesOf(const std::string& dir)
{
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[e.path().filename().string()] = {readBytes(e.path().string()),
                                             int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// A process of its own that runs `body` and then waits to be killed; the
// parent learns through a pipe that the body is done.
class Child {
public:
    explicit Child(const std::function<void()>& body)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            body();
            char done = 'x';
            [[maybe_unused]] ssize_t n = ::write(fds[1], &done, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char done = 0;
        m_ready = m_pid > 0 && ::read(fds[0], &done, 1) == 1;
        ::close(fds[0]);
    }
    ~Child() { kill(); }
    bool ready() const { return m_ready; }
    // SIGKILL: nothing of the child's is closed or written any more.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

class FamilyDurability : public ::testing::Test {
protected:
    void SetUp() override
    {
        genealogy::setUserMessages(&m_messages);
        m_family = m_tmp.subdir("family");
    }
    void TearDown() override
    {
        genealogy::CloseFamily();
        genealogy::family().databaseOpen = false;
        isam::isamexit();
        genealogy::familyLock().release();
        genealogy::setUserMessages(nullptr);
    }

    // A family of `n` individuals, closed again.
    void build(int n)
    {
        FamilyBuilder b(m_family);
        ASSERT_TRUE(b.open());
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(b.individual(i, "Surname" + std::to_string(i % 7), "Name", i % 2 ? "F" : "M"));
    }

    static int countIndividuals()
    {
        int n = 0;
        genealogy::ForEachIndividualByName([&](const genealogy::RecordBuffer&) {
            ++n;
            return true;
        });
        return n;
    }

    TempDir m_tmp;
    std::string m_family;
    RecordingMessages m_messages;
};

TEST_F(FamilyDurability, OneWriterPerFamilyReadersShare)
{
    build(5);
    struct Case {
        FamilyAccess held;
        FamilyAccess wanted;
        FamilyOpen expected;
    } cases[] = {
        {FamilyAccess::Read, FamilyAccess::Read, FamilyOpen::Opened},
        {FamilyAccess::Read, FamilyAccess::Write, FamilyOpen::InUse},
        {FamilyAccess::Write, FamilyAccess::Read, FamilyOpen::InUse},
        {FamilyAccess::Write, FamilyAccess::Write, FamilyOpen::InUse},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.held == FamilyAccess::Read ? "read" : "write") + " held, " +
                     (k.wanted == FamilyAccess::Read ? "read" : "write") + " wanted");
        // Another program's lock: a lock of its own open file description.
        FamilyLock other;
        ASSERT_EQ(other.acquire(m_family, k.held), FamilyLock::Result::Acquired);
        const auto before = filesOf(m_family);
        m_messages.clear();
        genealogy::SetDBPath(m_family);
        EXPECT_EQ(genealogy::OpenLockedFamily(k.wanted, TableOpen::OpenOrCreate), k.expected);
        if (k.expected == FamilyOpen::InUse) {
            EXPECT_EQ(m_messages.texts(), std::vector<std::string>{genealogy::FamilyInUseText(m_family)});
            EXPECT_EQ(genealogy::family().individuals(), nullptr);
            EXPECT_FALSE(genealogy::familyLock().held());
        } else {
            EXPECT_EQ(countIndividuals(), 5);
        }
        genealogy::CloseFamily();
        genealogy::familyLock().release();
        EXPECT_EQ(filesOf(m_family), before) << "nothing touched";
    }
    EXPECT_EQ(genealogy::FamilyInUseText(m_family),
              "The family database in " + m_tmp.path() + "/family is open in another Kinfold program.");

    // The program's own shared lock gives way to its exclusive one.
    genealogy::SetDBPath(m_family);
    ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Read), FamilyOpen::Opened);
    genealogy::CloseFamily();
    ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
    FamilyLock other;
    EXPECT_EQ(other.acquire(m_family, FamilyAccess::Read), FamilyLock::Result::HeldElsewhere);
}

TEST_F(FamilyDurability, AKilledHolderFreesTheFamily)
{
    build(3);
    Child holder([&] {
        genealogy::SetDBPath(m_family);
        if (genealogy::OpenLockedFamily(FamilyAccess::Write) != FamilyOpen::Opened)
            ::_exit(1);
    });
    ASSERT_TRUE(holder.ready());
    genealogy::SetDBPath(m_family);
    EXPECT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Read), FamilyOpen::InUse);
    holder.kill();
    EXPECT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
    EXPECT_EQ(countIndividuals(), 3);
}

// A family made and the program killed at once, before anything closed it:
// every table and every index is on the disk.
TEST_F(FamilyDurability, NewFamilyIsWholeOnTheDiskOnceItIsOpen)
{
    Child maker([&] {
        genealogy::SetDBPath(m_family);
        if (genealogy::OpenLockedFamily(FamilyAccess::Write, TableOpen::OpenOrCreate) != FamilyOpen::Opened)
            ::_exit(1);
    });
    ASSERT_TRUE(maker.ready());
    maker.kill();
    EXPECT_EQ(joined(genealogy::CheckFamilyDatabase(m_family)), "");
    genealogy::SetDBPath(m_family);
    ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Read), FamilyOpen::Opened);
    EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
    EXPECT_TRUE(genealogy::family().hasExchangeIndexes());
}

// A writer killed after adding individuals it never flushed: their records
// are in the data file, their keys are not (or only partly, when a small pool
// wrote some index blocks early).  The next open says so; a re-index mends
// it and every individual whose add returned is there.
TEST_F(FamilyDurability, WhatAKilledWriterLeavesIsFoundAtOpenAndMendedByReindex)
{
    struct Case {
        const char* name;
        int poolBuffers;
        const char* expected;
    } cases[] = {
        {"nothing of the indexes written", isam::kIsamDefaultPoolBuffers, "missing from the indexes"},
        {"index blocks written early", 8, "IndiviDB: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(m_family);
        std::filesystem::create_directories(m_family);
        build(20);
        Child writer([&] {
            isam::isamexit();
            isam::isaminit(k.poolBuffers, 512);
            genealogy::SetDBPath(m_family);
            if (genealogy::OpenLockedFamily(FamilyAccess::Write) != FamilyOpen::Opened)
                ::_exit(1);
            for (int i = 20; i < 400; ++i) {
                std::vector<std::string> f(13);
                f[0] = genealogy::FormatIndividualId(i);
                f[1] = "Added" + std::to_string(i);
                if (addRecord(genealogy::family().individuals(), f) != 1)
                    ::_exit(1);
            }
        });
        ASSERT_TRUE(writer.ready());
        writer.kill();

        genealogy::SetDBPath(m_family);
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
        std::string damage = joined(genealogy::FindFamilyDamage());
        EXPECT_NE(damage.find(k.expected), std::string::npos) << damage;
        EXPECT_NE(joined(genealogy::CheckFamilyDatabase(m_family)), "");

        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
        EXPECT_EQ(countIndividuals(), 400);
        genealogy::CloseFamily();
        EXPECT_EQ(joined(genealogy::CheckFamilyDatabase(m_family)), "");
        genealogy::familyLock().release();
        isam::isamexit();
    }
}

// A writer stopped in the middle of a run of adds, whose records went into a
// window mapped at the data file's end, by SIGKILL or by leaving without
// closing anything: the data file is longer than its data, zeros behind the
// last record.  A check that only reads says so and changes nothing; an open
// for writing cuts the zeros off before anything could be added behind them;
// a re-index keeps every record whose add returned; the next add lands right
// behind the last record, where every walk of the records finds it.
TEST_F(FamilyDurability, AWriterStoppedInARunOfMappedAddsLosesNoRecord)
{
    const int kAdded = 700;
    const std::string data = m_family + "INDIVIDB.DB";
    auto adds = [&] {
        isam::isamexit();
        isam::isaminit(isam::kIsamDefaultPoolBuffers, 512);
        genealogy::SetDBPath(m_family);
        if (genealogy::OpenLockedFamily(FamilyAccess::Write) != FamilyOpen::Opened)
            ::_exit(1);
        for (int i = 20; i < 20 + kAdded; ++i) {
            std::vector<std::string> f(13);
            f[0] = genealogy::FormatIndividualId(i);
            f[1] = "Mapped" + std::to_string(i);
            if (addRecord(genealogy::family().individuals(), f) != 1)
                ::_exit(1);
        }
    };
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "left without closing");
        std::filesystem::remove_all(m_family);
        std::filesystem::create_directories(m_family);
        build(20);
        if (killed) {
            Child writer(adds);
            ASSERT_TRUE(writer.ready());
            writer.kill();
        } else {
            pid_t pid = ::fork();
            if (pid == 0) {
                adds();
                ::_exit(0);  // no exit routine, nothing closed or flushed
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const auto left = std::filesystem::file_size(data);

        genealogy::SetDBPath(m_family);
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Read), FamilyOpen::Opened);
        std::string damage = joined(genealogy::FindFamilyDamage());
        EXPECT_NE(damage.find("a length word of 0"), std::string::npos) << damage;
        genealogy::CloseFamily();
        EXPECT_EQ(std::filesystem::file_size(data), left);

        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
        const auto cut = std::filesystem::file_size(data);
        EXPECT_LT(cut, left) << "no zeros cut off at the open for writing";
        EXPECT_NE(joined(genealogy::FindFamilyDamage()), "");
        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        const auto mended = std::filesystem::file_size(data);
        EXPECT_EQ(mended, cut);
        EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
        EXPECT_EQ(countIndividuals(), 20 + kAdded);

        std::vector<std::string> f(13);
        f[0] = genealogy::FormatIndividualId(5000);
        f[1] = "Later";
        ASSERT_EQ(addRecord(genealogy::family().individuals(), f), 1);
        genealogy::CloseFamily();
        EXPECT_EQ(joined(genealogy::CheckFamilyDatabase(m_family)), "");
        std::string bytes = readBytes(data);
        EXPECT_EQ(bytes.compare(mended + 2, f[0].size() + 1, f[0] + '\0'), 0)
            << "not right behind the last record";
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Read), FamilyOpen::Opened);
        EXPECT_EQ(countIndividuals(), 20 + kAdded + 1);
        genealogy::CloseFamily();
        genealogy::familyLock().release();
        isam::isamexit();
    }
}

// A re-index killed while it fills the indexes from the records (early, at
// a quarter, in the middle, at three quarters, late) loses no record: the next open finds the indexes out of
// step, and a re-index mends them.
TEST_F(FamilyDurability, ReindexKilledWhileFillingIndexesLosesNothing)
{
    // How many index writes a whole re-index makes: the indexes are built in
    // bulk, in few large writes.
    int writes = 0;
    build(600);
    {
        KillingFileSystem counting(0);
        io::ScopedFileSystem scope(counting);
        genealogy::SetDBPath(m_family);
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        genealogy::CloseFamily();
        genealogy::familyLock().release();
        isam::isamexit();
        writes = counting.writes();
    }
    ASSERT_GT(writes, 8);
    for (int killAt : {1, writes / 4, writes / 2, writes * 3 / 4, writes - 1}) {
        SCOPED_TRACE("killed at index write " + std::to_string(killAt));
        std::filesystem::remove_all(m_family);
        std::filesystem::create_directories(m_family);
        build(600);
        int status = 0;
        pid_t pid = ::fork();
        if (pid == 0) {
            isam::isamexit();
            isam::isaminit(16, 512);  // a small pool writes index blocks as it goes
            KillingFileSystem fs(killAt);
            io::setFileSystem(&fs);
            genealogy::SetDBPath(m_family);
            if (genealogy::OpenLockedFamily(FamilyAccess::Write) != FamilyOpen::Opened)
                ::_exit(1);
            genealogy::ReindexFamily();
            ::_exit(2);  // the re-index wrote fewer index blocks than killAt
        }
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);

        genealogy::SetDBPath(m_family);
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
        EXPECT_NE(joined(genealogy::CheckFamilyDatabase(m_family)), "");
        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
        EXPECT_EQ(countIndividuals(), 600);
        genealogy::CloseFamily();
        EXPECT_EQ(joined(genealogy::CheckFamilyDatabase(m_family)), "");
        genealogy::familyLock().release();
        isam::isamexit();
    }
}

// A re-index killed while it writes an index in bulk (early, in the middle,
// late in the new file, just before and just after the new file takes the
// index file's name) leaves the old index file or the whole new one: the
// next open and re-index lose no record.
TEST_F(FamilyDurability, ReindexKilledInTheMiddleOfABulkBuildLosesNothing)
{
    const int kIndividuals = 1500;
    build(kIndividuals);
    // How many writes and renames the bulk builds of one re-index make.
    int writes = 0, renames = 0;
    {
        KillingFileSystem counting(0, true);
        io::ScopedFileSystem scope(counting);
        genealogy::SetDBPath(m_family);
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        genealogy::CloseFamily();
        genealogy::familyLock().release();
        writes = counting.writes();
        renames = counting.renames();
    }
    ASSERT_GE(writes, 3);
    ASSERT_GE(renames, 2);
    struct Kill {
        const char* name;
        int write;
        int rename;
        bool after;
    };
    const Kill kills[] = {
        {"first write of a new file", 1, 0, false}, {"a write in the middle", writes / 2, 0, false},
        {"last write", writes, 0, false},           {"before the first rename", 0, 1, false},
        {"after the first rename", 0, 1, true},     {"after the last rename", 0, renames, true},
    };
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.name);
        int status = 0;
        pid_t pid = ::fork();
        if (pid == 0) {
            isam::isamexit();
            isam::isaminit(16, 512);
            KillingFileSystem fs(k.write, true, k.rename, k.after);
            io::setFileSystem(&fs);
            genealogy::SetDBPath(m_family);
            if (genealogy::OpenLockedFamily(FamilyAccess::Write) != FamilyOpen::Opened)
                ::_exit(1);
            genealogy::ReindexFamily();
            ::_exit(2);
        }
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);

        genealogy::SetDBPath(m_family);
        ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
        (void)genealogy::CheckFamilyDatabase(m_family);
        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
        EXPECT_EQ(countIndividuals(), kIndividuals);
        genealogy::CloseFamily();
        EXPECT_EQ(joined(genealogy::CheckFamilyDatabase(m_family)), "");
        genealogy::familyLock().release();
        isam::isamexit();
    }
}

// A family opened to be read, in a folder that may not be written: queries,
// the work table of an export or search, the family check and closing all
// work, and no byte or modification time of the family changes.
TEST_F(FamilyDurability, ReadOnlyFamilyChangesNothing)
{
    build(12);
    const auto before = filesOf(m_family);
    FFS fs;
    io::ScopedFileSystem scope(fs);
    for (FFS::Op op : {FFS::Op::OpenForWriting, FFS::Op::Write, FFS::Op::Sync, FFS::Op::Truncate,
                       FFS::Op::Remove, FFS::Op::Rename})
        fs.addRule({.op = op, .count = -1, .pathPrefix = m_tmp.path()});

    genealogy::SetDBPath(m_family);
    ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Read), FamilyOpen::Opened);
    EXPECT_TRUE(genealogy::family().readOnly);
    EXPECT_EQ(countIndividuals(), 12);
    EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
    {
        genealogy::ExprtRef work;
        ASSERT_TRUE(work.create(genealogy::DBPath()));
        EXPECT_TRUE(work.add(genealogy::FormatIndividualId(1), "", ""));
    }
    const char* values[] = {"x", nullptr};
    EXPECT_EQ(isam::isamadd(genealogy::family().individuals(), nullptr, values), -1);
    EXPECT_EQ(isam::isamerrno, isam::kIsamNotAllowed);
    EXPECT_EQ(genealogy::CloseFamily(), 1);
    EXPECT_EQ(joined(genealogy::CheckFamilyDatabase(m_family)), "");
    EXPECT_EQ(fs.fired(), 0) << "nothing tried to write the family";
    EXPECT_EQ(filesOf(m_family), before);
}

// Conversion replaces the individuals' data file by a new one: the lock is on
// the new file before it takes the name, so no other program can get in.
TEST_F(FamilyDurability, ConversionKeepsTheFamilyLocked)
{
    ASSERT_TRUE(build2xFamily(m_family));
    ASSERT_EQ(genealogy::familyLock().acquire(m_family, FamilyAccess::Write), FamilyLock::Result::Acquired);
    genealogy::SetDBPath(m_family);
    ASSERT_EQ(genealogy::OpenFamilyTablesAsFound(), 1);
    m_messages.answers.push_back(genealogy::Answer::Yes);
    ASSERT_EQ(genealogy::CheckDataVersion(), 1);
    EXPECT_TRUE(genealogy::familyLock().covers(m_family, FamilyAccess::Write));
    FamilyLock other;
    EXPECT_EQ(other.acquire(m_family, FamilyAccess::Read), FamilyLock::Result::HeldElsewhere);
    genealogy::CloseFamily();
    genealogy::familyLock().release();
    EXPECT_EQ(other.acquire(m_family, FamilyAccess::Read), FamilyLock::Result::Acquired);
}

}  // namespace
}  // namespace kinfold::test
