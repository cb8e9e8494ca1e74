// The file-system seam and its fault injection.
#include "btree/fileio.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace kinfold::io;

namespace {

// A file in a directory of the test program's own, removed at exit.
std::string tempPath(const char* name)
{
    // Both tests share this one directory, made on the first call, so they use different file
    // names.
    static const kinfold::test::TempDir dir;
    return dir / name;
}

}  // namespace

TEST(FaultyFileSystem, RulesFireOnTheChosenCallOnly)
{
    FaultyFileSystem fs;
    std::string path = tempPath("A.DB");
    int h = fs.open(path, OpenMode::CreateTruncate);
    ASSERT_GE(h, 0);
    // With skip 1 and count 1, the first matching write passes, the second fails and the rule is
    // then used up.
    fs.addRule({.op = FaultyFileSystem::Op::Write, .pathSuffix = "A.DB", .skip = 1, .count = 1});
    const char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(fs.writeAt(h, 0, data, 4), 4);   // skipped
    EXPECT_EQ(fs.writeAt(h, 4, data, 4), -1);  // fires
    EXPECT_EQ(fs.writeAt(h, 8, data, 4), 4);   // spent
    EXPECT_EQ(fs.fired(), 1);

    // Four bytes are asked for and shortBy takes off three, so the read returns 1.
    fs.addRule({.op = FaultyFileSystem::Op::Read, .effect = FaultyFileSystem::Effect::Short, .shortBy = 3});
    char back[4] = {};
    EXPECT_EQ(fs.readAt(h, 0, back, 4), 1);
    fs.addRule({.op = FaultyFileSystem::Op::Sync});
    EXPECT_FALSE(fs.sync(h));
    EXPECT_TRUE(fs.sync(h));
    // The last write covers bytes 8 to 11, so the size is 12 even though the write at 4 failed.
    EXPECT_EQ(fs.size(h), 12);
    EXPECT_TRUE(fs.close(h));
    std::filesystem::remove(path);
}

TEST(FileSystem, RenameNoReplaceRefusesAnExistingTarget)
{
    FileSystem& fs = realFileSystem();
    std::string a = tempPath("X.DB"), b = tempPath("Y.DB");
    for (const auto& p : {a, b}) {
        int h = fs.open(p, OpenMode::CreateTruncate);
        ASSERT_GE(h, 0);
        fs.close(h);
    }
    // The refusal must leave the source in place; once the target is removed, the same call
    // succeeds and the source name disappears.
    EXPECT_FALSE(fs.renameNoReplace(a, b));
    EXPECT_TRUE(fs.exists(a));
    ASSERT_TRUE(fs.remove(b));
    EXPECT_TRUE(fs.renameNoReplace(a, b));
    EXPECT_FALSE(fs.exists(a));
    EXPECT_TRUE(fs.exists(b));
    fs.remove(b);
}
