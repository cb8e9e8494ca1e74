// The data file: header and record bytes, decoding, truncated reads, the
// storage-order scan, damaged bytes and failing I/O.
#include "datafile_support.h"

#include "isam/datafile.h"
#include "isam/pagecache.h"
#include "isam/recordtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kinfold;
using namespace kinfold::isam;
using namespace kinfold::test;
using FFS = io::FaultyFileSystem;

namespace {

// A failed read is recorded as a test failure and gives a text that no expected value uses, so the
// caller's comparison fails as well and an unfilled record is not decoded.
std::string textOf(const DataFile& f, uint32_t address)
{
    Record r;
    auto ok = readRecord(f, address, r);
    EXPECT_TRUE(ok.has_value()) << "isamerrno " << isamerrno;
    return ok ? recordText(f.fields, r.fields) : "<failed>";
}

// Addresses of the live records in storage order.
std::vector<uint32_t> scan(const DataFile& f)
{
    std::vector<uint32_t> out;
    // A position that has not been set stands in front of the first record, so the first step
    // already finds that one.
    PhysicalPosition p;
    // Ends a walk that goes round in circles. The files in these tests hold far fewer than 1000
    // records.
    for (int guard = 0; guard < 1000; ++guard) {
        auto r = physicalNext(f, p);
        EXPECT_TRUE(r.has_value()) << "isamerrno " << isamerrno;
        // Both a failed step and the end of the data stop here; the failed one has been reported
        // by the line above.
        if (!r || *r != kIsamOnRecord)
            return out;
        out.push_back(p.address);
    }
    ADD_FAILURE() << "the scan does not end";
    return out;
}

}  // namespace

TEST(DataFileHeader, NewFileHoldsTheDefinitionsAndNothingElse)
{
    TempDir dir;
    std::string path = dir.file("T.DB");
    std::vector<std::string_view> defs = {"Name", "Age,I", "Pic,B:3"};
    ASSERT_TRUE(createDataFile(path, defs));
    // The first word is the size of the definitions with their terminators, 5 + 6 + 8 = 19 or
    // 0x13, and the second is the number of fields. No record bytes follow.
    EXPECT_EQ(readFile(path), hex("13 00 03 00"
                                  "4e 61 6d 65 00"
                                  "41 67 65 2c 49 00"
                                  "50 69 63 2c 42 3a 33 00"));

    auto f = openDataFile(path);
    ASSERT_TRUE(f);
    Closer c{*f};
    const FieldList& fl = f->fields;
    ASSERT_EQ(fl.fieldCount(), 3);
    EXPECT_STREQ(fl.names[0], "Name");
    // The stored name keeps its suffix; the type is held beside it and the text is not cut.
    EXPECT_STREQ(fl.names[2], "Pic,B:3");
    // The list of names ends with a null pointer after the last field.
    EXPECT_EQ(fl.names[3], nullptr);
    EXPECT_EQ(fl.types, (std::vector{FieldType::String, FieldType::Int16, FieldType::Binary}));
    EXPECT_EQ(fl.binaryLengths, (std::vector<uint16_t>{0, 0, 3}));
    // Four header bytes and 19 bytes of definitions, so the first block starts at 23.
    EXPECT_EQ(fl.dataStart, 23u);
    // The length word, the terminator of an empty string, the 16-bit number and the three binary
    // bytes.
    EXPECT_EQ(fl.minimumRecordSpace, 2 + 1 + 2 + 3);
    EXPECT_EQ(scan(*f), std::vector<uint32_t>{});
}

TEST(DataFileHeader, SuffixAfterTheFirstCommaDecidesTheType)
{
    // The letter may have either case, and what follows it matters just for B, where it gives the
    // length. A missing or zero length becomes 1, and one too large becomes 32767. An unknown or
    // empty suffix still makes a string but adds nothing to the minimum space, while a plain name
    // adds 1.
    struct Case {
        const char* definition;
        FieldType type;
        uint16_t binaryLength;
        uint16_t minimumSpace;
    } cases[] = {
        {"Name", FieldType::String, 0, 1},     {"Name,S", FieldType::String, 0, 1},
        {"Name,s", FieldType::String, 0, 1},   {"Id,C", FieldType::CString, 0, 1},
        {"N,i", FieldType::Int16, 0, 2},       {"N,U", FieldType::UInt16, 0, 2},
        {"N,L", FieldType::Int32, 0, 4},       {"N,f", FieldType::Float, 0, 4},
        {"N,D", FieldType::Double, 0, 8},      {"Bits,B", FieldType::Binary, 1, 1},
        {"Bits,B0", FieldType::Binary, 1, 1},  {"Bits,B:12", FieldType::Binary, 12, 12},
        {"Bits,b7x", FieldType::Binary, 7, 7}, {"Bits,B99999999999", FieldType::Binary, 32767, 32767},
        {"Bits,B,I", FieldType::Binary, 1, 1}, {"N,IB", FieldType::Int16, 0, 2},
        {"Odd,X", FieldType::String, 0, 0},    {"Odd,", FieldType::String, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        FieldSpec s = parseFieldDefinition(c.definition);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.binaryLength, c.binaryLength);
        EXPECT_EQ(s.minimumSpace, c.minimumSpace);
    }

    // The minimum record space is capped at the largest payload.
    std::vector<std::string_view> big = {"a,B30000", "b,B30000"};
    // The two fields need 60000 bytes together, more than a block can hold, yet the header itself
    // can be encoded.
    auto h = encodeHeader(big);
    ASSERT_TRUE(h);
    // Decoding starts behind the four bytes of the two header words; the number of fields is
    // passed separately.
    auto fl = describeFields(std::span(reinterpret_cast<const char*>(h->data()) + 4, h->size() - 4), 2);
    ASSERT_TRUE(fl);
    EXPECT_EQ(fl->minimumRecordSpace, 32767);
}

TEST(DataFileHeader, DamagedHeaderIsError7)
{
    // The sizes contradict the bytes in different ways. In "02 00 03 00 41 00" three fields are
    // claimed in two bytes, although each definition takes at least its terminator. In "04 00 01
    // 00" one definition ends after two of the four bytes and leaves two over.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"half a header", hex("05 00")},
        {"definitions past the end of the file", hex("10 00 01 00 41 00")},
        {"more fields than definition bytes", hex("02 00 03 00 41 00")},
        {"last definition not terminated", hex("04 00 02 00 41 00 42 43")},
        {"bytes after the last definition", hex("04 00 01 00 41 00 42 00")},
        {"a huge count with few bytes", hex("ff ff ff ff 41 00")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("D.DB"), c.bytes);
        // Cleared so that the value checked below must have been set by this open.
        isamerrno = 0;
        auto f = openDataFile(dir.file("D.DB"));
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error(), kIsamFileError);
        EXPECT_EQ(isamerrno, kIsamFileError);
    }
    // A file that is not there has its own error number, so a caller can tell it from a damaged
    // one.
    EXPECT_EQ(openDataFile(dir.file("MISSING.DB")).error(), kIsamFileNotFound);
}

TEST(DataFileHeader, FailedIoIsError7AndACreateLeavesNoFile)
{
    TempDir dir;
    std::string path = dir.file("F.DB");
    std::vector<std::string_view> defs = {"A", "B,L"};
    struct Case {
        const char* what;
        // A rule with skip 1 lets the first read through, which fetches the two header words, and
        // hits the second one, which fetches the definitions.
        FFS::Rule rule;
        bool creating;
    } cases[] = {
        {"open for create fails", {.op = FFS::Op::Open}, true},
        {"header write fails", {.op = FFS::Op::Write}, true},
        {"header write is short", {.op = FFS::Op::Write, .effect = FFS::Effect::Short}, true},
        {"close after create fails", {.op = FFS::Op::Close}, true},
        {"header read fails", {.op = FFS::Op::Read}, false},
        {"header read is short", {.op = FFS::Op::Read, .effect = FFS::Effect::Short}, false},
        {"definitions read is short", {.op = FFS::Op::Read, .skip = 1, .effect = FFS::Effect::Short}, false},
        {"seek fails", {.op = FFS::Op::Seek}, false},
    };
    // The creating cases come first, while there is no file at this path. A file left from an
    // opening case would spoil the check that nothing remains.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written before the faulty file system takes over, so the fault meets the
        // open and not this preparation.
        if (!c.creating) {
            ASSERT_TRUE(createDataFile(path, defs));
        }
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        faulty.addRule(c.rule);
        if (c.creating) {
            EXPECT_EQ(createDataFile(path, defs).error(), kIsamFileError);
            // After a failure in any step, the close included, no half-written file may stay
            // behind, since a later open would find it.
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(openDataFile(path).error(), kIsamFileError);
        }
        // Shows that the planned fault was met, so the error did not come from something else.
        EXPECT_EQ(faulty.fired(), 1);
    }
}

TEST(DataFileRecord, OneRecordOfEveryTypeHasTheseBytes)
{
    TempDir dir;
    std::string path = dir.file("R.DB");
    std::vector<std::string_view> defs = {"S", "C,C", "I,I", "U,U", "L,L", "F,F", "D,D", "B,B2"};
    ASSERT_TRUE(createDataFile(path, defs));
    auto f = openDataFile(path);
    ASSERT_TRUE(f);
    Closer c{*f};

    // The values are chosen to show sign and byte order: -2 is stored as "fe ff" and 0x01020304 as
    // "04 03 02 01".
    int16_t i = -2;
    uint16_t u = 65535;
    int32_t l = 0x01020304;
    float fl = 1.5f;
    double d = -0.25;
    const char bin[2] = {char(0xab), char(0xcd)};
    // Strings are passed as such, numbers as pointers to their bytes. The binary value has no
    // terminator; its length of 2 comes from the definition "B,B2".
    std::vector<const char*> values = {"hi",
                                       "Yo",
                                       reinterpret_cast<const char*>(&i),
                                       reinterpret_cast<const char*>(&u),
                                       reinterpret_cast<const char*>(&l),
                                       reinterpret_cast<const char*>(&fl),
                                       reinterpret_cast<const char*>(&d),
                                       bin,
                                       nullptr};
    auto a = writeRecord(*f, values);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, f->fields.dataStart);
    // The length word counts the payload without itself: 3 + 3 + 2 + 2 + 4 + 4 + 8 + 2 = 28, which
    // is 0x1c.
    Bytes record = hex("1c 00  68 69 00  59 6f 00  fe ff  ff ff  04 03 02 01  00 00 c0 3f"
                       "00 00 00 00 00 00 d0 bf  ab cd");
    Bytes all = readFile(path);
    EXPECT_EQ(Bytes(all.begin() + f->fields.dataStart, all.end()), record);
    // 0x01020304 is 16909060 in decimal, and the binary field is shown as hex digits.
    EXPECT_EQ(textOf(*f, *a), "hi\tYo\t-2\t65535\t16909060\t1.5\t-0.25\tabcd");

    auto second = writeRecord(*f, values);
    ASSERT_TRUE(second);
    // No gap is left between blocks: the second record starts 30 bytes on, behind 2 bytes of
    // length word and 28 of payload.
    EXPECT_EQ(*second, *a + record.size());
    EXPECT_EQ(scan(*f), (std::vector<uint32_t>{*a, *second}));
}

TEST(DataFileRecord, FieldsThatDoNotFitAreAbsentAndSlackIsIgnored)
{
    // Fields: a string, a 32-bit number, a string.
    struct Case {
        const char* what;
        // Fields are taken from the payload in order, and the first one that does not fit makes
        // the ones after it absent too. In "78 00 01 02 03" the string takes two bytes and leaves
        // three for a number of four. Bytes left after the last field are ignored.
        Bytes payload;
        // An absent field differs from an empty one: the record of empty strings gives nothing on
        // both sides of its -1.
        const char* text;
    } cases[] = {
        {"record shorter than the field list", hex("78 00"), "x\t<absent>\t<absent>"},
        {"number cut short", hex("78 00 01 02 03"), "x\t<absent>\t<absent>"},
        {"last string without its zero", hex("78 00 07 00 00 00 79"), "x\t7\t<absent>"},
        {"slack after the last field", hex("78 00 07 00 00 00 79 7a 00 51 51"), "x\t7\tyz"},
        {"first string without its zero", hex("78 79 7a"), "<absent>\t<absent>\t<absent>"},
        {"empty strings", hex("00 ff ff ff ff 00"), "\t-1\t"},
        {"escaped bytes", hex("5c 09 0d 0a 00 00 00 00 80 00"), "\\\\\\t\\r\\n\t-2147483648\t"},
    };
    TempDir dir;
    Bytes bytes = headerOf({"A", "B,L", "C"});
    // All payloads go into one file, one block for each case and in the same order, so the scan
    // below also has to pass over the odd ones.
    for (const Case& c : cases)
        bytes = bytes + liveBlock(c.payload);
    DataFile f = openBytes(dir.file("A.DB"), bytes);
    Closer closer{f};
    std::vector<uint32_t> at = scan(f);
    // Each address is matched with its case by position, which is valid just when the scan finds
    // exactly as many records as there are cases.
    ASSERT_EQ(at.size(), std::size(cases));
    for (size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(textOf(f, at[i]), cases[i].text);
    }
}

TEST(DataFileRecord, ReadingIntoASmallBufferTruncatesTheLastFieldThatFits)
{
    TempDir dir;
    // 16 bytes: "Hello" with its zero takes 6, the number 4 and "World" with its zero 6. The
    // length is given because the text contains zeros.
    Bytes payload = text(std::string("Hello\0\x07\0\0\0World\0", 16));
    DataFile f = openBytes(dir.file("B.DB"), headerOf({"A", "B,L", "C"}) + liveBlock(payload));
    Closer closer{f};
    struct Case {
        // When the payload does not fit, the last byte of the buffer goes to an added zero. With
        // 15 bytes, 14 are payload, which gives "Worl". With 10 bytes the number has three of its
        // four bytes and is absent. With 0 bytes there is no room even for the zero.
        size_t size;
        const char* text;
    } cases[] = {
        {100, "Hello\t7\tWorld"},
        {16, "Hello\t7\tWorld"},
        {15, "Hello\t7\tWorl"},
        {11, "Hello\t7\t"},  // the added zero ends an empty third string
        {10, "Hello\t<absent>\t<absent>"},
        {7, "Hello\t<absent>\t<absent>"},
        {6, "Hello\t<absent>\t<absent>"},
        {3, "He\t<absent>\t<absent>"},
        {1, "\t<absent>\t<absent>"},
        {0, "<absent>\t<absent>\t<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Eight bytes more than the read is told about. They have to keep their 'Z', which shows
        // that nothing is written past the end.
        std::vector<char> buffer(c.size + 8, 'Z');
        // The pointers start out non-null, so the null ones checked below must have been set by
        // the read.
        std::vector<char*> pointers(5, buffer.data());
        ASSERT_TRUE(readRecordInto(f, f.fields.dataStart, std::span(buffer).first(c.size), pointers));
        EXPECT_EQ(recordText(f.fields, pointers), c.text);
        // The list has room for more entries than there are fields; those behind the third field
        // are set to null.
        EXPECT_EQ(pointers[3], nullptr);
        EXPECT_EQ(pointers[4], nullptr);
        EXPECT_EQ(std::string(buffer.end() - 8, buffer.end()), "ZZZZZZZZ");
        // Pointers to fields that were read must lie in the part handed over, not in the bytes
        // behind it.
        for (char* p : pointers) {
            if (p) {
                EXPECT_TRUE(p >= buffer.data() && p < buffer.data() + c.size);
            }
        }
    }
}

TEST(DataFileRecord, BadLengthWordsAreError7)
{
    struct Case {
        const char* what;
        // The blocks follow a header of 6 bytes, four for the two words and two for "A" with its
        // zero, so a block at the data start has address 6.
        Bytes blocks;
        // An address in the header has to be refused by its position, because the bytes there can
        // look like a length: at 3 they are 00 41, which reads as 16640.
        uint32_t address;
    } cases[] = {
        {"zero length word", hex("00 00 41 00"), 6},
        {"free block", freeBlock(3), 6},
        {"payload past the end of the file", hex("05 00 41 00"), 6},
        {"length word cut by the end of the file", hex("05"), 6},
        {"address inside the header", hex("02 00 41 00"), 3},
        {"address past the end of the file", hex("02 00 41 00"), 4000},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = headerOf({"A"}) + c.blocks;
        DataFile f = openBytes(dir.file("L.DB"), bytes);
        Closer closer{f};
        MemoryFreeSpaceMap map;
        // With a map attached, a rewrite that lists the bad block as free before it notices the
        // error would be seen.
        f.freeSpace = &map;
        Record r;
        std::vector<char> buffer(64);
        std::vector<char*> pointers(2);
        const char* values[] = {"new", nullptr};
        EXPECT_EQ(readLengthWord(f, c.address).error(), kIsamFileError);
        EXPECT_EQ(readRecord(f, c.address, r).error(), kIsamFileError);
        EXPECT_EQ(readRecordInto(f, c.address, buffer, pointers).error(), kIsamFileError);
        EXPECT_EQ(rewriteRecord(f, c.address, values).error(), kIsamFileError);
        EXPECT_EQ(isamerrno, kIsamFileError);
        // The refused rewrite has changed neither the file nor the map, so damage does not spread.
        EXPECT_EQ(readFile(dir.file("L.DB")), bytes);
        EXPECT_TRUE(map.entries().empty());
    }
}

TEST(DataFileRecord, PayloadAbove32767IsRefusedAndNothingIsWritten)
{
    TempDir dir;
    std::string path = dir.file("O.DB");
    DataFile f = openBytes(path, headerOf({"A"}) + liveBlock(text(std::string("old\0", 4))));
    Closer closer{f};
    MemoryFreeSpaceMap map;
    f.freeSpace = &map;
    Bytes before = readFile(path);

    // The terminator counts as payload: 32766 characters make 32767 bytes, the largest positive
    // value of the signed length word, and one more character no longer fits.
    std::string fits(32766, 'x'), tooLong(32767, 'x');
    // There is no null entry at the end; one value for each field is enough.
    const char* big[] = {tooLong.c_str()};
    isamerrno = 0;
    EXPECT_EQ(writeRecord(f, big).error(), kIsamFieldTooLong);
    EXPECT_EQ(isamerrno, kIsamFieldTooLong);
    // The old record is at 6 and must survive, since the new value is refused before anything is
    // freed.
    EXPECT_EQ(rewriteRecord(f, 6, big).error(), kIsamFieldTooLong);
    EXPECT_EQ(readFile(path), before);
    // The size is checked before the map is asked for space, so not even a search has taken place.
    EXPECT_EQ(map.operations(), 0);

    const char* largest[] = {fits.c_str()};
    auto a = writeRecord(f, largest);
    ASSERT_TRUE(a);
    // A failed read counts as 0 here and does not match.
    EXPECT_EQ(readLengthWord(f, *a).value_or(0), 32767);
    EXPECT_EQ(scan(f), (std::vector<uint32_t>{6, *a}));
}

TEST(DataFileRecord, ValuesMustCoverTheFieldList)
{
    TempDir dir;
    DataFile two = openBytes(dir.file("V.DB"), headerOf({"A", "B"}));
    Closer c1{two};
    DataFile none = openBytes(dir.file("N.DB"), headerOf({}));
    Closer c2{none};
    // Two ways to give too few values for two fields: a null in the place of the second, and a
    // list that ends after the first.
    const char* missing[] = {"a", nullptr};
    const char* one[] = {"a"};
    const char* empty[] = {nullptr};
    EXPECT_EQ(writeRecord(two, missing).error(), kIsamBadFieldNumber);
    EXPECT_EQ(writeRecord(two, one).error(), kIsamBadFieldNumber);
    // A record with no fields would have a length word of 0, which ends the data.
    EXPECT_EQ(writeRecord(none, empty).error(), kIsamBadFieldNumber);
    // Both files still hold their header alone, so the refusal came before a byte was appended.
    EXPECT_EQ(readFile(dir.file("V.DB")), headerOf({"A", "B"}));
    EXPECT_EQ(readFile(dir.file("N.DB")), headerOf({}));
}

TEST(DataFileScan, StepsOverFreeBlocksAndEndsAtTheEndOfTheData)
{
    Bytes a = liveBlock(hex("61 00")), b = liveBlock(hex("62 00"));
    struct Case {
        const char* what;
        // The sign of the length word tells the blocks apart: positive for a record, negative for
        // a free block, whose size is the value without the sign. A zero word ends the data even
        // when blocks follow it.
        Bytes blocks;
        // With blocks at 6, a record of 4 bytes puts the free block at 10. That one takes 2 + 3
        // bytes, so the next record is at 15. The largest free block gives 6 + 2 + 32768 = 32776.
        std::vector<uint32_t> live;
    } cases[] = {
        {"new file", {}, {}},
        {"live and free blocks", a + freeBlock(3) + b + freeBlock(5), {6, 15}},
        {"every record deleted", freeBlock(3) + freeBlock(5), {}},
        {"zero word at the data start", hex("00 00") + a, {}},
        {"zero word between records", a + hex("00 00") + b, {6}},
        {"zero word after a free block", a + freeBlock(1) + hex("00 00") + b, {6}},
        {"one stray byte at the end", a + hex("01"), {6}},
        {"free block running past the end", a + block(-100, hex("ee")), {6}},
        {"largest free block", block(-32768, Bytes(32768, 0xee)) + a, {32776}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFile f = openBytes(dir.file("S.DB"), headerOf({"A"}) + c.blocks);
        Closer closer{f};
        EXPECT_EQ(scan(f), c.live);

        PhysicalPosition p;
        EXPECT_EQ(physicalFirst(f, p).value_or(0), c.live.empty() ? kIsamAfterLast : kIsamOnRecord);
        if (c.live.empty()) {
            // When no record is found the position keeps address 0, which lies in the header and
            // cannot be a record.
            EXPECT_EQ(p.address, 0u);
        }
        while (p.state == kIsamOnRecord)
            ASSERT_TRUE(physicalNext(f, p));
        // Going on after the end is allowed and gives the same answer again; the position does not
        // start over.
        EXPECT_EQ(physicalNext(f, p).value_or(0), kIsamAfterLast);
        EXPECT_EQ(p.state, kIsamAfterLast);
    }
}

TEST(DataFileScan, NextStillWorksAfterTheCurrentRecordWasFreed)
{
    // x at 6, y at 10, z at 14; x is free and listed.
    TempDir dir;
    Bytes y = liveBlock(hex("79 00")), z = liveBlock(hex("7a 00"));
    for (bool mergesWithFreeBlockInFront : {false, true}) {
        SCOPED_TRACE(mergesWithFreeBlockInFront);
        // In the second round x is already free, so freeing y has a neighbour to merge with. In
        // the first round y becomes a free block by itself.
        Bytes first = mergesWithFreeBlockInFront ? freeBlock(2) : liveBlock(hex("78 00"));
        DataFile f = openBytes(dir.file("N.DB"), headerOf({"A"}) + first + y + z);
        Closer closer{f};
        MemoryFreeSpaceMap map;
        // The map has to agree with the file: the free block at 6 with 2 bytes is listed before
        // the map is attached.
        if (mergesWithFreeBlockInFront)
            map.addFreeBlock(6, 2);
        f.freeSpace = &map;
        // The position stands on y, as if a walk had just reached it.
        PhysicalPosition p{kIsamOnRecord, 10};
        // When the blocks merge, the address 10 comes to lie inside the free block that starts at
        // 6 and is no longer the start of a block in the chain.
        ASSERT_TRUE(freeBlock(f, 10, 2));
        EXPECT_EQ(physicalNext(f, p).value_or(0), kIsamOnRecord);
        // z is still reached, 2 bytes of length word and 2 of payload behind 10, so a caller may
        // delete the current record during a walk and go on.
        EXPECT_EQ(p.address, 14u);
    }
}

TEST(DataFileScan, FailedReadsAreError7NotTheEndOfTheData)
{
    TempDir dir;
    Bytes a = liveBlock(hex("61 00"));
    std::string path = dir.file("E.DB");
    // Free blocks longer than a page of the read cache put each record on a
    // page of its own, so that every step below needs a read of its own.
    DataFile f = openBytes(path, headerOf({"A"}) + freeBlock(9000) + a + freeBlock(9000) + a);
    Closer closer{f};
    struct Case {
        const char* what;
        // A step from a record reads the length word of that record first and then the next word,
        // so skip 1 lets the former through. From the start, skip 1 lets the word of the first
        // free block through.
        FFS::Rule rule;
        bool fromFirst;
    } cases[] = {
        {"first word read fails", {.op = FFS::Op::Read}, true},
        {"seek fails", {.op = FFS::Op::Seek}, true},
        {"short read inside the file", {.op = FFS::Op::Read, .skip = 1, .effect = FFS::Effect::Short}, true},
        {"current word cannot be read", {.op = FFS::Op::Read}, false},
        {"next word cannot be read", {.op = FFS::Op::Read, .skip = 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalPosition p;
        // The position is brought to the first record while reading still works; the fault is
        // added after that.
        if (!c.fromFirst) {
            ASSERT_EQ(physicalFirst(f, p).value_or(0), kIsamOnRecord);
        }
        f.cache.reset();  // nothing read before counts
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        faulty.addRule(c.rule);
        auto r = c.fromFirst ? physicalFirst(f, p) : physicalNext(f, p);
        EXPECT_EQ(r.error(), kIsamFileError);
        // The rule was used, so the error belongs to the read or seek named in the case.
        EXPECT_EQ(faulty.fired(), 1);
    }
}

// Reads through a descriptor that has read (and so cached) the file before
// must agree with the file itself after every write, rewrite, free and
// failed or short write.  Records of up to three pages move, grow and shrink
// across page borders; a second descriptor with nothing read yet reads the
// file as it is.
TEST(DataFileCache, ReadsAgreeWithTheFileAfterEveryChangeAndFailure)
{
    TempDir dir;
    std::string path = dir.file("C.DB");
    DataFile f = openBytes(path, headerOf({"A"}));
    Closer closer{f};
    MemoryFreeSpaceMap map;
    f.freeSpace = &map;
    // The fixed seed gives the same sequence of steps in each run, so a failing step can be
    // repeated.
    std::mt19937 rng(7);
    // What the file should hold: changed below just when an operation reports success, so after a
    // failure the former records are still expected.
    std::vector<std::pair<uint32_t, std::string>> live;  // address, value
    // Gives a number from 0 to n - 1, so n must not be 0; the uses on the live list come after a
    // check that it is not empty.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };

    // Stops after the first step with a failure, because later steps would report the same damage
    // again.
    for (int step = 0; step < 400 && !testing::Test::HasFailure(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // About one value in four can have up to 20000 characters, the others up to 600, so that
        // records also outgrow a page. The letter changes with each step, which makes old bytes
        // visible.
        std::string value(size_t(1 + pick(pick(4) == 0 ? 20000 : 600)), char('a' + step % 26));
        const char* values[] = {value.c_str()};
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        // About one step in five gets a fault. Skipping no write or one makes it hit the first or
        // the second write of an operation, and a short write leaves out 1 to 40 bytes.
        if (pick(5) == 0)
            faulty.addRule({.op = FFS::Op::Write,
                            .skip = pick(2),
                            .effect = pick(2) ? FFS::Effect::Short : FFS::Effect::Fail,
                            .shortBy = size_t(1 + pick(40))});
        // With nothing live there is nothing to rewrite or free, so the step can only add a
        // record.
        int what = live.empty() ? 0 : pick(3);
        if (what == 0) {
            if (auto a = writeRecord(f, values))
                live.emplace_back(*a, value);
        } else if (what == 1) {
            // References into the list, so that the new address and value of a moved record
            // replace the old ones in place.
            auto& [address, old] = live[size_t(pick(int(live.size())))];
            // If the rewrite fails, the entry stays as it is: the old value must still be readable
            // at the old address.
            if (auto a = rewriteRecord(f, address, values)) {
                address = *a;
                old = value;
            }
        } else {
            size_t i = size_t(pick(int(live.size())));
            auto length = readLengthWord(f, live[i].first);
            // The rules of this step concern writes alone, so reading the length has to succeed.
            ASSERT_TRUE(length);
            if (freeBlock(f, live[i].first, uint16_t(*length)))
                live.erase(live.begin() + std::ptrdiff_t(i));
        }
        // The checks below compare without any fault, even when the operation did not use up its
        // rule.
        faulty.clearRules();

        // Opened anew in each step, so nothing it returns comes from pages cached earlier.
        auto fresh = openDataFile(path, io::OpenMode::ReadOnly);
        ASSERT_TRUE(fresh);
        for (const auto& [address, expected] : live) {
            EXPECT_EQ(textOf(f, address), expected);
            EXPECT_EQ(textOf(*fresh, address), expected);
        }
        // The scans must agree too: a wrong length word of a free block could escape the reads of
        // single records.
        EXPECT_EQ(scan(f), scan(*fresh));
        (void)closeDataFile(*fresh);
    }
}

// A data file of `pages` cache pages with one field "A": past its header
// every byte differs from its neighbours and from the byte a page earlier.
Bytes patternedPages(size_t pages, unsigned step)
{
    Bytes bytes = headerOf({"A"});
    // These bytes are read by offset and not as records, so they need no valid blocks. The resize
    // fills the new part with zeros, which stay in place between the end of the header and offset
    // 64.
    bytes.resize(pages * DataFileCache::kPageSize);
    for (size_t i = 64; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * step + i / DataFileCache::kPageSize);
    return bytes;
}

// A walk in storage order holds a bounded number of pages however long the
// file; reads anywhere keep what they read, up to one page per slot.
TEST(DataFileCache, WalkInStorageOrderStaysBoundedRandomReadsAreKept)
{
    using Cache = DataFileCache;
    TempDir dir;
    // More pages than the smallest slot table has slots, so the cache has to grow during the walk.
    const size_t pages = Cache::kMinSlots + 300;
    Bytes bytes = patternedPages(pages, 7);
    DataFile f = openBytes(dir.file("W.DB"), bytes);
    Closer closer{f};

    std::vector<uint8_t> got(1000);
    for (size_t at = 0; at < bytes.size(); at += got.size()) {
        // The last piece may be shorter; asking for exactly what is left lets the count be
        // compared.
        size_t n = std::min(got.size(), bytes.size() - at);
        ASSERT_EQ(readFile(f, at, got.data(), n), int64_t(n)) << at;
        ASSERT_EQ(std::memcmp(got.data(), bytes.data() + at, n), 0) << at;
    }
    ASSERT_TRUE(f.cache);
    EXPECT_EQ(f.cache->slots(), 2 * Cache::kMinSlots);
    // The walk has passed over all pages, yet the pages held stay near the smallest number of
    // slots and do not follow the length of the file.
    EXPECT_LE(f.cache->allocated, Cache::kMinSlots + Cache::kWalkRun + 1);
    EXPECT_TRUE(pageCacheCheck(f));

    // Reads of records at random, many of them crossing into the next page,
    // through a cache of their own: each page comes from the file once.
    auto r = openDataFile(dir.file("W.DB"), io::OpenMode::ReadOnly);
    // A second descriptor has a cache of its own, so what the walk left in the first one does not
    // lower the number of reads counted here.
    ASSERT_TRUE(r);
    std::mt19937 rng(11);
    // The test's own record of which pages were needed, to compare with the reads that reach the
    // file.
    std::vector<bool> touched(pages);
    size_t distinct = 0;
    {
        FFS counting;  // a short read by 0 bytes: every read counted, none changed
        io::ScopedFileSystem scope(counting);
        counting.addRule({.op = FFS::Op::Read, .count = -1, .effect = FFS::Effect::Short, .shortBy = 0});
        for (int i = 0; i < 20000; ++i) {
            // Leaves room for a whole read, so none is shortened by the end of the file.
            size_t at = rng() % (bytes.size() - 3000);
            uint8_t b[3000];
            ASSERT_EQ(readFile(*r, at, b, sizeof b), int64_t(sizeof b));
            ASSERT_EQ(std::memcmp(b, bytes.data() + at, sizeof b), 0) << at;
            // From the page of the first byte to the page of the last, because a read can cross a
            // border.
            for (size_t p = at / Cache::kPageSize; p <= (at + sizeof b - 1) / Cache::kPageSize; ++p)
                if (!touched[p]) {
                    touched[p] = true;
                    ++distinct;
                }
        }
        // Equality works both ways: no page was read twice, and for random reads none was fetched
        // ahead of need.
        EXPECT_EQ(size_t(counting.fired()), distinct);
    }
    EXPECT_EQ(r->cache->allocated, distinct);
    EXPECT_TRUE(pageCacheCheck(*r));
    (void)closeDataFile(*r);
    // Back to the descriptor that did the walk: random reads must now fill up its cache, and the
    // pages that the walk did not keep are read again.
    for (int i = 0; i < 20000; ++i) {
        size_t at = rng() % (bytes.size() - 8);
        uint8_t b[8];
        ASSERT_EQ(readFile(f, at, b, 8), 8);
        ASSERT_EQ(std::memcmp(b, bytes.data() + at, 8), 0) << at;
    }
    // This many reads reach each page of the file, so all pages are held at the end.
    EXPECT_EQ(f.cache->allocated, pages);
    EXPECT_TRUE(pageCacheCheck(f));
    {
        // Every page is held now: reads anywhere, those that cross from one
        // page into the next included, need the file no more.
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        faulty.addRule({.op = FFS::Op::Read, .count = -1});
        for (size_t page = 1; page < pages; ++page) {
            // Eight bytes with four on each side of the page border.
            size_t at = page * Cache::kPageSize - 4;
            uint8_t b[8];
            ASSERT_EQ(readFile(f, at, b, 8), 8) << at;
            ASSERT_EQ(std::memcmp(b, bytes.data() + at, 8), 0) << at;
        }
        // The rule would make any read of the file fail; that it did not fire shows that the cache
        // answered alone.
        EXPECT_EQ(faulty.fired(), 0);
    }

    // A cache made while the file was short gets more slots as it grows,
    // keeping the pages it holds.
    DataFile g = openBytes(dir.file("G.DB"), Bytes(bytes.begin(), bytes.begin() + 64));
    Closer gCloser{g};
    // This read creates the cache while the file has 64 bytes, so it starts with the smallest
    // number of slots.
    ASSERT_EQ(readFile(g, 0, got.data(), 64), 64);
    ASSERT_EQ(g.cache->slots(), Cache::kMinSlots);
    // Written through the same descriptor, behind the 64 bytes already cached in the first page,
    // so that page has to take in the new bytes.
    ASSERT_TRUE(writeFile(g, 64, bytes.data() + 64, bytes.size() - 64));
    for (int i = 0; i < 2000; ++i) {
        size_t at = rng() % (bytes.size() - 8);
        uint8_t b[8];
        ASSERT_EQ(readFile(g, at, b, 8), 8);
        ASSERT_EQ(std::memcmp(b, bytes.data() + at, 8), 0) << at;
    }
    // The table has doubled once, as in the walk, since this file has the same number of pages.
    EXPECT_EQ(g.cache->slots(), 2 * Cache::kMinSlots);
    EXPECT_TRUE(pageCacheCheck(g));
}

// Opening a long file makes no slot table for all its pages: the slots
// double only when a page would take the slot of another one, and that
// page stays held.
TEST(DataFileCache, SlotsGrowWithThePagesReadNotWithTheFile)
{
    using Cache = DataFileCache;
    TempDir dir;
    // Long enough for four times the smallest table, so slots made for the whole file at once
    // would show in the first check.
    const size_t pages = 4 * Cache::kMinSlots;
    Bytes bytes = patternedPages(pages, 5);
    DataFile f = openBytes(dir.file("L.DB"), bytes);
    Closer closer{f};

    FFS counting;  // a short read by 0 bytes: every read counted, none changed
    io::ScopedFileSystem scope(counting);
    counting.addRule({.op = FFS::Op::Read, .count = -1, .effect = FFS::Effect::Short, .shortBy = 0});
    // Reads 16 bytes inside one page, beyond the first 64 bytes of the file, which do not follow
    // the pattern. Each call needs exactly one page.
    auto read = [&](size_t page) {
        uint8_t b[16];
        size_t at = page * Cache::kPageSize + 100;
        ASSERT_EQ(readFile(f, at, b, sizeof b), int64_t(sizeof b)) << page;
        ASSERT_EQ(std::memcmp(b, bytes.data() + at, sizeof b), 0) << page;
    };
    read(0);
    ASSERT_TRUE(f.cache);
    // One page has been read and the table has its smallest size, however long the file is.
    EXPECT_EQ(f.cache->slots(), Cache::kMinSlots);
    // Page 2 * kMinSlots shares slot 0 with page 0 up to 2 * kMinSlots slots.
    read(2 * Cache::kMinSlots);
    // The table doubles until the two pages no longer meet: with 2 * kMinSlots slots both still
    // belong in slot 0, with 4 * kMinSlots the second one moves to slot 2 * kMinSlots.
    EXPECT_EQ(f.cache->slots(), 4 * Cache::kMinSlots);
    read(0);
    read(2 * Cache::kMinSlots);
    // Four reads were made but two reached the file, so page 0 was not dropped when the table
    // grew.
    EXPECT_EQ(counting.fired(), 2);
    EXPECT_EQ(f.cache->allocated, 2u);
    EXPECT_TRUE(pageCacheCheck(f));
}

// A walk in storage order reads the pages after the one it reached in the same
// read; what is written into pages read ahead but not reached yet, or cut off
// the file, is what the walk finds when it gets there.
TEST(DataFileCache, WalkReadsAheadAndSeesWritesIntoWhatItReadAhead)
{
    using Cache = DataFileCache;
    TempDir dir;
    const size_t pages = 4 * Cache::kAheadPages;
    Bytes bytes = patternedPages(pages, 13);
    DataFile f = openBytes(dir.file("R.DB"), bytes);
    Closer closer{f};

    std::vector<uint8_t> page(Cache::kPageSize);
    // Reads the pages from `from` up to but not including `to` and compares them with `bytes`,
    // which therefore has to follow each change of the file. A failed assertion leaves just the
    // lambda, so the loop also looks for failures and later walks then do nothing.
    auto walk = [&](size_t from, size_t to) {
        for (size_t p = from; p < to && !testing::Test::HasFailure(); ++p) {
            // The last page of a file that was cut is shorter, so the read asks just for the bytes
            // that are left.
            size_t at = p * Cache::kPageSize, n = std::min(page.size(), bytes.size() - at);
            ASSERT_EQ(readFile(f, at, page.data(), n), int64_t(n)) << p;
            ASSERT_EQ(std::memcmp(page.data(), bytes.data() + at, n), 0) << p;
        }
    };
    {
        FFS counting;  // a short read by 0 bytes: every read counted, none changed
        io::ScopedFileSystem scope(counting);
        counting.addRule({.op = FFS::Op::Read, .count = -1, .effect = FFS::Effect::Short, .shortBy = 0});
        walk(0, pages);
        // The first kWalkRun pages one by one, then kAheadPages at a time.
        size_t ahead = (pages - Cache::kWalkRun + Cache::kAheadPages - 1) / Cache::kAheadPages;
        // The division above rounds up, because a last group with fewer than kAheadPages pages
        // still takes a read of its own.
        EXPECT_EQ(size_t(counting.fired()), Cache::kWalkRun + ahead);
    }
    EXPECT_TRUE(pageCacheCheck(f));

    // Again from the start: a write lands in pages read ahead, not reached.
    f.cache.reset();
    // Goes two pages beyond the run that starts the reading ahead, so pages have been fetched that
    // the walk has not reached.
    walk(0, Cache::kWalkRun + 2);
    // Checked first because the offset below is computed from this page number, which would be
    // meaningless if nothing had been read ahead.
    ASSERT_NE(f.cache->aheadFirst, Cache::kNone);
    // Five pages behind the first page not reached and 100 bytes into it, so the write does not
    // begin at a page border.
    size_t into = size_t(f.cache->aheadFirst + 5) * Cache::kPageSize + 100;
    std::vector<uint8_t> changed(3000, 0x5A);
    ASSERT_TRUE(writeFile(f, into, changed.data(), changed.size()));
    // The same change is made to the expected bytes; a cache that kept what it had read ahead
    // would then fail the comparison.
    std::copy(changed.begin(), changed.end(), bytes.begin() + std::ptrdiff_t(into));
    EXPECT_TRUE(pageCacheCheck(f));
    // Continues where the walk stopped, so that it reaches the changed pages as a walk and not as
    // a new random read.
    walk(Cache::kWalkRun + 2, 2 * Cache::kAheadPages);

    // A truncation inside what was read ahead.
    size_t cut = (2 * Cache::kAheadPages + 3) * Cache::kPageSize + 77;
    ASSERT_TRUE(truncateFile(f, cut));
    // The expected bytes are cut at the same place, which leaves 77 bytes in the last page.
    bytes.resize(cut);
    EXPECT_TRUE(pageCacheCheck(f));
    // The number of pages is rounded up so that the last one, with its 77 bytes, is read as well.
    walk(2 * Cache::kAheadPages, (cut + Cache::kPageSize - 1) / Cache::kPageSize);
    // Reading at the very end gives 0 bytes and no error, and nothing of the part that was cut
    // off.
    EXPECT_EQ(readFile(f, cut, page.data(), 10), 0);
}
