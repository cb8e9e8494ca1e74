// Record operations and navigation on a small table: positions at the ends,
// searches, equal keys, the undo of refused changes, reading.
#include "isamtestutil.h"

#include "isam/isamtools.h"

#include <map>

namespace kinfold::isam::test {
namespace {

// Runs record operations on a four-field table through two key indexes and the physical index,
// with a fresh table for each test. Tests add records, move an index's own position by stepping,
// searching or marking, then read back through current() and address() what that index stands on.
// The results checked are 1 for success, 2 for an exact find, 3 for an inexact one, -1 for an
// error named in isamerrno, -2 for before the first record and -3 for after the last. A later
// success clears isamerrno, so it is checked right after the call that failed.
class IsamRecords : public IsamTest {
protected:
    // The base SetUp must come first, because it starts the level that isamcreate needs. The table
    // is left open at the end of a test; the base TearDown closes it.
    void SetUp() override
    {
        IsamTest::SetUp();
        m_db = isamcreate((m_dir / "people").c_str(), 512, CList{"SURNAME", "NAME", "ID", "NOTE"});
        ASSERT_NE(m_db, nullptr);
        ASSERT_EQ(isamaddindex(m_db, "ByName", CList{"SURNAME", "NAME"}), 1);
        // The whole string, ",U" included, is the name by which the index is looked up below. This
        // index refuses a second record with an ID already present, which the tests of refused
        // changes rely on; ByName accepts equal keys.
        ASSERT_EQ(isamaddindex(m_db, "ById,U", CList{"ID"}), 1);
        m_byName = isamindex(m_db, "ByName");
        m_byId = isamindex(m_db, "ById,U");
        m_physical = isamindex(m_db, "Physical Index");
    }

    // Without an index no position is asked for; with one, that index ends up on the new record.
    // The default empty note still takes one byte in the record, its terminator.
    int add(const std::string& surname, const std::string& name, const std::string& id, const std::string& note = "",
            ISAMINDEX* index = nullptr)
    {
        const char* v[] = {surname.c_str(), name.c_str(), id.c_str(), note.c_str(), nullptr};
        return isamadd(m_db, index, v);
    }

    // The current record of an index as "SURNAME NAME ID", or the state.
    std::string current(ISAMINDEX* index)
    {
        // Four fields and the null pointer that closes the list.
        char* fields[5];
        char buf[256];
        int rc = isamread(m_db, index, fields, buf, sizeof buf);
        if (rc != 1)
            return std::to_string(rc);
        return std::string(fields[0]) + " " + fields[1] + " " + fields[2];
    }

    // On failure the test is marked failed and 0 comes back, so a caller that compares two
    // addresses still runs on.
    uint32_t address(ISAMINDEX* index)
    {
        uint32_t a = 0;
        EXPECT_EQ(isamrecaddr(m_db, index, &a), 1);
        return a;
    }

    void expectClean()
    {
        IsamCheckReport r = isamcheck(m_db);
        EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    }

    ISAMDB* m_db = nullptr;
    ISAMINDEX* m_byName = nullptr;
    ISAMINDEX* m_byId = nullptr;
    ISAMINDEX* m_physical = nullptr;
};

TEST_F(IsamRecords, AnEmptyTableHasNoRecordsAtEitherEnd)
{
    struct Case {
        const char* what;
        int (*op)(ISAMDB*, ISAMINDEX*);
        int expected;
    } cases[] = {
        {"first", isamfirst, -3}, {"last", isamlast, -2}, {"next", isamnext, -3}, {"prev", isamprev, -2},
    };
    // Each round closes and reopens the table, since the operation of the round before may have
    // moved the position. The end states are answers, not errors, so isamerrno stays 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reopened index starts before its first record.
        ASSERT_EQ(isamclose(m_db), 1);
        m_db = isamopen((m_dir / "people").c_str());
        m_byName = isamindex(m_db, "ByName");
        EXPECT_EQ(c.op(m_db, m_byName), c.expected);
        EXPECT_EQ(isamerrno, 0);
    }
    // Only m_byName is fetched again after a reopen; m_byId and m_physical still hold what SetUp
    // got from the database since closed, so the physical index is looked up anew.
    EXPECT_EQ(isamfirst(m_db, isamindex(m_db, "Physical Index")), -3);
}

TEST_F(IsamRecords, StepsAcrossTheEndsOfAnIndex)
{
    ASSERT_EQ(add("Brown", "Al", "1"), 1);
    ASSERT_EQ(add("Adams", "Bo", "2"), 1);
    ASSERT_EQ(add("Clark", "Cy", "3"), 1);
    EXPECT_EQ(isamfirst(m_db, m_byName), 1);
    EXPECT_EQ(current(m_byName), "Adams Bo 2");
    EXPECT_EQ(isamprev(m_db, m_byName), -2);
    // Stepping back again from before the first record stays there, so one isamnext is enough to
    // return to Adams.
    EXPECT_EQ(isamprev(m_db, m_byName), -2);
    EXPECT_EQ(isamnext(m_db, m_byName), 1) << "from before first: the first record";
    EXPECT_EQ(current(m_byName), "Adams Bo 2");
    EXPECT_EQ(isamlast(m_db, m_byName), 1);
    EXPECT_EQ(current(m_byName), "Clark Cy 3");
    EXPECT_EQ(isamnext(m_db, m_byName), -3);
    EXPECT_EQ(isamnext(m_db, m_byName), -3);
    EXPECT_EQ(current(m_byName), "-3");
    EXPECT_EQ(isamprev(m_db, m_byName), 1) << "from after last: the last record";
    EXPECT_EQ(current(m_byName), "Clark Cy 3");

    // The physical index walks storage order and cannot go back.
    EXPECT_EQ(isamfirst(m_db, m_physical), 1);
    // Brown was added first and so is stored first, although Adams comes first by name.
    EXPECT_EQ(current(m_physical), "Brown Al 1");
    EXPECT_EQ(isamnext(m_db, m_physical), 1);
    EXPECT_EQ(current(m_physical), "Adams Bo 2");
    for (int (*op)(ISAMDB*, ISAMINDEX*) : {isamprev, isamlast, isammark, isamtomark}) {
        EXPECT_EQ(op(m_db, m_physical), -1);
        EXPECT_EQ(isamerrno, kIsamNotAllowed);
    }
    const char* key[] = {"Adams", nullptr};
    EXPECT_EQ(isamfind(m_db, m_physical, key), -1);
    EXPECT_EQ(isamerrno, kIsamNotAllowed);
    EXPECT_EQ(isamfirst(m_db, m_byName), 1);
    EXPECT_EQ(isamerrno, 0) << "a success clears the error of the failure before";
}

// The result is 2 only when every field of the key is given and equal, letter case aside. "Smith"
// alone gives 3 although the surname matches, and lands on Smith Al, the lowest key with that
// start. "Smith", "B" passes Smith Al and stops at Smith Bob. With "T", "Zz" the first field
// already sorts before Tate, so the second has no say. An empty key lands on the first record.
TEST_F(IsamRecords, FindLandsOnTheFirstKeyNotLess)
{
    ASSERT_EQ(add("Smith", "Bob", "1"), 1);
    ASSERT_EQ(add("Smith", "Al", "2"), 1);
    ASSERT_EQ(add("Tate", "Cy", "3"), 1);
    struct Case {
        std::vector<const char*> key;
        int result;
        std::string current;
    } cases[] = {
        {{"SMITH", "bob"}, 2, "Smith Bob 1"},
        {{"Smith"}, 3, "Smith Al 2"},
        {{"Smith", "B"}, 3, "Smith Bob 1"},
        {{"Sm"}, 3, "Smith Al 2"},
        {{"T", "Zz"}, 3, "Tate Cy 3"},
        {{"Zed"}, 3, "-3"},
        {{}, 3, "Smith Al 2"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.current);
        // The closing null pointer is added here, which is why the loop takes the cases by
        // non-const reference.
        c.key.push_back(nullptr);
        EXPECT_EQ(isamfind(m_db, m_byName, c.key.data()), c.result);
        EXPECT_EQ(current(m_byName), c.current);
    }
    // Past the last key of the first index the search lands on an entry of
    // another index: after last.
    const char* zed[] = {"Zed", nullptr};
    EXPECT_EQ(isamfind(m_db, m_byName, zed), 3);
    EXPECT_EQ(isamprev(m_db, m_byName), 1);
    EXPECT_EQ(current(m_byName), "Tate Cy 3");
}

TEST_F(IsamRecords, EqualKeysFollowTheirAddresses)
{
    ASSERT_EQ(add("Same", "Name", "1"), 1);
    ASSERT_EQ(add("Same", "Name", "2"), 1);
    ASSERT_EQ(add("SAME", "NAME", "3"), 1);
    const char* key[] = {"same", "name", nullptr};
    ASSERT_EQ(isamfind(m_db, m_byName, key), 2);
    std::vector<std::string> order;
    uint32_t last = 0;
    // The three keys are equal without regard to case, so the address alone orders them. Starting
    // from 0, each address must be greater than the one before, which also proves that no record
    // is met twice.
    do {
        EXPECT_GT(address(m_byName), last);
        last = address(m_byName);
        order.push_back(current(m_byName));
    } while (isamnext(m_db, m_byName) == 1);
    EXPECT_EQ(order, (std::vector<std::string>{"Same Name 1", "Same Name 2", "SAME NAME 3"}));

    // isamfindrec walks the equal keys for the very record.
    const char* rec3[] = {"same", "name", "3", "", nullptr};
    // ID is not part of this index's key, so the search alone would stop at record 1; the
    // remaining fields have to be compared to reach record 3.
    EXPECT_EQ(isamfindrec(m_db, m_byName, rec3), 2);
    EXPECT_EQ(current(m_byName), "SAME NAME 3");
    const char* none[] = {"same", "name", "4", "", nullptr};
    EXPECT_EQ(isamfindrec(m_db, m_byName, none), 3);
    EXPECT_EQ(current(m_byName), "-3") << "the walk ran off the index";
}

TEST_F(IsamRecords, ARefusedAddLeavesNoTrace)
{
    ASSERT_EQ(add("Smith", "Al", "7"), 1);
    EXPECT_EQ(add("Jones", "Bo", "7", "", m_byName), -1);
    EXPECT_EQ(isamerrno, kIsamCbtError);
    const char* jones[] = {"Jones", nullptr};
    // Jones sorts before Smith, so a key left behind by the refused add would be found here
    // instead of Smith Al. The count over the physical index below does the same for the data
    // file.
    EXPECT_EQ(isamfind(m_db, m_byName, jones), 3);
    EXPECT_EQ(current(m_byName), "Smith Al 7");
    int records = 0;
    for (int rc = isamfirst(m_db, m_physical); rc == 1; rc = isamnext(m_db, m_physical))
        ++records;
    EXPECT_EQ(records, 1);
    IsamCheckReport r = isamcheck(m_db);
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    EXPECT_EQ(r.unlistedFreeBlocks, 0) << "the refused record's block is in the map";
}

TEST_F(IsamRecords, DeletingLeavesEveryIndexOnTheFollowingRecord)
{
    ASSERT_EQ(add("A", "a", "3"), 1);
    ASSERT_EQ(add("B", "b", "2"), 1);
    ASSERT_EQ(add("C", "c", "1"), 1);
    ASSERT_EQ(isamfirst(m_db, m_byName), 1);  // A
    ASSERT_EQ(isamfirst(m_db, m_byId), 1);    // C (id 1)
    ASSERT_EQ(isamfirst(m_db, m_physical), 1);  // A
    ASSERT_EQ(isamdelete(m_db, m_byName), 1);
    EXPECT_EQ(current(m_byName), "B b 2");
    EXPECT_EQ(current(m_byId), "C c 1") << "an index on another record stays";
    EXPECT_EQ(current(m_physical), "B b 2");
    // By ID the order is C, B, so deleting C leaves this index on B. The physical index stood on B
    // and moves one on as well; C, the only record stored after B, is gone, so it ends after the
    // last although B still exists.
    ASSERT_EQ(isamdelete(m_db, m_byId), 1);  // C
    EXPECT_EQ(current(m_byId), "B b 2");
    EXPECT_EQ(current(m_physical), "-3") << "the physical index moves one record on, whatever it was on";
    EXPECT_EQ(isamdelete(m_db, m_physical), -1);
    EXPECT_EQ(isamerrno, kIsamNoCurrent);
    expectClean();
}

TEST_F(IsamRecords, WithoutACurrentRecord)
{
    ASSERT_EQ(add("A", "a", "1"), 1);
    ASSERT_EQ(isamclose(m_db), 1);
    m_db = isamopen((m_dir / "people").c_str());
    m_byName = isamindex(m_db, "ByName");
    const char* v[] = {"B", "b", "2", "", nullptr};
    // After the reopen the index stands before its first record. Update and length answer with
    // that state, -2, and set no error, while delete treats the same state as an error.
    EXPECT_EQ(isamupdate(m_db, m_byName, v), -2);
    EXPECT_EQ(isamerrno, 0);
    // A value no call would put here by chance, to show that the length is left untouched when
    // there is no record.
    int16_t length = 7;
    EXPECT_EQ(isamreclen(m_db, m_byName, &length), -2);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(isamdelete(m_db, m_byName), -1);
    EXPECT_EQ(isamerrno, kIsamNoCurrent);
    EXPECT_EQ(isamtomark(m_db, m_byName), -1) << "nothing marked";
    EXPECT_EQ(isamerrno, kIsamCbtError);
}

// The record starts with 2 + 2 + 2 + 6 = 12 bytes, terminators included. "1234" needs 11 and "123"
// needs 10, so the length word stays 12 with one or two bytes unused. "12" needs 9, and with three
// bytes to spare the length drops to 9. "1234567" needs 14, more than the 9 now held, so the
// record moves. The cases build on each other and must keep their order.
TEST_F(IsamRecords, UpdatesMoveGrowingRecordsAndKeepSlack)
{
    ASSERT_EQ(add("A", "a", "1", "12345"), 1);
    ASSERT_EQ(add("B", "b", "2", "x"), 1);
    ASSERT_EQ(isamfirst(m_db, m_physical), 1);
    uint32_t at = address(m_physical);
    int16_t length = 0;
    struct Case {
        const char* note;
        bool moves;
        int16_t length;  // the length word afterwards
    } cases[] = {
        {"1234", false, 12}, {"123", false, 12}, {"12", false, 9}, {"1234567", true, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const char* v[] = {"A", "a", "1", c.note, nullptr};
        ASSERT_EQ(isamupdate(m_db, m_physical, v), 1);
        uint32_t now = address(m_physical);
        EXPECT_EQ(now != at, c.moves);
        at = now;
        ASSERT_EQ(isamreclen(m_db, m_physical, &length), 1);
        EXPECT_EQ(length, c.length);
        const char* key[] = {"1", nullptr};
        // Reading through ById shows that its entry leads to the record's present address, also
        // after the move.
        ASSERT_EQ(isamfind(m_db, m_byId, key), 2);
        char* fields[5];
        char buf[64];
        ASSERT_EQ(isamread(m_db, m_byId, fields, buf, sizeof buf), 1);
        EXPECT_STREQ(fields[3], c.note);
        expectClean();
    }
}

TEST_F(IsamRecords, ARefusedUpdateKeepsTheOldValuesEvenWhenTheRecordMoved)
{
    ASSERT_EQ(add("A", "a", "1", "x"), 1);
    ASSERT_EQ(add("B", "b", "2", "y"), 1);
    const char* key[] = {"1", nullptr};
    ASSERT_EQ(isamfind(m_db, m_byId, key), 2);
    uint32_t before = address(m_byId);
    // A longer record (it must move) whose id is taken.
    const char* v[] = {"A", "a", "2", "a much longer note than before", nullptr};
    EXPECT_EQ(isamupdate(m_db, m_byId, v), -1);
    EXPECT_EQ(isamerrno, kIsamCbtError);
    ASSERT_EQ(isamfind(m_db, m_byId, key), 2);
    EXPECT_EQ(current(m_byId), "A a 1");
    EXPECT_NE(address(m_byId), before) << "the old values were written again elsewhere";
    const char* name[] = {"A", "a", nullptr};
    ASSERT_EQ(isamfind(m_db, m_byName, name), 2);
    // Both indexes must lead to the same new address; an index left with the old one would point
    // at space the record has given up.
    EXPECT_EQ(address(m_byName), address(m_byId));
    expectClean();
}

TEST_F(IsamRecords, AddPositionsTheIndexPassed)
{
    ASSERT_EQ(add("M", "m", "5"), 1);
    ASSERT_EQ(add("A", "a", "9", "", m_byName), 1);
    EXPECT_EQ(current(m_byName), "A a 9");
    ASSERT_EQ(add("Z", "z", "1", "", m_physical), 1);
    EXPECT_EQ(current(m_physical), "Z z 1");
    // The new record is the last in storage, so there is nothing after it.
    EXPECT_EQ(isamnext(m_db, m_physical), -3);
    EXPECT_EQ(current(m_byName), "A a 9") << "other indexes keep their positions";
}

TEST_F(IsamRecords, MarksFollowTheirRecords)
{
    ASSERT_EQ(add("A", "a", "1"), 1);
    ASSERT_EQ(add("B", "b", "2"), 1);
    ASSERT_EQ(add("C", "c", "3"), 1);
    ASSERT_EQ(isamfirst(m_db, m_byName), 1);
    ASSERT_EQ(isamnext(m_db, m_byName), 1);
    ASSERT_EQ(isammark(m_db, m_byName), 1);  // B
    ASSERT_EQ(add("Aa", "a", "4"), 1);        // inserted before the mark
    // Moves the position off B first, so that landing on B again can only be the work of the mark.
    ASSERT_EQ(isamlast(m_db, m_byName), 1);
    EXPECT_EQ(isamtomark(m_db, m_byName), 1);
    EXPECT_EQ(current(m_byName), "B b 2");
    // The marked record deleted through another index: the mark moves on.
    const char* two[] = {"2", nullptr};
    ASSERT_EQ(isamfind(m_db, m_byId, two), 2);
    ASSERT_EQ(isamdelete(m_db, m_byId), 1);
    EXPECT_EQ(isamtomark(m_db, m_byName), 1);
    EXPECT_EQ(current(m_byName), "C c 3");
}

TEST_F(IsamRecords, ReadsIntoShortBuffers)
{
    ASSERT_EQ(add("Smith", "Johnathan", "42", "n"), 1);
    ASSERT_EQ(isamfirst(m_db, m_physical), 1);
    int16_t length = 0;
    ASSERT_EQ(isamreclen(m_db, m_physical, &length), 1);
    // Each field counts with its terminator: "Smith" 6, "Johnathan" 10, "42" 3 and "n" 2, together
    // 21.
    EXPECT_EQ(length, 6 + 10 + 3 + 2);
    // The last byte of a short buffer goes to a terminator. With 20 bytes the note starts at byte
    // 19, which holds that terminator, so it reads as empty; with 19 it would start past the end
    // and is absent. With 10 the name has bytes 6 to 9, room for "Joh". With 0 there is no room
    // even for an empty string.
    struct Case {
        int size;
        std::vector<const char*> fields;  // nullptr: absent
    } cases[] = {
        {21, {"Smith", "Johnathan", "42", "n"}},
        {20, {"Smith", "Johnathan", "42", ""}},
        {19, {"Smith", "Johnathan", "42", nullptr}},
        {10, {"Smith", "Joh", nullptr, nullptr}},
        {7, {"Smith", "", nullptr, nullptr}},
        {6, {"Smith", nullptr, nullptr, nullptr}},
        {3, {"Sm", nullptr, nullptr, nullptr}},
        {1, {"", nullptr, nullptr, nullptr}},
        {0, {nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char* fields[5];
        // One byte more than the size passed on, so that size 0 still comes with a real buffer.
        std::vector<char> buf(std::size_t(c.size) + 1, '#');
        ASSERT_EQ(isamread(m_db, m_physical, fields, buf.data(), c.size), 1);
        for (int f = 0; f < 4; ++f) {
            if (!c.fields[std::size_t(f)]) {
                EXPECT_EQ(fields[f], nullptr) << f;
                continue;
            }
            ASSERT_NE(fields[f], nullptr) << f;
            EXPECT_STREQ(fields[f], c.fields[std::size_t(f)]) << f;
        }
        EXPECT_EQ(fields[4], nullptr);
    }

    char a[16], b[16], c[16], d[16];
    char* buffers[] = {a, b, c, d};
    int16_t fits[] = {6, 10, 3, 2};
    EXPECT_EQ(isamreadfields(m_db, m_physical, buffers, fits), 1);
    EXPECT_STREQ(b, "Johnathan");
    // "Johnathan" has nine letters, so a size of 9 leaves no room for its terminator. Here that is
    // an error, where isamread above cuts the text and succeeds.
    int16_t tooShort[] = {6, 9, 3, 2};
    EXPECT_EQ(isamreadfields(m_db, m_physical, buffers, tooShort), -1);
    EXPECT_EQ(isamerrno, kIsamFieldTooLong);
}

}  // namespace
}  // namespace kinfold::isam::test
