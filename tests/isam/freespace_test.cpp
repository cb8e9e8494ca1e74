// The free-space map: its keys and their order, and how the data file takes
// space from it, gives space back, merges neighbours and rewrites records.
#include "datafile_support.h"

#include "isam/datafile.h"
#include "isam/freespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kinfold;
using namespace kinfold::isam;
using namespace kinfold::test;
using FFS = io::FaultyFileSystem;

namespace {

using Blocks = std::vector<std::pair<uint32_t, uint16_t>>;  // (address, size)

// The free blocks a map lists, by address; checks that every block has both
// of its entries.
Blocks listed(const MemoryFreeSpaceMap& map)
{
    Blocks byAddress, bySize;
    for (const auto& e : map.entries()) {
        if (e.key.size() == kAddressKeyLength && e.key[0] == kAddressEntryTag) {
            uint32_t a = (uint32_t(e.key[1]) << 24) | (uint32_t(e.key[2]) << 16) | (uint32_t(e.key[3]) << 8) |
                         e.key[4];
            byAddress.emplace_back(a, uint16_t(e.pointer));
        } else if (e.key.size() == kSizeKeyLength && e.key[0] == kSizeEntryTag) {
            bySize.emplace_back(uint32_t(e.pointer), uint16_t((e.key[1] << 8) | e.key[2]));
        }
    }
    std::ranges::sort(byAddress);
    std::ranges::sort(bySize);
    EXPECT_EQ(byAddress, bySize) << "size and address entries disagree";
    return byAddress;
}

MemoryFreeSpaceMap mapOf(const Blocks& blocks)
{
    MemoryFreeSpaceMap map;
    for (auto [a, s] : blocks)
        map.addFreeBlock(a, s);
    return map;
}

// Live records in storage order.
std::vector<uint32_t> scan(const DataFile& f)
{
    std::vector<uint32_t> out;
    PhysicalPosition p;
    while (physicalNext(f, p).value_or(kIsamAfterLast) == kIsamOnRecord)
        out.push_back(p.address);
    return out;
}

// A live record of a one-string-field file whose payload is `size` bytes.
Bytes liveOfSize(size_t size, char fill = 'y')
{
    return liveBlock(text(std::string(size - 1, fill)) + Bytes{0});
}

template <size_t N>
Bytes bytesOf(const std::array<uint8_t, N>& key)
{
    return Bytes(key.begin(), key.end());
}

int16_t wordAt(const Bytes& file, uint32_t address)
{
    return int16_t(file[address] | (file[address + 1] << 8));
}

}  // namespace

TEST(FreeSpaceKeys, EntriesHaveTheseBytes)
{
    EXPECT_EQ(bytesOf(sizeKey(0x012c)), hex("ff 01 2c"));
    EXPECT_EQ(bytesOf(addressKey(0x01020304)), hex("fe 01 02 03 04"));
}

TEST(FreeSpaceKeys, OrderIsThatOfTheByteReversedValues)
{
    // Each list is in map order: the stored bytes read back little-endian and
    // signed, so the low byte of the number weighs most and 0x80 in it is
    // negative.
    std::vector<uint16_t> sizes = {0x0080, 0x00ff, 0x0100, 0x0001, 0x000a, 0x012c, 0x007f};
    std::vector<uint32_t> addresses = {0x00000080, 0x000000ff, 0x01000000, 0x00000001,
                                       0x00000106, 0x00000010, 0x0000007f};
    std::vector<std::pair<uint16_t, int32_t>> equalKeys = {{10, -1}, {10, 5}, {10, 100}};

    MemoryFreeSpaceMap map;
    // Insert in reverse so the order comes from the comparison.
    for (size_t i = sizes.size(); i-- > 0;)
        ASSERT_TRUE(map.insert(sizeKey(sizes[i]), 1000 + int(i), true));
    for (size_t i = addresses.size(); i-- > 0;)
        ASSERT_TRUE(map.insert(addressKey(addresses[i]), 1, false));
    for (size_t i = equalKeys.size(); i-- > 0;)
        ASSERT_TRUE(map.insert(sizeKey(equalKeys[i].first), equalKeys[i].second, true));
    ASSERT_TRUE(map.insert(hex("01 41"), 7, true));  // an index key orders before both groups

    std::vector<MemoryFreeSpaceMap::Entry> expected;
    expected.push_back({hex("01 41"), 7});
    for (uint32_t a : addresses)
        expected.push_back({bytesOf(addressKey(a)), 1});
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == 0x000a) {
            for (auto [s, p] : equalKeys)
                expected.push_back({bytesOf(sizeKey(s)), p});
        }
        expected.push_back({bytesOf(sizeKey(sizes[i])), 1000 + int(i)});
    }
    // Size 10 with pointer 1004 follows the three pointers below it.
    EXPECT_EQ(map.entries(), expected);

    // The compare routine's rule on its own: 0x0080 (read as 0x8000) is the
    // smallest size, 0x007f (0x7f00) the largest.
    EXPECT_EQ(compareFreeSpaceKeys(sizeKey(0x0080), sizeKey(0x007f)), -1);
    EXPECT_EQ(compareFreeSpaceKeys(addressKey(0x00000080), addressKey(0x7f000000)), -1);
    EXPECT_EQ(compareFreeSpaceKeys(addressKey(0x0000007f), addressKey(0x7f000000)), 1);
    EXPECT_EQ(compareFreeSpaceKeys(sizeKey(300), sizeKey(300)), 0);
    // A damaged short key is read as if padded with zeros, never past its end.
    EXPECT_EQ(compareFreeSpaceKeys(hex("fe 05"), addressKey(0x05000000)), 0);
}

TEST(FreeSpaceKeys, MapCursorReportsBothEnds)
{
    MemoryFreeSpaceMap map = mapOf({{0x10, 4}, {0x20, 6}});
    MapEntry e;
    EXPECT_EQ(map.seek(addressKey(0x30), e), kMapOnEntry);  // lands on the first size entry
    EXPECT_TRUE(e.isSizeEntry());
    EXPECT_EQ(map.prev(e), kMapOnEntry);
    EXPECT_TRUE(e.isAddressEntry());
    EXPECT_EQ(e.keyAddress(), 0x20u);
    EXPECT_EQ(map.seek(hex("ff 7f 7f"), e), kIsamAfterLast);
    EXPECT_EQ(map.prev(e), kMapOnEntry);  // from after the last entry to the last
    EXPECT_EQ(e.keySize(), 6);
    EXPECT_EQ(map.seek(hex("00"), e), kMapOnEntry);
    EXPECT_EQ(map.prev(e), kIsamBeforeFirst);
    EXPECT_FALSE(map.insert(addressKey(0x10), 9, false));  // address entries are unique
    MemoryFreeSpaceMap empty;
    EXPECT_NE(empty.last(e), kMapOnEntry);
}

// ---- Allocation ----------------------------------------------------------------

TEST(FreeSpaceAllocation, TakesTheLastSizeEntryWholeOrSplitsIt)
{
    // One string field: data start 6, minimum record space 3.  A free block of
    // 10 bytes at 6, listed; the file ends at 18.
    struct Case {
        const char* what;
        size_t total;  // T
        uint32_t address;
        Bytes after;  // the file from the data start
        Blocks listed;
    } cases[] = {
        {"too small: append", 11, 18, freeBlock(10) + hex("0b 00 61 61 61 61 61 61 61 61 61 61 00"), {{6, 10}}},
        {"exact fit", 10, 6, hex("0a 00 61 61 61 61 61 61 61 61 61 00"), {}},
        {"fewer than T + 3 bytes: whole block, 2 bytes slack", 8, 6, hex("0a 00 61 61 61 61 61 61 61 00 ee ee"),
         {}},
        {"split leaves a 1-byte block", 7, 6, hex("07 00 61 61 61 61 61 61 00 ff ff ee"), {{15, 1}}},
        {"split leaves a larger block", 2, 6, hex("02 00 61 00 fa ff ee ee ee ee ee ee"), {{10, 6}}},
    };
    TempDir dir;
    std::string path = dir.file("A.DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFile f = openBytes(path, headerOf({"A"}) + freeBlock(10));
        Closer closer{f};
        MemoryFreeSpaceMap map = mapOf({{6, 10}});
        f.freeSpace = &map;
        std::string value(c.total - 1, 'a');
        const char* values[] = {value.c_str()};
        // Every write after the first fails: the record (and a remainder's
        // length word) must go out in one.
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        faulty.addRule({.op = FFS::Op::Write, .skip = 1, .count = -1});
        auto a = writeRecord(f, values);
        ASSERT_TRUE(a) << "isamerrno " << isamerrno;
        EXPECT_EQ(*a, c.address);
        Bytes file = readFile(path);
        EXPECT_EQ(Bytes(file.begin() + 6, file.end()), c.after);
        EXPECT_EQ(listed(map), c.listed);
    }
}

TEST(FreeSpaceAllocation, OnlyTheLastSizeEntryInMapOrderIsConsidered)
{
    // Free blocks of 10 bytes at 6 and of S bytes at 18; a record of 20 bytes.
    struct Case {
        const char* what;
        uint16_t secondSize;
        uint32_t address;
    } cases[] = {
        // 300 is 0x012c, read as 0x2c01: greater than 10 (0x0a00), so last.
        {"larger block is last", 300, 18},
        // 128 is 0x0080, read as 0x8000 (negative): 10 is last and too small,
        // so the record goes to the end although 128 bytes would hold it.
        {"larger block is not last", 128, 18 + 130},
    };
    TempDir dir;
    std::string path = dir.file("L.DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFile f = openBytes(path, headerOf({"A"}) + freeBlock(10) + freeBlock(c.secondSize));
        Closer closer{f};
        MemoryFreeSpaceMap map = mapOf({{6, 10}, {18, c.secondSize}});
        f.freeSpace = &map;
        std::string value(19, 'a');
        const char* values[] = {value.c_str()};
        EXPECT_EQ(writeRecord(f, values).value_or(0), c.address);
        EXPECT_EQ(map.operations(), c.address == 18 ? 3 : 1);  // one look at the last entry
    }
}

TEST(FreeSpaceAllocation, AppendsWhenTheLastEntryIsNotASizeEntryOrThereIsNoMap)
{
    TempDir dir;
    std::string path = dir.file("N.DB");
    for (bool withMap : {false, true}) {
        SCOPED_TRACE(withMap);
        DataFile f = openBytes(path, headerOf({"A"}) + freeBlock(10));
        Closer closer{f};
        MemoryFreeSpaceMap map;
        ASSERT_TRUE(map.insert(hex("01 41 00"), 6, true));  // an index key only
        f.freeSpace = withMap ? &map : nullptr;
        const char* values[] = {"a"};
        EXPECT_EQ(writeRecord(f, values).value_or(0), 18u);
    }
}

TEST(FreeSpaceAllocation, AnEntryThatDisagreesWithTheFileIsNotUsed)
{
    // The map lists 10 free bytes at 6, but a live record is there.
    TempDir dir;
    std::string path = dir.file("S.DB");
    Bytes bytes = headerOf({"A"}) + liveOfSize(10);
    DataFile f = openBytes(path, bytes);
    Closer closer{f};
    MemoryFreeSpaceMap map = mapOf({{6, 10}});
    f.freeSpace = &map;
    const char* values[] = {"a"};
    EXPECT_EQ(writeRecord(f, values).error(), kIsamCbtError);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(listed(map), (Blocks{{6, 10}}));
}

TEST(FreeSpaceAllocation, FailedWriteLeavesFileAndMapAsTheyWere)
{
    struct Case {
        const char* what;
        Blocks listed;
        FFS::Rule rule;
    } cases[] = {
        {"append, write fails", {}, {.op = FFS::Op::Write}},
        {"append, short write", {}, {.op = FFS::Op::Write, .effect = FFS::Effect::Short}},
        {"whole block, short write", {{6, 10}}, {.op = FFS::Op::Write, .effect = FFS::Effect::Short}},
        {"split, write fails", {{6, 30}}, {.op = FFS::Op::Write}},
        {"split, short write", {{6, 30}}, {.op = FFS::Op::Write, .effect = FFS::Effect::Short, .shortBy = 3}},
    };
    TempDir dir;
    std::string path = dir.file("W.DB");
    for (int failMapAt : {-1, 0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", map fails at " << failMapAt);
            uint16_t size = c.listed.empty() ? 30 : c.listed[0].second;
            Bytes bytes = headerOf({"A"}) + freeBlock(size) + liveOfSize(3);
            DataFile f = openBytes(path, bytes);
            Closer closer{f};
            MemoryFreeSpaceMap map = mapOf(c.listed);
            map.failOperation(failMapAt);
            f.freeSpace = &map;
            std::string value(7, 'a');
            const char* values[] = {value.c_str()};
            FFS faulty;
            io::ScopedFileSystem scope(faulty);
            faulty.addRule(c.rule);
            auto a = writeRecord(f, values);
            ASSERT_FALSE(a);
            EXPECT_TRUE(a.error() == kIsamFileError || a.error() == kIsamCbtError);
            EXPECT_EQ(listed(map), c.listed);
            Bytes now = readFile(path);
            ASSERT_EQ(now.size(), bytes.size());
            // A failed write may leave bytes in the free block's payload; its
            // length word and everything else are as before.
            EXPECT_EQ(wordAt(now, 6), -int(size));
            EXPECT_TRUE(std::equal(now.begin() + 6 + 2 + size, now.end(), bytes.begin() + 6 + 2 + size));
            EXPECT_EQ(scan(f), std::vector<uint32_t>{6u + 2 + size});
        }
    }
}

// ---- Freeing and merging ---------------------------------------------------------

// The file for merge tests: a filler record at 6, then blocks X, Y, Z back to
// back from 16 (0x10).  Y is the live record being freed; X and Z are free and
// listed, or live.
struct MergeLayout {
    uint16_t sx, sy, sz;
    bool xFree, zFree;

    uint32_t x() const { return 16; }
    uint32_t y() const { return x() + sx + 2; }
    uint32_t z() const { return y() + sy + 2; }
    Bytes bytes() const
    {
        return headerOf({"A"}) + liveOfSize(8, 'f') + (xFree ? freeBlock(sx) : liveOfSize(sx, 'x')) +
               liveOfSize(sy) + (zFree ? freeBlock(sz) : liveOfSize(sz, 'z'));
    }
    Blocks listedBefore() const
    {
        Blocks b;
        if (xFree)
            b.emplace_back(x(), sx);
        if (zFree)
            b.emplace_back(z(), sz);
        return b;
    }
};

TEST(FreeSpaceFreeing, MergesWithNeighboursThatTouchUpTo32767Bytes)
{
    // X, Y and Z sit at addresses whose low bytes rise (0x10, 0x20, 0x30 for
    // the large blocks), so their map order is their file order and the
    // neighbours found in the map are the ones in the file.
    struct Case {
        const char* what;
        MergeLayout layout;
        Blocks after;  // listed free blocks
    } cases[] = {
        {"no free neighbour", {4, 4, 4, false, false}, {{22, 4}}},
        {"free block in front", {4, 4, 4, true, false}, {{16, 10}}},
        {"free block behind", {4, 4, 4, false, true}, {{22, 10}}},
        {"free blocks on both sides", {4, 4, 4, true, true}, {{16, 16}}},
        {"all three make exactly 32767", {15886, 15886, 991, true, true}, {{16, 32767}}},
        {"all three would pass 32767: front only", {15886, 15886, 992, true, true}, {{16, 31774}, {31792, 992}}},
        {"front would pass 32767: behind only", {16398, 16398, 100, true, true}, {{16, 16398}, {16416, 16500}}},
        {"both would pass 32767: none", {16398, 16398, 16398, true, true},
         {{16, 16398}, {16416, 16398}, {32816, 16398}}},
    };
    TempDir dir;
    std::string path = dir.file("M.DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MergeLayout& l = c.layout;
        DataFile f = openBytes(path, l.bytes());
        Closer closer{f};
        MemoryFreeSpaceMap map = mapOf(l.listedBefore());
        f.freeSpace = &map;
        ASSERT_TRUE(freeBlock(f, l.y(), l.sy)) << "isamerrno " << isamerrno;
        EXPECT_EQ(listed(map), c.after);
        // Every listed block carries its size in the file, and the scan steps
        // over all of them.
        Bytes file = readFile(path);
        for (auto [a, s] : c.after)
            EXPECT_EQ(wordAt(file, a), -int(s)) << "block at " << a;
        std::vector<uint32_t> live = {6};
        if (!l.xFree)
            live.push_back(l.x());
        if (!l.zFree)
            live.push_back(l.z());
        EXPECT_EQ(scan(f), live);
    }
}

TEST(FreeSpaceFreeing, NeighboursComeFromMapOrderNotFileOrder)
{
    // X (free, listed) at 0x10 is right in front of Y at 0x108, but in map
    // order Y (read as 0x08010000) comes before X (0x10000000): X is found as
    // the candidate behind Y, does not touch it from there, and nothing merges.
    TempDir dir;
    MergeLayout l{246, 4, 4, true, false};
    ASSERT_EQ(l.y(), 0x108u);
    DataFile f = openBytes(dir.file("O.DB"), l.bytes());
    Closer closer{f};
    MemoryFreeSpaceMap map = mapOf(l.listedBefore());
    f.freeSpace = &map;
    ASSERT_TRUE(freeBlock(f, l.y(), l.sy));
    EXPECT_EQ(listed(map), (Blocks{{16, 246}, {0x108, 4}}));
}

TEST(FreeSpaceFreeing, FailureChangesNeitherMapNorFile)
{
    TempDir dir;
    std::string path = dir.file("F.DB");
    const MergeLayout layouts[] = {
        {4, 4, 4, false, false},
        {4, 4, 4, true, false},
        {4, 4, 4, false, true},
        {4, 4, 4, true, true},
    };
    for (const MergeLayout& l : layouts) {
        // Fail each map operation in turn until freeing gets through.
        for (int n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << "x free " << l.xFree << ", z free " << l.zFree << ", op " << n);
            ASSERT_LT(n, 20);
            Bytes bytes = l.bytes();
            DataFile f = openBytes(path, bytes);
            Closer closer{f};
            MemoryFreeSpaceMap map = mapOf(l.listedBefore());
            auto before = map.entries();
            map.failOperation(n);
            f.freeSpace = &map;
            if (freeBlock(f, l.y(), l.sy))
                break;
            EXPECT_EQ(isamerrno, kIsamCbtError);
            EXPECT_EQ(map.entries(), before);
            EXPECT_EQ(readFile(path), bytes);
        }
        // And a failing write of the length word.
        SCOPED_TRACE("word write fails");
        Bytes bytes = l.bytes();
        DataFile f = openBytes(path, bytes);
        Closer closer{f};
        MemoryFreeSpaceMap map = mapOf(l.listedBefore());
        auto before = map.entries();
        f.freeSpace = &map;
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        faulty.addRule({.op = FFS::Op::Write});
        EXPECT_EQ(freeBlock(f, l.y(), l.sy).error(), kIsamFileError);
        EXPECT_EQ(map.entries(), before);
        EXPECT_EQ(readFile(path), bytes);
    }
}

TEST(FreeSpaceFreeing, RefusedWithoutAMapAndForABlockAlreadyFree)
{
    TempDir dir;
    std::string path = dir.file("R.DB");
    MergeLayout l{4, 4, 4, false, false};
    Bytes bytes = l.bytes();
    DataFile f = openBytes(path, bytes);
    Closer closer{f};
    EXPECT_EQ(freeBlock(f, l.y(), l.sy).error(), kIsamCbtError);
    EXPECT_EQ(readFile(path), bytes);

    MemoryFreeSpaceMap map;
    f.freeSpace = &map;
    ASSERT_TRUE(freeBlock(f, l.y(), l.sy));
    bytes = readFile(path);
    auto entries = map.entries();
    EXPECT_EQ(freeBlock(f, l.y(), l.sy).error(), kIsamCbtError);
    EXPECT_EQ(map.entries(), entries);
    EXPECT_EQ(readFile(path), bytes);
}

// ---- Rewriting ---------------------------------------------------------------------

TEST(FreeSpaceRewrite, InPlaceWithSlackOrAFreedTailOrMoved)
{
    // "ABCDEFGHIJ" (11 bytes) at 6, then a live record "z" at 19, or a free
    // block of 4 bytes there.
    struct Case {
        const char* what;
        bool withMap;
        bool freeBehind;
        const char* value;
        uint32_t address;
        Bytes after;  // the file from the data start
        Blocks listed;
    } cases[] = {
        {"same length", true, false, "abcdefghij", 6, hex("0b 00 61 62 63 64 65 66 67 68 69 6a 00  02 00 7a 00"),
         {}},
        {"1 byte shorter keeps the length word", true, false, "abcdefghi", 6,
         hex("0b 00 61 62 63 64 65 66 67 68 69 00 00  02 00 7a 00"), {}},
        {"2 bytes shorter keeps the length word", true, false, "abcdefgh", 6,
         hex("0b 00 61 62 63 64 65 66 67 68 00 4a 00  02 00 7a 00"), {}},
        {"3 bytes shorter frees a 1-byte block", true, false, "abcdefg", 6,
         hex("08 00 61 62 63 64 65 66 67 00 ff ff 00  02 00 7a 00"), {{16, 1}}},
        {"3 bytes shorter with no map keeps the tail as slack", false, false, "abcdefg", 6,
         hex("0b 00 61 62 63 64 65 66 67 00 49 4a 00  02 00 7a 00"), {}},
        {"freed tail merges with the free block behind", true, true, "abcdefg", 6,
         hex("08 00 61 62 63 64 65 66 67 00 f9 ff 00  fc ff ee ee ee ee"), {{16, 7}}},
        {"longer moves to the end and frees the old block", true, false, "abcdefghijk", 23,
         hex("f5 ff 41 42 43 44 45 46 47 48 49 4a 00  02 00 7a 00  0c 00 61 62 63 64 65 66 67 68 69 6a 6b 00"),
         {{6, 11}}},
    };
    TempDir dir;
    std::string path = dir.file("W.DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes behind = c.freeBehind ? freeBlock(4) : liveBlock(hex("7a 00"));
        DataFile f = openBytes(path, headerOf({"A"}) + liveBlock(text(std::string("ABCDEFGHIJ\0", 11))) + behind);
        Closer closer{f};
        MemoryFreeSpaceMap map = mapOf(c.freeBehind ? Blocks{{19, 4}} : Blocks{});
        f.freeSpace = c.withMap ? &map : nullptr;
        const char* values[] = {c.value};
        // In place, the record and a freed tail's length word go out in one
        // write; a moved record takes one more for its old block.
        FFS faulty;
        io::ScopedFileSystem scope(faulty);
        faulty.addRule({.op = FFS::Op::Write, .skip = c.address == 6 ? 1 : 2, .count = -1});
        auto a = rewriteRecord(f, 6, values);
        ASSERT_TRUE(a) << "isamerrno " << isamerrno;
        EXPECT_EQ(*a, c.address);
        Bytes file = readFile(path);
        EXPECT_EQ(Bytes(file.begin() + 6, file.end()), c.after);
        EXPECT_EQ(listed(map), c.listed);
    }
}

TEST(FreeSpaceRewrite, FailureLeavesTheOldRecordInPlace)
{
    TempDir dir;
    std::string path = dir.file("G.DB");
    Bytes bytes = headerOf({"A"}) + liveBlock(text(std::string("ABCDEFGHIJ\0", 11))) + liveBlock(hex("7a 00"));

    // Growing with no map cannot free the old block: refused before writing.
    {
        DataFile f = openBytes(path, bytes);
        Closer closer{f};
        const char* longer[] = {"abcdefghijk"};
        EXPECT_EQ(rewriteRecord(f, 6, longer).error(), kIsamCbtError);
        EXPECT_EQ(readFile(path), bytes);
    }
    // Growing, shrinking with a freed tail: each map operation fails in turn.
    for (const char* value : {"abcdefghijk", "abcd"}) {
        for (int n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << value << ", map op " << n);
            ASSERT_LT(n, 20);
            DataFile f = openBytes(path, bytes);
            Closer closer{f};
            MemoryFreeSpaceMap map;
            map.failOperation(n);
            f.freeSpace = &map;
            const char* values[] = {value};
            if (rewriteRecord(f, 6, values))
                break;
            EXPECT_EQ(isamerrno, kIsamCbtError);
            EXPECT_TRUE(map.entries().empty());
            EXPECT_EQ(readFile(path), bytes);
        }
    }
    // Shrinking with a freed tail when the record write fails.
    DataFile f = openBytes(path, bytes);
    Closer closer{f};
    MemoryFreeSpaceMap map;
    f.freeSpace = &map;
    FFS faulty;
    io::ScopedFileSystem scope(faulty);
    faulty.addRule({.op = FFS::Op::Write});
    const char* shorter[] = {"abcd"};
    EXPECT_EQ(rewriteRecord(f, 6, shorter).error(), kIsamFileError);
    EXPECT_TRUE(map.entries().empty());
    EXPECT_EQ(readFile(path), bytes);
}

// ---- Random operations against a model -----------------------------------------------

TEST(FreeSpaceRandom, RecordsAndFreeBlocksStayConsistentWithAModel)
{
    // Adds, rewrites (longer, shorter, equal) and frees records at random and
    // after every step compares the file with a model of the live records,
    // and the free blocks of the block chain with the blocks the map lists.
    // Once with every write a writeAt, once with runs of appends going into a
    // mapped window of the file's end (the file then goes on behind the data
    // with reserved space, zeros until a flush or close cuts it off).
    const unsigned seed = 20240611;
    std::printf("seed %u\n", seed);
    for (bool mapping : {false, true}) {
        SCOPED_TRACE(mapping ? "appends mapped" : "every write a writeAt");
        FFS plain;  // maps nothing
        std::optional<io::ScopedFileSystem> scope;
        if (!mapping)
            scope.emplace(plain);
        bool sawReserved = false;
        std::mt19937 rng(seed);
        TempDir dir;
        std::string path = dir.file("R.DB");
        DataFile f = openBytes(path, headerOf({"Text", "N,L"}));
        Closer closer{f};
        MemoryFreeSpaceMap map;
        f.freeSpace = &map;
        std::map<uint32_t, std::pair<std::string, int32_t>> model;

        auto randomText = [&] {
            // Mostly short values, now and then a long one.
            size_t length = rng() % 10 == 0 ? 200 + rng() % 3000 : rng() % 40;
            return std::string(length, char('a' + rng() % 26));
        };
        auto pick = [&] {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            return it->first;
        };
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
            unsigned roll = rng() % 10;
            int op = roll < 5 ? 0 : roll < 8 ? 1 : 2;  // add, rewrite, free
            if (model.empty())
                op = 0;
            std::string value = randomText();
            auto number = int32_t(rng());
            const char* values[] = {value.c_str(), reinterpret_cast<const char*>(&number)};
            if (op == 0) {
                auto a = writeRecord(f, values);
                ASSERT_TRUE(a) << "isamerrno " << isamerrno;
                ASSERT_FALSE(model.contains(*a));
                model[*a] = {value, number};
            } else if (op == 1) {
                uint32_t old = pick();
                auto a = rewriteRecord(f, old, values);
                ASSERT_TRUE(a) << "isamerrno " << isamerrno;
                model.erase(old);
                ASSERT_FALSE(model.contains(*a));
                model[*a] = {value, number};
            } else {
                uint32_t old = pick();
                auto length = readLengthWord(f, old);
                ASSERT_TRUE(length);
                ASSERT_TRUE(freeBlock(f, old, uint16_t(*length))) << "isamerrno " << isamerrno;
                model.erase(old);
            }

            // The chain of blocks covers the file exactly; its free blocks are
            // the listed ones.
            // With space reserved behind the data, the file is read up to the
            // data's end, and now and then whole: the space holds zeros only.
            Bytes file;
            if (f.tail.reservedEnd == 0 || step % 50 == 0) {
                file = readFile(path);
            } else {
                file.resize(size_t(f.length));
                std::ifstream in(path, std::ios::binary);
                in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
                ASSERT_EQ(in.gcount(), std::streamsize(file.size()));
            }
            size_t dataEnd = f.tail.reservedEnd != 0 ? size_t(f.length) : file.size();
            ASSERT_LE(dataEnd, file.size());
            ASSERT_TRUE(std::all_of(file.begin() + std::ptrdiff_t(dataEnd), file.end(), [](uint8_t b) {
                return b == 0;
            })) << "reserved space behind the data holds bytes";
            sawReserved = sawReserved || f.tail.reservedEnd != 0;
            file.resize(dataEnd);
            Blocks chainFree;
            std::vector<uint32_t> chainLive;
            size_t at = f.fields.dataStart;
            while (at + 2 <= file.size()) {
                int16_t w = wordAt(file, uint32_t(at));
                ASSERT_NE(w, 0) << "at " << at;
                if (w < 0)
                    chainFree.emplace_back(uint32_t(at), uint16_t(-int(w)));
                else
                    chainLive.push_back(uint32_t(at));
                at += size_t(w < 0 ? -int(w) : w) + 2;
            }
            ASSERT_EQ(at, file.size());
            ASSERT_EQ(chainFree, listed(map));

            std::vector<uint32_t> expected;
            for (const auto& [a, r] : model)
                expected.push_back(a);
            ASSERT_EQ(chainLive, expected);
            ASSERT_EQ(scan(f), expected);
            for (const auto& [a, r] : model) {
                Record rec;
                ASSERT_TRUE(readRecord(f, a, rec));
                ASSERT_NE(rec.fields[1], nullptr);
                ASSERT_EQ(std::string(rec.fields[0]), r.first) << "record at " << a;
                int32_t n;
                std::memcpy(&n, rec.fields[1], 4);
                ASSERT_EQ(n, r.second) << "record at " << a;
            }
        }
        EXPECT_EQ(sawReserved, mapping);
        // Closing cuts the reserved space off: the file ends at its data.
        auto dataEnd = uint64_t(f.length);
        ASSERT_TRUE(closeDataFile(f));
        EXPECT_EQ(readFile(path).size(), dataEnd);
    }
}
