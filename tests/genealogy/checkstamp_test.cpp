// The stamp that lets the check at open skip a family whose files are still
// the ones that passed: an unchanged family is not read again, and any change
// made behind the program's back, a damaged or foreign stamp file, or an
// open for writing makes the check run and find what it finds without one.
#include "genealogy_fixture.h"

#include "../support/counting_filesystem.h"
#include "../support/scoped_cache_home.h"

#include "btree/coding.h"
#include "btree/fileio.h"
#include "genealogy/checkstamp.h"
#include "genealogy/familycheck.h"
#include "genealogy/familylock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

using namespace kinfold;
using namespace kinfold::test;
using genealogy::FamilyAccess;
using genealogy::FamilyOpen;

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

class CheckStamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        io::setFileSystem(&m_fs);
    }
    void TearDown() override
    {
        genealogy::CloseFamily();
        genealogy::familyLock().release();
        isam::isamexit();
        io::setFileSystem(nullptr);
    }

    // A family of `n` individuals, closed and written.
    void build(int n)
    {
        std::filesystem::remove_all(m_family);
        std::filesystem::create_directories(m_family);
        FamilyBuilder b(m_family);
        ASSERT_TRUE(b.open());
        for (int i = 1; i <= n; ++i)
            ASSERT_TRUE(b.individual(i, "Stamp", std::to_string(i), i % 2 ? "M" : "F"));
        b.close();
        ASSERT_EQ(isam::isamexit(), 1);
    }

    // The check made at open, with the family opened for `access`; the index
    // bytes it read go to `read`.
    std::string checkAtOpen(FamilyAccess access, int64_t& read)
    {
        genealogy::SetDBPath(m_family);
        EXPECT_EQ(genealogy::OpenLockedFamily(access), FamilyOpen::Opened);
        m_fs.indexBytesRead = 0;
        std::string problems = joined(genealogy::FindFamilyDamage());
        read = m_fs.indexBytesRead;
        genealogy::CloseFamily();
        genealogy::familyLock().release();
        EXPECT_EQ(isam::isamexit(), 1);
        return problems;
    }
    std::string checkAtOpen(FamilyAccess access = FamilyAccess::Read)
    {
        int64_t read = 0;
        return checkAtOpen(access, read);
    }

    std::string stampFile() const { return genealogy::FamilyStampFile(m_family); }
    bool stamped() const { return std::filesystem::exists(stampFile()); }

    TempDir m_tmp;
    std::string m_family = m_tmp.subdir("family");
    std::string m_cache = m_tmp.path() + "/cache";
    ScopedCacheHome m_cacheHome{m_cache};
    RecordingMessages m_messages;
    genealogy::ScopedUserMessages m_scope{m_messages};
    CountingFileSystem m_fs;
};

}  // namespace

// A family that passed is stamped in the cache folder, not in its own; the
// next open of the unchanged files reads no index, and changes nothing.
TEST_F(CheckStamp, UnchangedFamilySkipsTheReading)
{
    build(30);
    const auto before = snapshot(m_family);
    int64_t read = 0;
    EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
    EXPECT_GT(read, 0) << "the first check reads the index files";
    ASSERT_TRUE(stamped());
    EXPECT_EQ(stampFile().rfind(m_cache + "/kinfold/", 0), 0u) << stampFile();
    EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
    EXPECT_EQ(read, 0);
    EXPECT_EQ(snapshot(m_family), before) << "nothing written into the family's folder";

    // Another spelling of the folder names the same stamp.
    EXPECT_EQ(genealogy::FamilyStampFile(m_family + "./"), stampFile());
}

// Files under another letter case than the program writes are stamped and
// found unchanged just the same.
TEST_F(CheckStamp, FamilyInLowerCaseIsStampedToo)
{
    build(12);
    for (const auto& e : std::filesystem::directory_iterator(m_family)) {
        std::string name = e.path().filename().string();
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::filesystem::rename(e.path(), e.path().parent_path() / lower);
    }
    int64_t read = 0;
    EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
    EXPECT_GT(read, 0);
    ASSERT_TRUE(stamped());
    EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
    EXPECT_EQ(read, 0) << "the stamp of the files in lower case matched";
}

// A stamp file that is damaged, cut, longer, or another family's makes the
// check run; so does a cache folder that is missing or cannot be written.
TEST_F(CheckStamp, DamagedOrMissingStampMakesTheCheckRun)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& stamp)> change;
    } cases[] = {
        {"a byte changed",
         [](const std::string& s) {
             std::string b = readBytes(s);
             b[b.size() / 2] ^= 1;
             writeBytes(s, b);
         }},
        {"cut short", [](const std::string& s) { writeBytes(s, readBytes(s).substr(0, 40)); }},
        {"empty", [](const std::string& s) { writeBytes(s, ""); }},
        {"a line more", [](const std::string& s) { writeBytes(s, readBytes(s) + "end\n"); }},
        {"another family's",
         [this](const std::string& s) {
             std::string b = readBytes(s);
             std::string dir = std::filesystem::canonical(m_family).string() + "/";
             b.replace(b.find(dir), dir.size(), m_tmp.path() + "/other/");
             writeBytes(s, b);
         }},
        {"removed", [](const std::string& s) { std::filesystem::remove(s); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        build(10);
        ASSERT_EQ(checkAtOpen(), "");
        ASSERT_TRUE(stamped());
        k.change(stampFile());
        int64_t read = 0;
        EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
        EXPECT_GT(read, 0);
        EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "") << "stamped again";
        EXPECT_EQ(read, 0);
    }

    // No cache folder to be had: every open checks.
    build(10);
    std::filesystem::remove_all(m_cache);
    writeBytes(m_cache, "a file where the folder would be");
    for (int i = 0; i < 2; ++i) {
        int64_t read = 0;
        EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
        EXPECT_GT(read, 0);
    }
}

// Every damage the check at open finds is still found when it was made behind
// the program's back after the family was stamped: written into a file (also
// in place, same size, its modification time put back) or replacing one.
TEST_F(CheckStamp, ChangesBehindTheProgramsBackAreFound)
{
    const std::string idx = "/INDIVIDB.IDX", db = "/INDIVIDB.DB";
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> damage;
        const char* expected;  // a part of one reported line
    } cases[] = {
        {"index file empty", [&](const std::string& d) { writeBytes(d + idx, ""); }, "missing or unusable"},
        {"blocks past the header's last block",
         [&](const std::string& d) { writeBytes(d + idx, readBytes(d + idx) + std::string(512, 'x')); },
         "bytes past its last block"},
        {"index file cut",
         [&](const std::string& d) {
             std::string s = readBytes(d + idx);
             writeBytes(d + idx, s.substr(0, s.size() - 512));
         },
         "it was cut"},
        {"records added, their keys never written",
         [&](const std::string& d) {
             std::string rec("\x03\x00\x00\x00\x00", 5);
             writeBytes(d + db, readBytes(d + db) + rec + rec);
         },
         "2 records from"},
        {"an unfinished record at the end",
         [&](const std::string& d) { writeBytes(d + db, readBytes(d + db) + std::string("\x20\x00zz", 4)); },
         "incomplete record"},
        {"one index short of an entry, in place, its time put back",
         [&](const std::string& d) {
             struct stat st {};
             ::stat((d + idx).c_str(), &st);
             std::string s = readBytes(d + idx);
             auto* p = reinterpret_cast<uint8_t*>(s.data());
             for (size_t off = 512; off + 512 <= s.size(); off += 512) {
                 uint8_t* blk = p + off;
                 if (getU32le(blk) != 0xFFFFFFFF)
                     continue;
                 int n = int16_t(getU16le(blk + 12));
                 if (n > 0 && blk[getU16le(blk + 16 + (n - 1) * 8)] == 2) {
                     putU16le(blk + 12, uint16_t(n - 1));
                     break;
                 }
             }
             int h = ::open((d + idx).c_str(), O_WRONLY);
             ASSERT_GE(h, 0);
             ASSERT_EQ(::pwrite(h, s.data(), s.size(), 0), ssize_t(s.size()));
             ::close(h);
             timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, (d + idx).c_str(), times, 0), 0);
         },
         "different numbers of records"},
        {"index file replaced by an older one",
         [&](const std::string& d) {
             // The index file of the family as it was, renamed over the one
             // that matches the records added since.
             std::filesystem::rename(m_tmp.path() + "/older.IDX", d + idx);
         },
         "missing from the indexes"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        build(20);
        std::string dir = m_family.substr(0, m_family.size() - 1);
        std::filesystem::copy_file(dir + idx, m_tmp.path() + "/older.IDX",
                                   std::filesystem::copy_options::overwrite_existing);
        {
            genealogy::SetDBPath(m_family);
            ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
            FamilyBuilder more(m_family);
            ASSERT_TRUE(more.individual(21, "Added", "Later", "M"));
            more.close();
            genealogy::familyLock().release();
            ASSERT_EQ(isam::isamexit(), 1);
        }
        ASSERT_EQ(checkAtOpen(), "");
        ASSERT_TRUE(stamped());

        k.damage(dir);
        std::string found = checkAtOpen();
        EXPECT_NE(found.find(k.expected), std::string::npos) << found;
        EXPECT_FALSE(stamped()) << "a damaged family is not stamped";
        // What a check without any stamp finds.
        ::setenv("XDG_CACHE_HOME", (m_tmp.path() + "/fresh").c_str(), 1);
        EXPECT_EQ(checkAtOpen(), found);
        ::setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
    }
}

// An open for writing takes the stamp away before anything can be written,
// so a writer stopped in the middle leaves none; a write the program finished
// and flushed stamps the family again (NoteFamilyFlushed), and only then.
TEST_F(CheckStamp, OpenForWritingWithdrawsTheStampUntilFlushed)
{
    build(10);
    ASSERT_EQ(checkAtOpen(), "");
    ASSERT_TRUE(stamped());

    genealogy::SetDBPath(m_family);
    ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
    EXPECT_EQ(joined(genealogy::FindFamilyDamage()), "");
    EXPECT_FALSE(stamped());
    {
        FamilyBuilder more(m_family);
        ASSERT_TRUE(more.individual(11, "Added", "Later", "F"));
        more.close();
    }
    genealogy::familyLock().release();
    ASSERT_EQ(isam::isamexit(), 1);
    EXPECT_FALSE(stamped());
    genealogy::NoteFamilyFlushed();
    EXPECT_TRUE(stamped());
    int64_t read = 0;
    EXPECT_EQ(checkAtOpen(FamilyAccess::Read, read), "");
    EXPECT_EQ(read, 0);

    // A family found damaged at an open for writing is never stamped after.
    std::string dir = m_family.substr(0, m_family.size() - 1);
    writeBytes(dir + "/INDIVIDB.DB", readBytes(dir + "/INDIVIDB.DB") + std::string("\x20\x00zz", 4));
    genealogy::SetDBPath(m_family);
    ASSERT_EQ(genealogy::OpenLockedFamily(FamilyAccess::Write), FamilyOpen::Opened);
    EXPECT_NE(joined(genealogy::FindFamilyDamage()), "");
    genealogy::CloseFamily();
    genealogy::familyLock().release();
    ASSERT_EQ(isam::isamexit(), 1);
    genealogy::NoteFamilyFlushed();
    EXPECT_FALSE(stamped());
}
