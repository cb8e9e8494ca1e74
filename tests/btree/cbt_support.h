// Shared helpers of the cbt-level tests: a pool per test, temporary index
// files, keys from text, and reading back what a tree holds.
#pragma once

#include "btree/blockfile.h"
#include "btree/cbt.h"
#include "btree/cbtint.h"
#include "btree/coding.h"
#include "btree/fileio.h"
#include "../support/forwarding_filesystem.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kinfold::test {

using namespace kinfold::btree;
using kinfold::putU16le;
using kinfold::getU16le;
using kinfold::putU32le;
using kinfold::getU32le;

inline const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline uint16_t lengthOf(const std::string& s) { return uint16_t(s.size()); }

// Orders keys by their unsigned bytes, a shorter key before a longer one it
// begins: equal only for equal bytes, so a test can tell shared key bytes
// from the key it wrote.
inline int bytewiseCompare(const uint8_t* a, uint16_t alen, const uint8_t* b, uint16_t blen)
{
    int n = alen < blen ? alen : blen;
    int r = n ? std::memcmp(a, b, size_t(n)) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    return alen == blen ? 0 : alen < blen ? -1 : 1;
}

inline std::vector<uint8_t> readFileBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Lower-case hex of bytes, for golden comparisons.
inline std::string hexOf(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// True when no buffer of the pool is pinned.
inline bool noPins()
{
    for (const auto& b : blkpoolstate(cbtState().pool))
        if (b.pins != 0)
            return false;
    return true;
}

inline int insert(BTREE* bt, const std::string& key, int32_t rp, bool dups = true)
{
    return cbtinsert(bt, bytesOf(key), lengthOf(key), rp, dups);
}
inline int erase(BTREE* bt, const std::string& key, int32_t rp)
{
    return cbtdelete(bt, bytesOf(key), lengthOf(key), rp);
}

// The key under the cursor, or "" when the cursor is not on an entry.
inline std::string currentKey(BTREE* bt)
{
    uint16_t len = 0;
    if (cbtkeylength(bt, &len) != 1)
        return "";
    std::string s(len, '\0');
    cbtreadkey(bt, reinterpret_cast<uint8_t*>(s.data()), len);
    return s;
}

// Every entry in order, walked with a fresh cursor of the handle.
inline std::vector<std::pair<std::string, int32_t>> entries(BTREE* bt)
{
    Position saved = bt->cursor;
    bt->cursor = {kCbtBeforeFirst, kNoBlock, -1};
    std::vector<std::pair<std::string, int32_t>> out;
    int32_t rp;
    while (cbtnext(bt, &rp) == 1)
        out.emplace_back(currentKey(bt), rp);
    bt->cursor = saved;
    return out;
}

inline std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += x + "\n";
    return s;
}

// The real file system without fsync, counting reads and writes.  The tests
// flush and close files thousands of times; whether data reaches the disk
// does not matter to them.
class NoSyncFileSystem : public kinfold::test::ForwardingFileSystem {
public:
    int64_t readAt(int h, uint64_t o, void* b, size_t n) override
    {
        ++reads;
        return real().readAt(h, o, b, n);
    }
    int64_t writeAt(int h, uint64_t o, const void* b, size_t n) override
    {
        ++writes;
        return real().writeAt(h, o, b, n);
    }
    bool sync(int) override { return true; }
    bool syncDirectory(const std::string&) override { return true; }

    int reads = 0;
    int writes = 0;
};

// Every test gets a fresh pool (shut down afterwards, closing what the test
// left open) and a directory of its own.
class CbtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fsGuard = std::make_unique<io::ScopedFileSystem>(m_noSync);
        startPool(poolBuffers(), poolBlockSize());
    }

    void TearDown() override
    {
        if (cbtpoolblocksize() != 0)
            cbtshutdown();
        m_fsGuard.reset();
    }

    virtual int poolBuffers() const { return 5; }
    virtual uint16_t poolBlockSize() const { return 512; }

    void startPool(int buffers, uint16_t blockSize)
    {
        if (cbtpoolblocksize() != 0)
            cbtshutdown();
        ASSERT_EQ(cbtinitpool(buffers, blockSize), 1);
    }

    std::string path(const std::string& name) const { return m_dir / name; }

    TempDir m_dir;
    NoSyncFileSystem m_noSync;
    std::unique_ptr<io::ScopedFileSystem> m_fsGuard;
};

}  // namespace kinfold::test
