// Failures from below the record operations: the data file's reads, writes
// and commits failing, and keys the index file cannot take.  Each leaves the
// database as it was.
#include "isamtestutil.h"

#include "btree/fileio.h"

namespace kinfold::isam::test {
namespace {

using io::FaultyFileSystem;

class IsamFaults : public IsamTest {
protected:
    void SetUp() override
    {
        IsamTest::SetUp();
        m_db = isamcreate((m_dir / "t").c_str(), 512, CList{"NAME", "NOTE"});
        ASSERT_NE(m_db, nullptr);
        ASSERT_EQ(isamaddindex(m_db, "ByNote", CList{"NOTE"}), 1);
        m_byNote = isamindex(m_db, "ByNote");
        m_physical = isamindex(m_db, "Physical Index");
        ASSERT_EQ(add("first", "a"), 1);
    }

    int add(const std::string& name, const std::string& note)
    {
        const char* v[] = {name.c_str(), note.c_str(), nullptr};
        return isamadd(m_db, m_byNote, v);
    }

    int records()
    {
        int n = 0;
        for (int rc = isamfirst(m_db, m_physical); rc == 1; rc = isamnext(m_db, m_physical))
            ++n;
        return n;
    }

    void expectUnchanged()
    {
        EXPECT_EQ(records(), 1);
        IsamCheckReport r = isamcheck(m_db);
        EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    }

    ISAMDB* m_db = nullptr;
    ISAMINDEX* m_byNote = nullptr;
    ISAMINDEX* m_physical = nullptr;
};

TEST_F(IsamFaults, KeysTooLongForTheBufferOrTheTree)
{
    struct Case {
        std::size_t noteLength;
        int16_t error;
    } cases[] = {
        {600, kIsamKeyTooLong},  // over the 512-byte key buffer
        {490, kIsamCbtError},    // within the buffer, over what a tree block takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noteLength);
        EXPECT_EQ(add("x", std::string(c.noteLength, 'n')), -1);
        EXPECT_EQ(isamerrno, c.error);
        expectUnchanged();
    }
    std::string longKey(600, 'n');
    const char* key[] = {longKey.c_str(), nullptr};
    EXPECT_EQ(isamfind(m_db, m_byNote, key), -1);
    EXPECT_EQ(isamerrno, kIsamKeyTooLong);

    // An update to a key the tree cannot take keeps the old values.
    ASSERT_EQ(isamfirst(m_db, m_byNote), 1);
    std::string note(490, 'u');
    const char* v[] = {"first", note.c_str(), nullptr};
    EXPECT_EQ(isamupdate(m_db, m_byNote, v), -1);
    EXPECT_EQ(isamerrno, kIsamCbtError);
    const char* a[] = {"a", nullptr};
    EXPECT_EQ(isamfind(m_db, m_byNote, a), 2);
    expectUnchanged();
}

TEST_F(IsamFaults, DataFileFailuresAreError7)
{
    ASSERT_EQ(isamclose(m_db), 1);
    FaultyFileSystem faulty;
    io::ScopedFileSystem scoped(faulty);
    m_db = isamopen((m_dir / "t").c_str());
    ASSERT_NE(m_db, nullptr);
    m_byNote = isamindex(m_db, "ByNote");
    m_physical = isamindex(m_db, "Physical Index");

    faulty.addRule({FaultyFileSystem::Op::Write, ".DB"});
    EXPECT_EQ(add("second", "b"), -1);
    EXPECT_EQ(isamerrno, kIsamFileError);
    expectUnchanged();

    // Reopened, so that the read below is not answered from pages read
    // while checking.
    ASSERT_EQ(isamclose(m_db), 1);
    m_db = isamopen((m_dir / "t").c_str());
    ASSERT_NE(m_db, nullptr);
    m_byNote = isamindex(m_db, "ByNote");
    m_physical = isamindex(m_db, "Physical Index");
    ASSERT_EQ(isamfirst(m_db, m_byNote), 1);
    faulty.addRule({FaultyFileSystem::Op::Read, ".DB"});
    char* fields[3];
    char buf[64];
    EXPECT_EQ(isamread(m_db, m_byNote, fields, buf, sizeof buf), -1);
    EXPECT_EQ(isamerrno, kIsamFileError);
    EXPECT_EQ(isamread(m_db, m_byNote, fields, buf, sizeof buf), 1) << "one failure, then the file reads again";

    faulty.addRule({FaultyFileSystem::Op::Sync, ".DB"});
    EXPECT_EQ(isamflush(m_db), -1);
    EXPECT_EQ(isamerrno, kIsamFileError);
    EXPECT_GE(faulty.fired(), 3);
    expectUnchanged();
}

}  // namespace
}  // namespace kinfold::isam::test
