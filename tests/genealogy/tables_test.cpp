// The four family tables: creating, opening and closing them, their files,
// ids and the record buffers.
#include "genealogy_fixture.h"

#include <filesystem>

#include "btree/fileio.h"
#include "genealogy/queries.h"
#include "genealogy/reindex.h"
#include "genealogy/strings.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;
namespace io = kinfold::io;

namespace {

// Gives two lower-case digits for each byte, the high half first, so a byte 0x80 becomes "80". The
// loop variable is unsigned because a negative char would index in front of the digit table.
std::string hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

using Tables = FamilyTest;

TEST_F(Tables, NewDatabaseIsEightFilesEachDataFileHoldingOnlyItsHeader)
{
    // The folder starts without tables, so this open has to create them. They are closed again
    // before their bytes are compared, so that the test looks at what stays on disk.
    ASSERT_EQ(OpenFamilyTables(), 1);
    for (int t = kFirstTable; t <= kLastTable; ++t)
        EXPECT_NE(family().tables[size_t(t)], nullptr);
    EXPECT_NE(family().indiviID, nullptr);
    EXPECT_NE(family().idvMD, nullptr);
    ASSERT_EQ(CloseFamily(), 1);

    EXPECT_EQ(fileNames(dir()),
              (std::vector<std::string>{"INDIVIDB.DB", "INDIVIDB.IDX", "MSCDTADB.DB",
                                        "MSCDTADB.IDX", "RELATIDB.DB", "RELATIDB.IDX",
                                        "SPOUSEDB.DB", "SPOUSEDB.IDX"}));

    // Data files: D, N, then the field names with their terminators.
    struct Case {
        const char* file;
        const char* headerHex;  // D and N, little-endian
        // The names contain zero bytes, so each view is built with an explicit length; without it
        // the view would stop at the first terminator. That length is also the D of the header:
        // 128 is 0x80, stored as "8000", and the 13 fields follow as "0d00".
        std::string_view names;
    } cases[] = {
        {"INDIVIDB.DB", "80000d00",
         std::string_view("INDIVIDUALID\0SURNAME\0NAME\0DATEBORN\0PLACEBORN\0DATECHRISTENED\0"
                          "PLACECHRISTENED\0DATEDIED\0PLACEDIED\0DATEBURIED\0PLACEBURIED\0"
                          "NOTES\0SEX\0",
                          128)},
        {"RELATIDB.DB", "2b000400",
         std::string_view("RELINDIVIDUALID\0FATHERID\0MOTHERID\0CHILDPOS\0", 43)},
        {"SPOUSEDB.DB", "3c000500",
         std::string_view("SPOUSEID\0SPSINDIVIDUALID\0DATEMARRIED\0PLACEMARRIED\0SPOUSEPOS\0", 60)},
        {"MSCDTADB.DB", "2a000400",
         std::string_view("MDINDIVIDUALID\0MISCDATAKEY\0MDDATE\0MDPLACE\0", 42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = readBytes(tmp.file(c.file));
        EXPECT_EQ(hex(bytes.substr(0, 4)), c.headerHex);
        // Compares all the bytes after the four of the header, so a single byte of record data
        // behind the names would fail here too.
        EXPECT_EQ(bytes.substr(4), c.names);
    }

    // Index files: the header block of a tree of one leaf holding the
    // catalogue (block size 512, root 1, last block 1, first and last leaf 1,
    // no free block, height 1, check word), then that leaf.
    for (const char* idx : {"INDIVIDB.IDX", "RELATIDB.IDX", "SPOUSEDB.IDX", "MSCDTADB.IDX"}) {
        SCOPED_TRACE(idx);
        std::string bytes = readBytes(tmp.file(idx));
        // Two blocks of 512 bytes: the header block and the leaf that is block 1.
        EXPECT_EQ(bytes.size(), 1024u);
        // The 26 bytes are a 2-byte block size, five 4-byte numbers, the 2-byte height and the
        // 2-byte check word. The low byte comes first, so 512, which is 0x0200, reads "0002".
        EXPECT_EQ(hex(bytes.substr(0, 26)),
                  "0002" "01000000" "01000000" "01000000" "01000000" "00000000" "0100" "0102");
    }
}

TEST_F(Tables, IdsAreGivenFromZeroAndOrderedAsNumbers)
{
    FamilyBuilder b(dir());
    ASSERT_TRUE(b.open());
    // Going up to 10 takes the ids from one digit to two, which is where the order of texts and
    // the order of numbers could part.
    for (int i = 0; i <= 10; ++i) {
        // Starts at -1 so that a call that left the variable alone could not pass for the first
        // id, 0.
        IndividualId id = -1;
        ASSERT_EQ(NewIndividualId(id), 1);
        EXPECT_EQ(id, i);
        // The individual is stored before the next id is asked for, since the next id depends on
        // the ids already in the table.
        ASSERT_TRUE(b.individual(id, "S", "N" + std::to_string(i), "M"));
    }
    ASSERT_EQ(FindIndividual(0, family().lookupIndividual), 2);
    // The stored id is eight characters wide and filled with spaces on the left.
    EXPECT_EQ(family().lookupIndividual.field(kIndividualId), "       0");
    ASSERT_EQ(FindIndividual(10, family().lookupIndividual), 2);
    EXPECT_EQ(family().lookupIndividual.field(kIndividualId), "      10");

    std::vector<std::string> order;
    for (const auto& r : listIndex(family().individuals(), family().indiviID))
        order.push_back(r[kIndividualId]);
    ASSERT_EQ(order.size(), 11u);
    // In the index "       9" comes before "      10" because the seventh character is a space in
    // the first and '1' in the second. Without the leading spaces "10" would sort before "9".
    EXPECT_EQ(order[9], "       9");
    EXPECT_EQ(order[10], "      10");
}

TEST_F(Tables, NoIdIsGivenBeyondEightDigits)
{
    FamilyBuilder b(dir());
    ASSERT_TRUE(b.open());
    // Storing this id directly brings the table one step below the limit without adding millions
    // of records.
    ASSERT_TRUE(b.individual(99999998, "S", "A", "M"));
    IndividualId id = 0;
    ASSERT_EQ(NewIndividualId(id), 1);
    EXPECT_EQ(id, 99999999);
    ASSERT_TRUE(b.individual(id, "S", "B", "M"));
    // The next id would be 100000000, which has nine digits. The call returns 0 and shows one
    // warning that names the highest id.
    EXPECT_EQ(NewIndividualId(id), 0);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].text.find("99999999"), std::string::npos);
    EXPECT_EQ(messages.boxes[0].caption, " Warning ");
}

TEST_F(Tables, DamagedLastIdDoesNotMisleadTheNextId)
{
    // "     12x" sorts last but is no id; "      40" is the highest number.
    FamilyBuilder b(dir());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.individual(5, "S", "A", "M"));
    ASSERT_TRUE(b.individual(40, "S", "B", "M"));
    // The sixth character is '1' here but still a space in "      40", so this text is the last
    // one in the index although it is no number.
    ASSERT_TRUE(b.individualText("     12x", "S", "C", "M"));
    IndividualId id = 0;
    ASSERT_EQ(NewIndividualId(id), 1);
    // 41 follows from 40, so neither the unreadable last text nor the 12 at its start was taken as
    // the highest id.
    EXPECT_EQ(id, 41);
}

TEST_F(Tables, OpenNeverCreatesOverATableItCannotRead)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    }
    // Read after the block above has ended the builder. The damaged variants below are made from
    // these good bytes.
    const std::string good = readBytes(tmp.file("INDIVIDB.DB"));

    struct Case {
        const char* name;
        // The first case ends inside the four header bytes. The second claims 0x7fff, or 32767,
        // bytes of field names, far more than the file holds, and keeps the true count of 13
        // fields.
        std::string dataFile;             // the bytes of INDIVIDB.DB
        // Set for the case in which the bytes are good but reading them fails; the other cases run
        // on a faulty file system without rules.
        std::optional<io::FaultyFileSystem::Rule> fault;
    } cases[] = {
        {"header cut short", good.substr(0, 3), std::nullopt},
        {"field list longer than the file", std::string("\xff\x7f\x0d\x00", 4) + good.substr(4),
         std::nullopt},
        {"read error", good, io::FaultyFileSystem::Rule{io::FaultyFileSystem::Op::Read,
                                                        "INDIVIDB.DB", 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the whole data file anew, so damage from the case before does not carry
        // over.
        writeBytes(tmp.file("INDIVIDB.DB"), c.dataFile);
        // Taken after the damage is written and before the open, so a table that is created, cut
        // or rewritten shows as a difference.
        auto before = snapshot(dir());
        // The box has to come from this case and not from an earlier one.
        messages.clear();
        {
            // This scope ends before the second snapshot, so the fault touches just the open and
            // the close.
            io::FaultyFileSystem faulty;
            if (c.fault)
                faulty.addRule(*c.fault);
            io::ScopedFileSystem fs(faulty);
            EXPECT_EQ(OpenFamilyTables(), 0);
            // Called although the open failed, with its result left unchecked, so that whatever a
            // close might write is covered by the comparison as well.
            CloseFamily();
        }
        EXPECT_EQ(snapshot(dir()), before);
        EXPECT_TRUE(sawBoxStarting("Cannot open the table IndiviDB"));
    }
}

TEST_F(Tables, MissingIndexFileOpensWithoutIndexesUntilReindexed)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b.individual(1, "Jones", "Mary", "F"));
    }
    std::filesystem::remove(tmp.file("INDIVIDB.IDX"));
    // A missing index file does not make the open fail. Both indexes of the individuals stay null,
    // while the other tables keep theirs.
    ASSERT_EQ(OpenFamilyTables(), 1);
    EXPECT_EQ(family().indiviID, nullptr);
    EXPECT_EQ(family().indiviNM, nullptr);
    EXPECT_NE(family().relatiID, nullptr);
    // Without the index a search gives -1 and sets isamerrno, which differs from the result 2
    // expected for an id that is found.
    EXPECT_EQ(FindIndividual(0, family().lookupIndividual), -1);
    EXPECT_EQ(isam::isamerrno, isam::kIsamBadIndex);

    // Reindexing starts with the tables open and leaves them open, with the missing index file
    // built again from the records.
    ASSERT_EQ(ReindexFamily(), 1);
    EXPECT_TRUE(family().databaseOpen);
    EXPECT_NE(family().indiviID, nullptr);
    EXPECT_NE(family().indiviNM, nullptr);
    // A search that works again shows that the new index leads to the right record, not just that
    // its handle is set.
    ASSERT_EQ(FindIndividual(1, family().lookupIndividual), 2);
    EXPECT_EQ(family().lookupIndividual.field(kName), "Mary");
    EXPECT_TRUE(std::filesystem::exists(tmp.file("INDIVIDB.IDX")));
}

TEST_F(Tables, TableFilesAreFoundInAnyLetterCase)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    }
    for (const std::string& name : fileNames(dir())) {
        std::string lower = name;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (char& c : lower)
            c = char(std::tolower((unsigned char)c));
        std::filesystem::rename(tmp.file(name), tmp.file(lower));
    }
    EXPECT_TRUE(FamilyDatabaseExists(dir()));
    // OpenExisting makes sure that the lower-case files were found and not replaced by new ones.
    ASSERT_EQ(OpenFamilyTables(TableOpen::OpenExisting), 1);
    EXPECT_EQ(FindIndividual(0, family().currentIndividual), 2);
    CloseFamily();
    // After the close no name contains an upper-case letter, so no second set of files was created
    // beside the renamed ones.
    for (const std::string& name : fileNames(dir()))
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
}

TEST_F(Tables, AFamilyIsRecognisedByItsIndividualsDataFileInAnyLetterCase)
{
    struct Case {
        const char* folder;
        const char* file;  // nullptr: the folder does not exist
        bool family;
    } cases[] = {
        {"upper", "INDIVIDB.DB", true},
        {"lower", "individb.db", true},
        {"mixed", "IndiviDB.db", true},
        {"index only", "individb.idx", false},
        {"other table", "RELATIDB.DB", false},
        {"absent", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The absent case gets a path that is put together without creating the folder, so the
        // check also has to cope with a folder that is not there.
        std::string folder = c.file ? tmp.subdir(c.folder) : tmp.file(c.folder) + "/";
        // The file is left empty: the answer depends on its name and not on a readable header.
        if (c.file)
            writeBytes(folder + c.file, "");
        EXPECT_EQ(FamilyDatabaseExists(folder), c.family);
    }
}

TEST_F(Tables, OpenExistingCreatesNothing)
{
    EXPECT_FALSE(FamilyDatabaseExists(dir()));
    // The open without this argument creates missing tables, as the first test shows. Here it has
    // to fail and leave the folder empty.
    EXPECT_EQ(OpenFamilyTables(TableOpen::OpenExisting), 0);
    EXPECT_TRUE(fileNames(dir()).empty());
    EXPECT_TRUE(sawBox("The table IndiviDB is missing in " + dir() + "."));
}

TEST_F(Tables, DBPathEndsWithASlash)
{
    struct Case {
        const char* given;
        const char* path;
    } cases[] = {
        {"/data/family", "/data/family/"},
        {"/data/family/", "/data/family/"},
        {"family\\", "family/"},
        {"", "./"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        SetDBPath(c.given);
        EXPECT_EQ(DBPath(), c.path);
        // The table name is joined to the path without another separator, so "family\\" gives
        // "family/SpouseDB" and an empty path gives "./SpouseDB".
        EXPECT_EQ(TableBaseName(kSpouseTable), std::string(c.path) + "SpouseDB");
    }
}

TEST_F(Tables, ClosingAClosedTableIsReportedAndAsksToEnd)
{
    EXPECT_EQ(CloseFamilyTable(kIndividualTable), 0);
    EXPECT_TRUE(sawBox("Database not open"));
    // Apart from the box, the program is asked to end with code 1.
    EXPECT_EQ(messages.quitCodes, std::vector<int>{1});
}

using RecordBuffers = FamilyTest;

TEST_F(RecordBuffers, FieldBlocksFollowEachRead)
{
    FamilyBuilder b(dir());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.individual(0, "Smith", "John", "M", std::string(1000, 'n')));
    ASSERT_TRUE(b.individual(1, "Jones", "Mary", "F"));
    RecordBuffer& buf = family().currentIndividual;
    ASSERT_EQ(buf.fieldCount(), kIndividualFieldCount);
    // Before the first read the block has 3 bytes. After a read its size is the length of the text
    // plus 2.
    EXPECT_EQ(buf.handles[kNotes].size(), 3u);  // a new block

    ASSERT_EQ(FindIndividual(0, buf), 2);
    // 1000 characters and 2 more bytes.
    EXPECT_EQ(buf.handles[kNotes].size(), 1002u);
    EXPECT_EQ(buf.field(kNotes), std::string(1000, 'n'));
    ASSERT_EQ(FindIndividual(1, buf), 2);
    // The second record has no notes, so the block shrinks to 2 bytes and nothing of the long text
    // is left in it.
    EXPECT_EQ(buf.handles[kNotes].size(), 2u);
    EXPECT_EQ(buf.field(kName), "Mary");
    EXPECT_FALSE(buf.locked);

    // Past the last record the buffer keeps what it held.
    ISAMDB* db = family().individuals();
    ASSERT_EQ(isam::isamlast(db, family().indiviID), 1);
    // The last record is current, so one step on leaves the index position behind the end, which
    // is what the read below starts from.
    ASSERT_EQ(isam::isamnext(db, family().indiviID), isam::kIsamAfterLast);
    EXPECT_EQ(ReadRecordBuffer(db, family().indiviID, buf), isam::kIsamAfterLast);
    EXPECT_EQ(buf.field(kName), "Mary");
}

TEST_F(RecordBuffers, ClearedBufferAddsARecordOfEmptyFields)
{
    FamilyBuilder b(dir());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    RecordBuffer& buf = family().currentIndividual;
    ISAMDB* db = family().individuals();
    ASSERT_EQ(FindIndividual(0, buf), 2);
    ASSERT_EQ(ClearRecordBuffer(db, buf), 1);
    EXPECT_FALSE(buf.locked);
    // Clearing leaves no usable field pointers; the lock below has to set them before values() can
    // be handed to isamadd.
    EXPECT_EQ(buf.pointers[0], nullptr);
    ASSERT_EQ(LockRecordBuffer(db, buf), 1);
    // The entry after the last field is null and so marks the end of the list of values.
    EXPECT_EQ(buf.pointers[kIndividualFieldCount], nullptr);
    ASSERT_EQ(isam::isamadd(db, nullptr, buf.values()), 1);
    ASSERT_EQ(UnlockRecordBuffer(db, buf), 1);
    // The table is closed before its file is read from outside.
    CloseFamily();

    Records all = readTable(base("IndiviDB"));
    ASSERT_EQ(all.size(), 2u);
    // The new record holds an empty string for each field, the id included, and nothing of John
    // Smith, who was in the buffer before.
    EXPECT_EQ(all[1], std::vector<std::string>(kIndividualFieldCount));
}

TEST_F(RecordBuffers, OperationsOnAClosedTableAreRefused)
{
    isam::isamerrno = 0;  // no ISAM failure before: one box each
    RecordBuffer buf;
    EXPECT_EQ(AllocRecordBuffer(nullptr, buf), 0);
    EXPECT_EQ(LockRecordBuffer(nullptr, buf), 0);
    EXPECT_EQ(ReadRecordBuffer(nullptr, nullptr, buf), 0);
    // Three refused calls give one box each. A leftover ISAM error would add a second box to a
    // report.
    EXPECT_EQ(messages.boxes.size(), 3u);
    for (const auto& box : messages.boxes)
        EXPECT_EQ(box.text, "Database not open");
}
