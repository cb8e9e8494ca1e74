// Damaged files: each case changes a few bytes of a small, sound database and
// expects the listed error or the fallback to the "Physical Index", then
// works on what opened without crashing.
#include "isamtestutil.h"

#include "btree/cbt.h"
#include "btree/coding.h"
#include "isam/isamtools.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace kinfold::isam::test {
namespace {

// Bytes come back as stored, without newline translation. A file that cannot be opened gives an
// empty string, which the length check in patch then rejects.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Overwrites bytes in place, so the file keeps its length. The range must lie inside the file;
// otherwise nothing is written, and the failed assertion leaves this helper only, not the test
// that called it.
void patch(const std::string& path, std::size_t offset, const std::string& bytes)
{
    std::string all = readAll(path);
    ASSERT_LE(offset + bytes.size(), all.size()) << path;
    all.replace(offset, bytes.size(), bytes);
    writeAll(path, all);
}

// The check word of an index file's header (exclusive OR of its first twelve
// 16-bit words), rewritten after a change to the header.
void fixCheckWord(const std::string& path)
{
    std::string all = readAll(path);
    auto* p = reinterpret_cast<uint8_t*>(all.data());
    uint16_t x = 0;
    // Offsets 0 to 22 are the twelve words, and the sum goes to offset 24, outside its own range.
    // Changing the word at 0 from 0x0200 to 0x0400 flips the bits 0x0600 in the check word.
    for (int i = 0; i < 24; i += 2)
        x ^= getU16le(p + i);
    putU16le(p + 24, x);
    writeAll(path, all);
}

class IsamDamage : public IsamTest {
protected:
    // A table of three records with one index, closed again.
    void build(const std::string& name)
    {
        ISAMDB* db = isamcreate((m_dir / name).c_str(), 512, CList{"SURNAME", "NAME"});
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(isamaddindex(db, "ByName", CList{"SURNAME", "NAME"}), 1);
        for (const char* s : {"Adams", "Brown", "Clark"}) {
            const char* v[] = {s, "x", nullptr};
            ASSERT_EQ(isamadd(db, nullptr, v), 1);
        }
        ASSERT_EQ(isamclose(db), 1);
    }

    // Works through every index of a database that opened, damaged or not;
    // every result must be one the operation may give.
    void exercise(ISAMDB* db)
    {
        // The names are copied into a list of strings first, because the loop deletes records
        // through the same database while it runs.
        const char* const* names = isamindexnames(db);
        std::vector<std::string> list = strings(names);
        for (const std::string& n : list) {
            ISAMINDEX* index = isamindex(db, n.c_str());
            ASSERT_NE(index, nullptr);
            int rc = isamfirst(db, index);
            // The table holds three records, so ten steps are ample; the bound ends the walk if
            // damaged tree blocks lead it round in circles.
            for (int k = 0; k < 10 && rc == 1; ++k) {
                char* fields[3];
                char buf[64];
                int r = isamread(db, index, fields, buf, sizeof buf);
                EXPECT_TRUE(r == 1 || r == -1) << n;
                rc = isamnext(db, index);
            }
            // 1 means the walk was stopped by the bound, -3 that it ran off the end, -1 that the
            // damage was reported as an error.
            EXPECT_TRUE(rc == 1 || rc == -3 || rc == -1) << n;
            const char* key[] = {"Brown", nullptr};
            int f = isamfind(db, index, key);
            EXPECT_TRUE(f == 2 || f == 3 || f == -1) << n;
            // Only a find that landed on an entry, equal or greater, gives the delete something to
            // work on.
            if (f == 2 || f == 3) {
                int d = isamdelete(db, index);
                EXPECT_TRUE(d == 1 || d == -1) << n;
            }
        }
        // The add comes last, when the deletes may have left free blocks, so it can also run into
        // a damaged map of them.
        const char* v[] = {"Zed", "z", nullptr};
        int a = isamadd(db, nullptr, v);
        EXPECT_TRUE(a == 1 || a == -1);
    }
};

TEST_F(IsamDamage, DamagedFilesGiveTheirErrorsOrTheFallback)
{
    const std::string db = m_dir / "T.DB";
    const std::string idx = m_dir / "T.IDX";
    // Fails gives no handle. Fallback gives a handle with the "Physical Index" alone and sets
    // isamerrno although the open succeeded. Opens gives a handle without the fallback being
    // expected; an error of -1 there means that isamerrno after the open is left unchecked.
    enum Outcome { Fails, Fallback, Opens };
    struct Case {
        const char* what;
        std::function<void()> damage;
        Outcome outcome;
        int16_t error;  // isamerrno after the open
    } cases[] = {
        {"data file shorter than its header", [&] { fs::resize_file(db, 3); }, Fails, kIsamFileError},
        {"field definitions past the end of the data file", [&] { patch(db, 0, "\xFF\x7F"); }, Fails, kIsamFileError},
        {"field count that does not match the definitions", [&] { patch(db, 2, "\x05\x00"); }, Fails, kIsamFileError},
        {"data file missing", [&] { fs::remove(db); }, Fails, kIsamFileNotFound},
        {"index file missing", [&] { fs::remove(idx); }, Fallback, kIsamIndexCorrupt},
        {"index file with a wrong check word", [&] { patch(idx, 24, "\x55"); }, Fallback, kIsamIndexCorrupt},
        {"index file cut to one byte", [&] { fs::resize_file(idx, 1); }, Fallback, kIsamIndexCorrupt},
        {"index file of 1024-byte blocks",
         [&] {
             // The explicit length is needed because the first byte is zero: as a plain C string
             // this would be empty and patch nothing. The word reads 0x0400, which is 1024.
             patch(idx, 0, std::string("\x00\x04", 2));
             // Without a matching check word the file would be refused for that already, as in the
             // case above, and the block size would never be put to the test.
             fixCheckWord(idx);
         },
         Fallback, kIsamIndexCorrupt},
        {"catalogue entry naming an unknown field",
         [&] {
             // The other table calls its second field GIVEN. With its data file under T's index
             // file, the catalogue entry of ByName refers to a field NAME that no longer exists.
             ISAMDB* other = isamcreate((m_dir / "OTHER").c_str(), 512, CList{"SURNAME", "GIVEN"});
             ASSERT_NE(other, nullptr);
             ASSERT_EQ(isamclose(other), 1);
             fs::copy_file(m_dir / "OTHER.DB", db, fs::copy_options::overwrite_existing);
         },
         Fallback, kIsamIndexCorrupt},
        {"garbage in the first tree block",
         [&] {
             // A fixed formula gives the same garbage on every run. It covers one 512-byte block
             // from offset 512 on and leaves the header block before it intact.
             std::string junk(512, '\0');
             for (std::size_t i = 0; i < junk.size(); ++i)
                 junk[i] = char((i * 131 + 7) ^ (i >> 3));
             patch(idx, 512, junk);
         },
         Opens, -1},
        {"garbage tree blocks of all ones",
         [&] {
             std::string all = readAll(idx);
             for (std::size_t i = 512; i < all.size(); ++i)
                 all[i] = char(0xFF);
             writeAll(idx, all);
         },
         Opens, -1},
        {"a record whose length runs past the end of the file",
         [&] { patch(db, 4 + 8 + 5, "\xFF\x7F"); },
         Opens, 0},
        {"a record whose length word is 0", [&] { patch(db, 4 + 8 + 5, std::string("\0\0", 2)); }, Opens, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing: the exit closes what a failed case may have left open
        // before the directory is emptied, and the new pool holds no blocks of the previous files.
        ASSERT_EQ(isamexit(), 1);
        fs::remove_all(m_dir.path());
        fs::create_directories(m_dir.path());
        ASSERT_EQ(isaminit(kPoolBuffers, 512), 1);
        build("T");
        // build has closed the database, so the files are complete and no later write-back can
        // undo the damage.
        c.damage();
        ISAMDB* opened = isamopen((m_dir / "T").c_str());
        if (c.outcome == Fails) {
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(isamerrno, c.error);
            continue;
        }
        ASSERT_NE(opened, nullptr) << isamerrmsg(isamerrno);
        if (c.outcome == Fallback) {
            EXPECT_EQ(isamerrno, c.error) << isamerrmsg(isamerrno);
            EXPECT_EQ(strings(isamindexnames(opened)), std::vector<std::string>{"Physical Index"});
            EXPECT_EQ(isamindex(opened, "ByName"), nullptr);
            // After the fallback a missing index is reported as a corrupt index file, not as an
            // unknown name, so a caller can tell the two apart.
            EXPECT_EQ(isamerrno, kIsamIndexCorrupt);
        } else if (c.error >= 0) {
            EXPECT_EQ(isamerrno, c.error) << isamerrmsg(isamerrno);
        }
        // The check must run before exercise, whose deletes and adds change the files and could
        // remove the damage it is to see.
        IsamCheckReport before = isamcheck(opened);
        EXPECT_FALSE(before.problems.empty()) << "the check sees the damage";
        exercise(opened);
        (void)isamcheck(opened);
        (void)isamclose(opened);
    }
}

TEST_F(IsamDamage, AMapEntryForALiveBlockIsNotUsed)
{
    build("T");
    ISAMDB* db = isamopen((m_dir / "T").c_str());
    ASSERT_NE(db, nullptr);
    // The record at 17 (the first) entered in the map as a free block of 8.
    btree::BTREE* bt = btree::cbtopen(m_dir / "T.IDX", nullptr);
    ASSERT_NE(bt, nullptr);
    // The map lists a free block twice: under 0xFF and its size, with the address as value, and
    // under 0xFE and its address, with the size as value. Both entries are made here, so they
    // agree with each other and only the data file contradicts them. Address 17 follows from the
    // header: 4 bytes, then "SURNAME" and "NAME" with their terminators, 8 and 5.
    const uint8_t size[] = {0xFF, 0x00, 0x08};
    const uint8_t address[] = {0xFE, 0x00, 0x00, 0x00, 17};
    ASSERT_EQ(btree::cbtinsert(bt, address, 5, 8, false), 1);
    ASSERT_EQ(btree::cbtinsert(bt, size, 3, 17, true), 1);
    ASSERT_EQ(btree::cbtclose(bt), 1);

    const char* v[] = {"Zed", "z", nullptr};
    // The add has to compare the block with the map entry before writing into it; taking the entry
    // at its word would put the new record over the first one.
    EXPECT_EQ(isamadd(db, nullptr, v), -1) << "the map disagrees with the file";
    EXPECT_EQ(isamerrno, kIsamCbtError);
    ISAMINDEX* physical = isamindex(db, "Physical Index");
    ASSERT_EQ(isamfirst(db, physical), 1);
    char* fields[3];
    char buf[64];
    ASSERT_EQ(isamread(db, physical, fields, buf, sizeof buf), 1);
    EXPECT_STREQ(fields[0], "Adams") << "the live record was not overwritten";
    IsamCheckReport r = isamcheck(db);
    EXPECT_FALSE(r.problems.empty());
}

}  // namespace
}  // namespace kinfold::isam::test
