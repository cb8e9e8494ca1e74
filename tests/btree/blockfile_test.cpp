// The block file and its buffer pool: recency order, pins, deferred writes,
// and every failure status, with faults injected through the file seam.
#include "btree/blockfile.h"
#include "btree/fileio.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kinfold::btree;
using kinfold::io::FaultyFileSystem;
using kinfold::io::ScopedFileSystem;
using Op = FaultyFileSystem::Op;
using Effect = FaultyFileSystem::Effect;

namespace {

constexpr uint16_t kPoolBlock = 64;  // bytes per buffer
constexpr uint16_t kB = 32;          // block size of the test file: smaller than a buffer
constexpr int kBlocks = 8;

// An index-like file of `blocks` blocks of `b` bytes: every byte of block n
// is n + 1, except the first two bytes of the file, which hold b.
std::vector<uint8_t> fileImage(uint16_t b, int blocks)
{
    std::vector<uint8_t> img(size_t(b) * blocks);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t(i / b + 1);
    if (img.size() >= 2) {
        img[0] = uint8_t(b);
        img[1] = uint8_t(b >> 8);
    }
    return img;
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BlockFileTest : public ::testing::Test {
public:
    void SetUp() override
    {
        path = dir / "T.IDX";
        writeFile(path, fileImage(kB, kBlocks));
    }

    void TearDown() override
    {
        blksetallocationlimit(-1);
        blkclose(bf);  // harmless when already closed
        blkpoolfree(pool);
    }

    void open(int buffers)
    {
        pool = blkpoolcreate(kPoolBlock, buffers);
        ASSERT_NE(pool, nullptr);
        bf = blkopen(path, pool);
        ASSERT_NE(bf, nullptr) << "status " << blkstatus;
    }

    // Block held by each buffer from the least to the most recently used
    // end; -1 for a free buffer.
    std::vector<long> order() const
    {
        std::vector<long> out;
        for (const auto& s : blkpoolstate(pool))
            out.push_back(s.file < 0 ? -1 : long(s.block));
        return out;
    }

    BlkBufferState stateOf(uint32_t block) const
    {
        for (const auto& s : blkpoolstate(pool))
            if (s.file >= 0 && s.block == block)
                return s;
        ADD_FAILURE() << "block " << block << " not in the pool";
        return {};
    }

    bool cached(uint32_t block) const
    {
        for (const auto& s : blkpoolstate(pool))
            if (s.file >= 0 && s.block == block)
                return true;
        return false;
    }

    // Gets block n and releases it: unchanged, or with its last byte set to
    // `mark` and left dirty.
    void touch(uint32_t n, int mark = -1)
    {
        uint8_t* d = blkget(bf, n);
        ASSERT_NE(d, nullptr) << "block " << n << " status " << blkstatus;
        if (mark < 0) {
            ASSERT_EQ(blkunpin(bf, d), 1);
        } else {
            d[kB - 1] = uint8_t(mark);
            ASSERT_EQ(blkrelease(bf, d, false), 1);
        }
    }

    // Last byte of block n as it is in the file.
    uint8_t onDisk(uint32_t n) const { return readFile(path).at(size_t(n) * kB + kB - 1); }

    kinfold::test::TempDir dir;
    std::string path;
    BufPool* pool = nullptr;
    BlockFile* bf = nullptr;
};

TEST_F(BlockFileTest, RecencyListMovesUsedBuffersToTheMostRecentEnd)
{
    open(3);
    EXPECT_EQ(order(), (std::vector<long>{-1, -1, -1}));
    touch(1);
    touch(2);
    touch(3);
    EXPECT_EQ(order(), (std::vector<long>{1, 2, 3}));
    touch(1);  // found by lookup: moves to the most recent end
    EXPECT_EQ(order(), (std::vector<long>{2, 3, 1}));
    touch(1);  // already there: nothing moves
    EXPECT_EQ(order(), (std::vector<long>{2, 3, 1}));
    touch(4);  // the least recently used buffer is reused
    EXPECT_EQ(order(), (std::vector<long>{3, 1, 4}));

    // New buffers enter at the least recently used end and are used first.
    ASSERT_EQ(blkpoolgrow(pool, 1), 1);
    EXPECT_EQ(order(), (std::vector<long>{-1, 3, 1, 4}));
    touch(5);
    EXPECT_EQ(order(), (std::vector<long>{3, 1, 4, 5}));
    EXPECT_EQ(blkpoolcount(pool), 4);
    EXPECT_TRUE(blkpoolcheck(pool));
}

TEST_F(BlockFileTest, PinnedBuffersAreNeverReused)
{
    open(3);
    uint8_t* one = blkget(bf, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[kB - 1], 2);  // bytes of block 1 are 2
    EXPECT_EQ(blkget(bf, 1), one);  // same buffer, second pin
    EXPECT_EQ(stateOf(1).pins, 2);
    touch(2);
    touch(3);
    EXPECT_EQ(order(), (std::vector<long>{1, 2, 3}));
    touch(4);  // block 1 is least recently used but pinned
    EXPECT_EQ(order(), (std::vector<long>{1, 3, 4}));
    ASSERT_EQ(blkunpin(bf, one), 1);
    EXPECT_EQ(order(), (std::vector<long>{3, 4, 1}));  // unpin moves it too
    ASSERT_EQ(blkunpin(bf, one), 1);
    EXPECT_EQ(stateOf(1).pins, 0);
    EXPECT_EQ(blkunpin(bf, one), -1);  // no pin left to remove
    EXPECT_EQ(blkstatus, kBlkBadBuffer);
}

TEST_F(BlockFileTest, AllBuffersPinnedGivesStatus3AndChangesNothing)
{
    open(2);
    uint8_t* a = blkget(bf, 1);
    uint8_t* b = blkget(bf, 2);
    ASSERT_TRUE(a && b);
    b[0] = 0x55;
    ASSERT_EQ(blkrelease(bf, b, false), 1);
    ASSERT_EQ(blkget(bf, 2), b);  // pinned again, and dirty
    auto before = blkpoolstate(pool);

    EXPECT_EQ(blkget(bf, 3), nullptr);
    EXPECT_EQ(blkstatus, kBlkNoBuffer);
    EXPECT_EQ(blknew(bf, kBlocks), nullptr);
    EXPECT_EQ(blkstatus, kBlkNoBuffer);
    EXPECT_EQ(blkpoolshrink(pool, 1), 0);
    EXPECT_EQ(blkstatus, kBlkNoBuffer);

    auto after = blkpoolstate(pool);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].block, before[i].block);
        EXPECT_EQ(after[i].pins, before[i].pins);
        EXPECT_EQ(after[i].dirty, before[i].dirty);
        EXPECT_EQ(after[i].data, before[i].data);
    }
    EXPECT_EQ(onDisk(2), 3);  // nothing was written
    blkunpin(bf, a);
    blkunpin(bf, b);
}

TEST_F(BlockFileTest, ReleasedChangesReachTheFileOnlyWhenWrittenBack)
{
    open(2);
    touch(1, 0xA1);
    EXPECT_TRUE(stateOf(1).dirty);
    EXPECT_EQ(onDisk(1), 2);  // deferred

    uint8_t* d = blkget(bf, 2);
    d[kB - 1] = 0xA2;
    ASSERT_EQ(blkrelease(bf, d, true), 1);  // written at once
    EXPECT_FALSE(stateOf(2).dirty);
    EXPECT_EQ(onDisk(2), 0xA2);

    touch(3);  // reuses the buffer of block 1, writing it first
    EXPECT_FALSE(cached(1));
    EXPECT_EQ(onDisk(1), 0xA1);

    // A flush writes dirty buffers, pinned ones included, and no more.
    touch(3, 0xA3);
    uint8_t* pinned = blkget(bf, 3);
    std::vector<uint8_t> before = readFile(path);
    ASSERT_EQ(blkflush(bf), 1);
    std::vector<uint8_t> after = readFile(path);
    EXPECT_EQ(after[3 * kB + kB - 1], 0xA3);
    before[3 * kB + kB - 1] = 0xA3;
    EXPECT_EQ(after, before);  // only B bytes at 3 * B were written
    EXPECT_FALSE(stateOf(3).dirty);
    blkunpin(bf, pinned);
}

TEST_F(BlockFileTest, BufferFoundByLookupIsNeverReadAgain)
{
    open(3);
    touch(1, 0x77);  // changed in memory only
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);
    fs.addRule({.op = Op::Read, .count = -1});
    uint8_t* d = blkget(bf, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[kB - 1], 0x77);  // another user's change, not the file's byte
    EXPECT_EQ(fs.fired(), 0);
    blkunpin(bf, d);
}

TEST_F(BlockFileTest, FailedWriteBackMovesOnToTheNextUnpinnedBuffer)
{
    open(3);
    touch(1, 0xB1);
    touch(2, 0xB2);
    touch(3, 0xB3);
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);

    // The write of block 1 fails: it keeps its data, stays dirty and in
    // place, and the buffer of block 2 is written and reused instead.
    fs.addRule({.op = Op::Write, .count = 1});
    uint8_t* four = blkget(bf, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(blkstatus, kBlkOk);
    EXPECT_EQ(fs.fired(), 1);
    blkunpin(bf, four);
    EXPECT_EQ(order(), (std::vector<long>{1, 3, 4}));
    EXPECT_TRUE(stateOf(1).dirty);
    EXPECT_EQ(stateOf(1).data[kB - 1], 0xB1);
    EXPECT_EQ(onDisk(1), 2);
    EXPECT_EQ(onDisk(2), 0xB2);

    // When every dirty candidate fails, a clean unpinned one is still used...
    fs.clearRules();
    fs.addRule({.op = Op::Write, .count = -1});
    touch(5);
    EXPECT_EQ(order(), (std::vector<long>{1, 3, 5}));
    // ...and when none is left the choice fails with status 3.
    touch(6, 0xB6);
    EXPECT_EQ(blkget(bf, 7), nullptr);
    EXPECT_EQ(blkstatus, kBlkNoBuffer);
    EXPECT_EQ(order(), (std::vector<long>{1, 3, 6}));

    fs.clearRules();
    EXPECT_EQ(blkflush(bf), 1);
    EXPECT_EQ(onDisk(1), 0xB1);
    EXPECT_EQ(onDisk(3), 0xB3);
    EXPECT_EQ(onDisk(6), 0xB6);
}

// Each transfer failure is status 4 and a failed operation.
TEST_F(BlockFileTest, InputOutputFailuresGiveStatus4)
{
    struct Case {
        const char* name;
        std::vector<FaultyFileSystem::Rule> rules;
        std::function<bool(BlockFileTest&)> run;  // true when the operation failed as it must
    };
    auto getFails = [](uint32_t n) {
        return [n](BlockFileTest& t) {
            bool failed = blkget(t.bf, n) == nullptr;
            // The chosen buffer stays free; nothing half-read is held.
            return failed && !t.cached(n) && blkpoolcheck(t.pool);
        };
    };
    auto releaseNowFails = [](BlockFileTest& t) {
        uint8_t* d = blkget(t.bf, 2);
        d[0] = 0xEE;
        bool failed = blkrelease(t.bf, d, true) == -1;
        return failed && t.stateOf(2).dirty && t.stateOf(2).pins == 0;
    };
    const Case cases[] = {
        {"short read", {{.op = Op::Read, .effect = Effect::Short}}, getFails(1)},
        {"failed read", {{.op = Op::Read}}, getFails(1)},
        {"failed seek on read", {{.op = Op::Seek}}, getFails(1)},
        {"block past the end of the file", {}, getFails(kBlocks)},
        {"short write", {{.op = Op::Write, .effect = Effect::Short}}, releaseNowFails},
        {"failed seek on write", {{.op = Op::Seek}}, releaseNowFails},
        {"failed fsync", {{.op = Op::Sync}}, [](BlockFileTest& t) { return blkflush(t.bf) == -1; }},
        {"failed commit", {{.op = Op::Sync}}, [](BlockFileTest& t) { return blkcommit(blkfilehandle(t.bf)) == -1; }},
        {"open failure", {{.op = Op::Open}}, [](BlockFileTest& t) { return blkopen(t.path, t.pool) == nullptr; }},
        {"short header read", {{.op = Op::Read, .effect = Effect::Short}},
         [](BlockFileTest& t) { return blkopen(t.path, t.pool) == nullptr; }},
    };
    open(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        touch(2);  // block 2 is held, so a release of it reads nothing
        FaultyFileSystem fs;
        ScopedFileSystem scope(fs);
        for (const auto& r : c.rules)
            fs.addRule(r);
        EXPECT_TRUE(c.run(*this));
        EXPECT_EQ(blkstatus, kBlkIoError);
        EXPECT_EQ(fs.fired(), int(c.rules.size()));
        fs.clearRules();
        ASSERT_EQ(blkflush(bf), 1);  // leave every buffer clean for the next case
    }
}

TEST_F(BlockFileTest, FlushWritesTheOtherBuffersWhenOneWriteFails)
{
    open(3);
    touch(1, 0xC1);
    touch(2, 0xC2);
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);
    fs.addRule({.op = Op::Write, .effect = Effect::Short, .shortBy = kB});
    EXPECT_EQ(blkflush(bf), -1);
    EXPECT_EQ(blkstatus, kBlkIoError);
    EXPECT_TRUE(stateOf(1).dirty);
    EXPECT_FALSE(stateOf(2).dirty);
    EXPECT_EQ(onDisk(2), 0xC2);
    EXPECT_EQ(blkflush(bf), 1);
    EXPECT_EQ(onDisk(1), 0xC1);
}

// A file opened read-only is opened without the right to write, and every
// way a block could reach it is refused: a changed block is dropped (the next
// get reads the file's bytes again), no new block is made, and flushing and
// closing neither write nor commit.
TEST_F(BlockFileTest, FileOpenedReadOnlyIsNeverWritten)
{
    const std::vector<uint8_t> before = readFile(path);
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);
    // A folder that may only be read: every attempt to write fails loudly.
    for (Op op : {Op::OpenForWriting, Op::Write, Op::Sync, Op::Truncate})
        fs.addRule({.op = op, .count = -1});
    pool = blkpoolcreate(kPoolBlock, 3);
    ASSERT_NE(pool, nullptr);
    bf = blkopen(path, pool, kinfold::io::OpenMode::ReadOnly);
    ASSERT_NE(bf, nullptr) << "status " << blkstatus;
    EXPECT_TRUE(blkfilereadonly(bf));

    uint8_t* d = blkget(bf, 3);
    ASSERT_NE(d, nullptr);
    d[kB - 1] = 0xEE;
    EXPECT_EQ(blkrelease(bf, d, false), -1);
    EXPECT_EQ(blkstatus, kBlkReadOnly);
    EXPECT_FALSE(cached(3)) << "the changed copy is dropped";
    d = blkget(bf, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[kB - 1], 4) << "the file's own byte is read again";
    d[0] = 0xEE;
    EXPECT_EQ(blkrelease(bf, d, true), -1);
    EXPECT_EQ(blkstatus, kBlkReadOnly);

    EXPECT_EQ(blknew(bf, kBlocks), nullptr);
    EXPECT_EQ(blkstatus, kBlkReadOnly);

    touch(2);  // read and unpinned: fine
    EXPECT_EQ(blkflush(bf), 1);
    EXPECT_EQ(blkclose(bf), 1);
    bf = nullptr;
    EXPECT_EQ(fs.fired(), 0) << "nothing tried to write";
    EXPECT_TRUE(blkpoolcheck(pool));
    EXPECT_EQ(readFile(path), before);
}

TEST_F(BlockFileTest, OpenChecksTheBlockSizeOfTheFile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int status;  // kBlkOk when the open succeeds
    };
    const Case cases[] = {
        {"same size as the buffers", fileImage(kPoolBlock, 2), kBlkOk},
        {"smaller than the buffers", fileImage(kB, 2), kBlkOk},
        {"one byte too big", fileImage(kPoolBlock + 1, 2), kBlkTooBig},
        {"1024 on 64-byte buffers", {0x00, 0x04}, kBlkTooBig},
        {"top bit set, not negative", {0x00, 0x80, 0, 0}, kBlkTooBig},
        {"zero", {0x00, 0x00, 0, 0}, kBlkIoError},
        {"one byte long", {0x20}, kBlkIoError},
        {"empty", {}, kBlkIoError},
    };
    pool = blkpoolcreate(kPoolBlock, 4);
    ASSERT_NE(pool, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        BlockFile* f = blkopen(path, pool);
        EXPECT_EQ(blkstatus, c.status);
        EXPECT_EQ(f != nullptr, c.status == kBlkOk);
        if (f) {
            EXPECT_EQ(blkfileblocksize(f), c.bytes[0] | c.bytes[1] << 8);
            EXPECT_EQ(blkclose(f), 1);
        }
    }
    EXPECT_EQ(blkopen(dir / "MISSING.IDX", pool), nullptr);
    EXPECT_EQ(blkstatus, kBlkIoError);
}

TEST_F(BlockFileTest, LargerFileBlocksAreRefusedSmallerOnesUseTheirOwnSize)
{
    // 1024-byte blocks on a 512-byte pool are refused; 512 on 1024 works and
    // every block is read at n * 512.
    writeFile(path, fileImage(1024, 2));
    BufPool* small = blkpoolcreate(512, 4);
    EXPECT_EQ(blkopen(path, small), nullptr);
    EXPECT_EQ(blkstatus, kBlkTooBig);
    EXPECT_EQ(blkpoolfree(small), 1);

    writeFile(path, fileImage(512, 3));
    pool = blkpoolcreate(1024, 4);
    bf = blkopen(path, pool);
    ASSERT_NE(bf, nullptr);
    uint8_t* d = blkget(bf, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[511], 3);
    EXPECT_EQ(d[512], 0);  // beyond the file's block: not the next block's bytes
    blkunpin(bf, d);
}

TEST_F(BlockFileTest, CloseDetachesEveryBufferOfTheFileWhateverTheFlushDid)
{
    open(3);
    const std::string other = dir / "U.IDX";
    std::vector<uint8_t> img = fileImage(kB, kBlocks);
    for (size_t i = 2; i < img.size(); ++i)
        img[i] = uint8_t(0x40 + i / kB);
    writeFile(other, img);

    struct Case {
        const char* name;
        bool failWrites;
        bool keepPin;
        int status;
    };
    const Case cases[] = {
        {"clean close", false, false, kBlkOk},
        {"write-back fails", true, false, kBlkIoError},
        {"a buffer still pinned", false, true, kBlkStillPinned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!bf)
            bf = blkopen(path, pool);
        ASSERT_NE(bf, nullptr);
        int handle = blkfilehandle(bf);
        touch(1, 0xD1);
        touch(2);
        uint8_t* pinned = c.keepPin ? blkget(bf, 2) : nullptr;
        FaultyFileSystem fs;
        ScopedFileSystem scope(fs);
        if (c.failWrites)
            fs.addRule({.op = Op::Write, .count = -1});

        EXPECT_EQ(blkclose(bf), c.status == kBlkOk ? 1 : -1);
        EXPECT_EQ(blkstatus, c.status);
        bf = nullptr;
        for (const auto& s : blkpoolstate(pool)) {
            EXPECT_EQ(s.file, -1);
            EXPECT_EQ(s.pins, 0);
            EXPECT_FALSE(s.dirty);
        }
        EXPECT_TRUE(blkpoolcheck(pool));
        EXPECT_EQ(onDisk(1), c.failWrites ? 2 : 0xD1);
        writeFile(path, fileImage(kB, kBlocks));

        // The next file to get the same handle sees its own bytes, not
        // buffers left over from the closed one.
        fs.clearRules();
        BlockFile* u = blkopen(other, pool);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(blkfilehandle(u), handle);
        uint8_t* d = blkget(u, 1);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[kB - 1], 0x41);
        if (pinned) {  // the pin held across the close was dropped with it
            EXPECT_NE(pinned, d);
            EXPECT_EQ(blkrelease(u, pinned, false), -1);
            EXPECT_EQ(blkstatus, kBlkBadBuffer);
        }
        blkunpin(u, d);
        EXPECT_EQ(blkclose(u), 1);
    }
}

TEST_F(BlockFileTest, NewBlockIsZeroFilledPinnedAndNeverRead)
{
    open(3);
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);
    fs.addRule({.op = Op::Read, .count = -1});
    uint8_t* d = blknew(bf, kBlocks);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(fs.fired(), 0);
    EXPECT_EQ(std::vector<uint8_t>(d, d + kPoolBlock), std::vector<uint8_t>(kPoolBlock, 0));
    EXPECT_EQ(stateOf(kBlocks).pins, 1);
    EXPECT_EQ(order().back(), kBlocks);
    d[0] = 0xF0;
    ASSERT_EQ(blkrelease(bf, d, true), 1);
    fs.clearRules();
    EXPECT_EQ(readFile(path).size(), size_t(kBlocks + 1) * kB);
    EXPECT_EQ(readFile(path)[size_t(kBlocks) * kB], 0xF0);
}

TEST_F(BlockFileTest, NewBlockTakesOverABufferStillHoldingThatBlock)
{
    // A block past the end whose write failed is still held, dirty.  Asking
    // for it anew must not make a second buffer for the same block, whose
    // stale twin could be written over the new contents later.
    open(3);
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);
    fs.addRule({.op = Op::Write});
    uint8_t* d = blknew(bf, kBlocks);
    d[0] = 0x11;
    ASSERT_EQ(blkrelease(bf, d, true), -1);
    EXPECT_TRUE(stateOf(kBlocks).dirty);

    uint8_t* again = blknew(bf, kBlocks);
    EXPECT_EQ(again, d);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(blknew(bf, kBlocks), nullptr);  // pinned: cannot be replaced under its user
    EXPECT_EQ(blkstatus, kBlkNoBuffer);
    again[0] = 0x22;
    ASSERT_EQ(blkrelease(bf, again, false), 1);
    ASSERT_EQ(blkflush(bf), 1);
    EXPECT_EQ(readFile(path)[size_t(kBlocks) * kB], 0x22);
    EXPECT_TRUE(blkpoolcheck(pool));
}

TEST_F(BlockFileTest, StaleHandlesAndForeignDataAreRefused)
{
    open(2);
    uint8_t* d = blkget(bf, 1);
    ASSERT_NE(d, nullptr);
    uint8_t local[kPoolBlock] = {};
    EXPECT_EQ(blkrelease(bf, local, false), -1);
    EXPECT_EQ(blkstatus, kBlkBadBuffer);
    EXPECT_EQ(blkunpin(bf, d + 1), -1);
    EXPECT_EQ(blkstatus, kBlkBadBuffer);
    EXPECT_EQ(stateOf(1).pins, 1);

    // A data area of another file of the same pool is not this file's.
    const std::string other = dir / "U.IDX";
    writeFile(other, fileImage(kB, 2));
    BlockFile* u = blkopen(other, pool);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(blkunpin(u, d), -1);
    EXPECT_EQ(blkstatus, kBlkBadBuffer);
    EXPECT_EQ(blkunpin(bf, d), 1);

    // Freeing the pool under an open file leaves the file refusing work with
    // status 1; closing it still closes the handle.
    EXPECT_EQ(blkpoolfree(pool), 1);
    EXPECT_EQ(blkget(u, 1), nullptr);
    EXPECT_EQ(blkstatus, kBlkBadPool);
    EXPECT_EQ(blkclose(u), -1);
    EXPECT_EQ(blkstatus, kBlkBadPool);
    EXPECT_EQ(blkget(u, 1), nullptr);
    EXPECT_EQ(blkstatus, kBlkBadFile);

    struct Case {
        const char* name;
        std::function<bool()> run;
        int status;
    };
    const Case cases[] = {
        {"grow a freed pool", [&] { return blkpoolgrow(pool, 1) == 0; }, kBlkBadPool},
        {"shrink a freed pool", [&] { return blkpoolshrink(pool, 1) == 0; }, kBlkBadPool},
        {"free a freed pool", [&] { return blkpoolfree(pool) == -1; }, kBlkBadPool},
        {"open on a freed pool", [&] { return blkopen(path, pool) == nullptr; }, kBlkBadPool},
        {"open on no pool", [&] { return blkopen(path, nullptr) == nullptr; }, kBlkBadPool},
        {"close a closed file", [&] { return blkclose(u) == -1; }, kBlkBadFile},
        {"flush a closed file", [&] { return blkflush(u) == -1; }, kBlkBadFile},
        {"new block of no file", [&] { return blknew(nullptr, 0) == nullptr; }, kBlkBadFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blkstatus = kBlkOk;
        EXPECT_TRUE(c.run());
        EXPECT_EQ(blkstatus, c.status);
    }
    EXPECT_EQ(blkpoolcount(pool), 0);
    EXPECT_EQ(blkpoolblocksize(pool), 0);
    EXPECT_EQ(blkfilehandle(u), -1);
    pool = nullptr;
}

TEST_F(BlockFileTest, PoolGrowsShrinksAndFreesWithItsBuffers)
{
    // Out of memory while creating: nothing is left behind.
    blksetallocationlimit(3);  // the pool record and two of three buffers
    EXPECT_EQ(blkpoolcreate(kPoolBlock, 3), nullptr);
    EXPECT_EQ(blkstatus, kBlkNoMemory);
    blksetallocationlimit(-1);

    open(2);
    blksetallocationlimit(2);
    EXPECT_EQ(blkpoolgrow(pool, 5), 2);
    EXPECT_EQ(blkstatus, kBlkNoMemory);
    blksetallocationlimit(-1);
    EXPECT_EQ(blkpoolcount(pool), 4);

    // Shrinking takes unpinned buffers from the least recently used end,
    // writing dirty ones first, and stops at pinned ones.
    touch(1, 0xE1);
    touch(2);
    touch(3);
    uint8_t* pinned = blkget(bf, 4);
    EXPECT_EQ(order(), (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(blkpoolshrink(pool, 1), 1);
    EXPECT_EQ(order(), (std::vector<long>{2, 3, 4}));
    EXPECT_EQ(onDisk(1), 0xE1);
    EXPECT_EQ(blkpoolshrink(pool, 5), 2);
    EXPECT_EQ(blkstatus, kBlkNoBuffer);
    EXPECT_EQ(order(), (std::vector<long>{4}));
    pinned[kB - 1] = 0xE4;
    ASSERT_EQ(blkrelease(bf, pinned, false), 1);

    // Freeing writes what is dirty; a failed write is reported after all
    // buffers are freed.
    {
        FaultyFileSystem fs;
        ScopedFileSystem scope(fs);
        fs.addRule({.op = Op::Write});
        EXPECT_EQ(blkpoolfree(pool), -1);
        EXPECT_EQ(blkstatus, kBlkIoError);
    }
    EXPECT_EQ(onDisk(4), 5);
    EXPECT_EQ(blkpoolcount(pool), 0);

    EXPECT_EQ(blkclose(bf), -1);  // its pool is gone
    EXPECT_EQ(blkstatus, kBlkBadPool);
    BufPool* again = blkpoolcreate(kPoolBlock, 1);
    ASSERT_NE(again, nullptr);
    bf = blkopen(path, again);
    ASSERT_NE(bf, nullptr);
    touch(4, 0xE4);
    EXPECT_EQ(blkpoolfree(again), 1);
    EXPECT_EQ(onDisk(4), 0xE4);
    blkclose(bf);
    pool = nullptr;
}

TEST_F(BlockFileTest, PoolBelowItsCeilingGrowsInsteadOfReusing)
{
    open(2);
    ASSERT_EQ(blkpoolsetceiling(pool, 4), 1);
    touch(1, 0xC1);  // the two made at once are used first
    touch(2);
    EXPECT_EQ(order(), (std::vector<long>{1, 2}));
    touch(3);  // every buffer holds a block: a new one, nothing reused
    touch(4);
    EXPECT_EQ(order(), (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(onDisk(1), 2);  // block 1 is still held, dirty, not written
    touch(5);                 // at the ceiling: the least recently used is reused
    EXPECT_EQ(order(), (std::vector<long>{2, 3, 4, 5}));
    EXPECT_EQ(onDisk(1), 0xC1);
    EXPECT_EQ(blkpoolcount(pool), 4);

    // A buffer that memory cannot give is no failure: one is reused.
    ASSERT_EQ(blkpoolsetceiling(pool, 6), 1);
    blksetallocationlimit(0);
    touch(6);
    blksetallocationlimit(-1);
    EXPECT_EQ(order(), (std::vector<long>{3, 4, 5, 6}));
    // A free buffer is used before the pool grows.
    ASSERT_EQ(blkpoolgrow(pool, 1), 1);
    touch(7);
    EXPECT_EQ(order(), (std::vector<long>{3, 4, 5, 6, 7}));
    EXPECT_TRUE(blkpoolcheck(pool));
    EXPECT_EQ(blkpoolsetceiling(nullptr, 4), -1);
    EXPECT_EQ(blkstatus, kBlkBadPool);
}

TEST_F(BlockFileTest, PrefetchFillsTheRoomOfThePoolAndNeverOverwritesAChange)
{
    open(2);
    ASSERT_EQ(blkpoolsetceiling(pool, 6), 1);
    touch(2, 0x55);  // changed in memory only
    // Room for five blocks (six buffers, one holding block 2): blocks 1 to 5
    // are asked for, block 2 is already held and stays as it is.
    EXPECT_EQ(blkprefetch(bf, 1, 7), 4);
    EXPECT_EQ(blkstatus, kBlkOk);
    EXPECT_EQ(blkpoolcount(pool), 5);
    EXPECT_TRUE(blkpoolcheck(pool));
    {
        FaultyFileSystem fs;
        ScopedFileSystem scope(fs);
        fs.addRule({.op = Op::Read, .count = -1});
        for (uint32_t n = 1; n <= 5; ++n) {
            SCOPED_TRACE(n);
            uint8_t* d = blkget(bf, n);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d[0], n + 1);
            EXPECT_EQ(d[kB - 1], n == 2 ? 0x55 : n + 1);
            EXPECT_EQ(d[kPoolBlock - 1], 0);  // past the file's block size
            blkunpin(bf, d);
        }
        EXPECT_EQ(fs.fired(), 0);
        // A read that fails ends the prefetch and fails nothing.
        EXPECT_EQ(blkprefetch(bf, 6, 2), 0);
        EXPECT_EQ(blkstatus, kBlkOk);
        EXPECT_FALSE(cached(6));
    }
    // Blocks past the end of the file are not made up: 5 is held, 6 and 7
    // are read, 8 and 9 are not in the file.
    ASSERT_EQ(blkpoolsetceiling(pool, 10), 1);
    EXPECT_EQ(blkprefetch(bf, 5, 5), 2);
    EXPECT_TRUE(cached(6) && cached(7));
    EXPECT_FALSE(cached(8));
    EXPECT_EQ(blkpoolcount(pool), 7);
    // A pool at its ceiling brings nothing in.
    ASSERT_EQ(blkpoolsetceiling(pool, 7), 1);
    blkclose(bf);
    bf = blkopen(path, pool);
    ASSERT_NE(bf, nullptr);
    touch(1);
    touch(2);
    touch(3);
    touch(4);
    touch(5);
    touch(6);
    touch(7);
    EXPECT_EQ(blkprefetch(bf, 1, 7), 0);
    EXPECT_TRUE(blkpoolcheck(pool));
    EXPECT_EQ(blkprefetch(nullptr, 1, 1), -1);
}

// Random gets, changes, releases, flushes and pool resizes against a model of
// the file's bytes: after closing, the file holds exactly the model.
TEST_F(BlockFileTest, RandomUseMatchesAModelOfTheFile)
{
    const unsigned seed = 20240611;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    constexpr uint32_t kFileBlocks = 40;
    writeFile(path, fileImage(kB, kFileBlocks));
    std::vector<uint8_t> model = fileImage(kB, kFileBlocks);
    open(4);
    std::map<uint32_t, uint8_t*> held;  // blocks this test has pinned

    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        uint32_t n = 1 + rng() % (kFileBlocks - 1);
        int what = int(rng() % 10);
        if (what < 5 && !held.contains(n) && held.size() < 3) {
            uint8_t* d = blkget(bf, n);
            ASSERT_NE(d, nullptr) << "status " << blkstatus;
            ASSERT_TRUE(std::equal(d, d + kB, model.begin() + long(n) * kB));
            held[n] = d;
        } else if (what < 8 && !held.empty()) {
            auto it = std::next(held.begin(), long(rng() % held.size()));
            uint8_t* d = it->second;
            int how = int(rng() % 3);
            if (how > 0) {
                size_t at = rng() % kB;
                d[at] = uint8_t(rng());
                model[size_t(it->first) * kB + at] = d[at];
            }
            int rc = how == 0 ? blkunpin(bf, d) : blkrelease(bf, d, how == 2);
            ASSERT_EQ(rc, 1);
            held.erase(it);
        } else if (what == 8) {
            ASSERT_EQ(blkflush(bf), 1);
        } else if (blkpoolcount(pool) > 4 && rng() % 2) {
            blkpoolshrink(pool, 1);
        } else {
            blkpoolgrow(pool, 1);
        }
        ASSERT_TRUE(blkpoolcheck(pool));
    }
    for (auto& [n, d] : held)
        ASSERT_EQ(blkunpin(bf, d), 1);
    ASSERT_EQ(blkclose(bf), 1);
    bf = nullptr;
    EXPECT_EQ(readFile(path), model);
}

// Copies of clean blocks kept beneath the pool stand in for reads of the
// file only while they hold the file's bytes: a change made in a buffer
// travels with the block, a new block replaces its copy, and a file closed
// and opened again (possibly changed by someone else meanwhile) is read
// afresh.
TEST_F(BlockFileTest, CopiesBeneathThePoolNeverShowStaleBytes)
{
    open(2);
    ASSERT_EQ(blkpoolsetcache(pool, 16), 1);
    touch(1);
    touch(2);
    touch(3);  // block 1 leaves the pool as a copy
    EXPECT_FALSE(cached(1));
    EXPECT_EQ(blkpoolcachecount(pool), 1);
    {
        FaultyFileSystem fs;
        ScopedFileSystem scope(fs);
        fs.addRule({.op = Op::Read, .count = -1});
        uint8_t* d = blkget(bf, 1);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[0], 2);  // the file's bytes
        EXPECT_EQ(d[kB - 1], 2);
        EXPECT_EQ(fs.fired(), 0);  // served from the copy
        blkunpin(bf, d);
        // A block never held has no copy: it is read, and the fault shows.
        EXPECT_EQ(blkget(bf, 6), nullptr);
        EXPECT_EQ(blkstatus, kBlkIoError);
    }

    // Changed in its buffer, written when the buffer is reused: the copy
    // carries the change, and so does the file.
    touch(1, 0xD1);
    touch(4);
    touch(5);
    EXPECT_FALSE(cached(1));
    EXPECT_EQ(onDisk(1), 0xD1);
    uint8_t* d = blkget(bf, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[kB - 1], 0xD1);
    blkunpin(bf, d);

    // A new block made over a block with a copy starts from zeros, and what
    // is read back after it left the pool is what was written.
    touch(2);
    touch(3);  // blocks 1, 4 and 5 now have copies
    d = blknew(bf, 4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[kB - 1], 0);
    d[0] = 0x44;
    ASSERT_EQ(blkrelease(bf, d, true), 1);
    touch(2);
    touch(3);
    d = blkget(bf, 4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 0x44);
    EXPECT_EQ(d[kB - 1], 0);
    blkunpin(bf, d);

    // Closing forgets the file's copies: bytes changed behind the closed
    // file are what the next open reads.
    ASSERT_EQ(blkclose(bf), 1);
    EXPECT_EQ(blkpoolcachecount(pool), 0);
    std::vector<uint8_t> img = readFile(path);
    img[5 * kB + kB - 1] = 0x55;
    writeFile(path, img);
    bf = blkopen(path, pool);
    ASSERT_NE(bf, nullptr);
    for (const auto& b : blkpoolstate(pool))
        EXPECT_EQ(b.file, -1);  // nothing of the old file is held
    d = blkget(bf, 5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[kB - 1], 0x55);
    blkunpin(bf, d);
}

TEST_F(BlockFileTest, CopiesStayWithinTheirLimit)
{
    open(2);
    ASSERT_EQ(blkpoolsetcache(pool, 3), 1);
    for (uint32_t n = 1; n < kBlocks; ++n)
        touch(n);
    EXPECT_EQ(blkpoolcachecount(pool), 3);
    // The most recent copies are the ones kept: block 4 is read from its
    // copy, block 1 (the oldest) from the file.
    FaultyFileSystem fs;
    ScopedFileSystem scope(fs);
    fs.addRule({.op = Op::Read, .count = -1});
    uint8_t* d = blkget(bf, 4);
    ASSERT_NE(d, nullptr);
    blkunpin(bf, d);
    EXPECT_EQ(blkget(bf, 1), nullptr);
    ASSERT_EQ(blkpoolsetcache(pool, 1), 1);
    EXPECT_EQ(blkpoolcachecount(pool), 1);
    fs.clearRules();
    for (uint32_t n = 1; n < kBlocks; ++n)
        touch(n);  // the slots made before hold no more than the new limit
    EXPECT_EQ(blkpoolcachecount(pool), 1);
    ASSERT_EQ(blkpoolsetcache(pool, 0), 1);
    EXPECT_EQ(blkpoolcachecount(pool), 0);
    EXPECT_TRUE(blkpoolcheck(pool));
}

// A flush writes neighbouring dirty blocks together; what reaches the file,
// and which blocks stay dirty when a write fails, is the same as writing
// block by block.  (The fault-injecting file system writes the pieces of a
// combined write one by one, so a rule can pick out any block of a run.)
TEST_F(BlockFileTest, FlushInRunsWritesWhatBlockByBlockWould)
{
    struct Case {
        const char* name;
        std::vector<FaultyFileSystem::Rule> rules;  // none: the real file system
        std::vector<uint32_t> stayDirty;
    };
    const std::vector<Case> cases = {
        {"runs and a gap, real transfers", {}, {}},
        {"first block of a run fails", {{.op = Op::Write}}, {1}},
        {"middle block of a run falls short", {{.op = Op::Write, .skip = 1, .effect = Effect::Short}}, {2}},
        {"last block of the first run fails", {{.op = Op::Write, .skip = 2}}, {3}},
        {"every write fails", {{.op = Op::Write, .count = -1}}, {1, 2, 3, 5, 6}},
    };
    const std::vector<uint32_t> dirty = {6, 2, 5, 1, 3};  // runs 1-3 and 5-6
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, fileImage(kB, kBlocks));
        open(8);
        for (uint32_t n : dirty)
            touch(n, int(0xF0 + n));
        FaultyFileSystem fs;
        std::optional<ScopedFileSystem> scope;
        if (!c.rules.empty()) {
            scope.emplace(fs);
            for (const auto& r : c.rules)
                fs.addRule(r);
        }
        EXPECT_EQ(blkflush(bf), c.stayDirty.empty() ? 1 : -1);
        std::vector<uint8_t> want = fileImage(kB, kBlocks);
        for (uint32_t n : dirty) {
            bool failed = std::find(c.stayDirty.begin(), c.stayDirty.end(), n) != c.stayDirty.end();
            EXPECT_EQ(stateOf(n).dirty, failed) << "block " << n;
            if (!failed)
                want[n * kB + kB - 1] = uint8_t(0xF0 + n);
        }
        EXPECT_EQ(readFile(path), want);
        scope.reset();
        // The blocks that stayed dirty reach the file with the next flush.
        EXPECT_EQ(blkflush(bf), 1);
        for (uint32_t n : dirty)
            EXPECT_EQ(onDisk(n), uint8_t(0xF0 + n)) << "block " << n;
        ASSERT_EQ(blkclose(bf), 1);
        bf = nullptr;
        ASSERT_EQ(blkpoolfree(pool), 1);
        pool = nullptr;
    }
}

// A combined write the system cuts short (here a file-size limit, as a full
// disk would) leaves the blocks it did not write in full dirty, and the next
// flush after room is made writes them.
TEST_F(BlockFileTest, CombinedWriteCutShortKeepsTheUnwrittenBlocksDirty)
{
    open(8);
    for (uint32_t n = 1; n <= 4; ++n)
        touch(n, int(0xE0 + n));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cut = saved;
    cut.rlim_cur = 2 * kB + kB / 2;  // in the middle of block 2
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    int flushed = blkflush(bf);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(flushed, -1);
    EXPECT_EQ(blkstatus, kBlkIoError);
    EXPECT_FALSE(stateOf(1).dirty);
    for (uint32_t n = 2; n <= 4; ++n)
        EXPECT_TRUE(stateOf(n).dirty) << "block " << n;
    EXPECT_EQ(onDisk(1), 0xE1);
    ASSERT_EQ(blkflush(bf), 1);
    for (uint32_t n = 1; n <= 4; ++n)
        EXPECT_EQ(onDisk(n), uint8_t(0xE0 + n)) << "block " << n;
}

}  // namespace
