// Building a database's two file names from a base name.
#include "isam/filenames.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kinfold::isam;

namespace {

// Runs a test from inside <tmp>/a/b, so relative base names resolve there.
class FileNames : public ::testing::Test {
protected:
    // Two levels below the root let "../x" and "..\\..\\x.abc" climb and still land inside the
    // temporary tree.
    void SetUp() override
    {
        m_root = m_tmp.path();
        ASSERT_FALSE(m_root.empty()) << "no temporary directory";
        fs::create_directories(m_root / "a" / "b");
        // The working directory belongs to the whole process, so it is saved before the change for
        // TearDown to put back.
        m_old = fs::current_path();
        fs::current_path(m_root / "a" / "b");
    }
    void TearDown() override
    {
        fs::current_path(m_old);
    }
    std::string root() const { return m_root.string(); }

    kinfold::test::TempDir m_tmp;
    fs::path m_root;  // m_tmp's directory
    fs::path m_old;
};

}  // namespace

// The table pins the rules: directories keep their case, the last part is upper-cased, and an
// extension of up to three characters gives way to the file's own. Eight characters before the dot
// pass (ABCDEFGH), nine do not, and climbing above "/" yields no name.
TEST_F(FileNames, BaseNamesGiveTheirTwoFilesOrNone)
{
    const std::string t = root();
    struct Case {
        std::string base;
        std::string data;  // empty: no name can be built (error 16)
    } cases[] = {
        {"IndiviDB", t + "/a/b/INDIVIDB.DB"},
        {"family/IndiviDB", t + "/a/b/family/INDIVIDB.DB"},
        {"family\\IndiviDB", t + "/a/b/family/INDIVIDB.DB"},
        {"./x", t + "/a/b/X.DB"},
        {"../x", t + "/a/X.DB"},
        {"..\\..\\x.abc", t + "/X.DB"},
        {"/data/family/IndiviDB", "/data/family/INDIVIDB.DB"},
        {"/data/./fam/../family/indivi.db", "/data/family/INDIVI.DB"},
        {"/Data/Family/IndiviDB.old", "/Data/Family/INDIVIDB.DB"},
        {"c:x", t + "/a/b/C:X.DB"},
        {"x.", t + "/a/b/X.DB"},
        {"ABCDEFGH", t + "/a/b/ABCDEFGH.DB"},
        {"ABCDEFGHI", ""},
        {"x.abcd", ""},
        {"x.abc", t + "/a/b/X.DB"},
        {"", ""},
        {"dir/", ""},
        {".", ""},
        {"..", ""},
        {"/data/..", ""},
        {"/../x", ""},
        {"../../../../../../../../../../../../x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("base name \"" + c.base + "\"");
        auto names = buildFileNames(c.base);
        if (c.data.empty()) {
            EXPECT_FALSE(names.has_value());
            continue;
        }
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(names->data, c.data);
        // Cutting the last two characters leaves the dot in place: "X.DB" becomes "X." and then
        // "X.IDX".
        EXPECT_EQ(names->index, c.data.substr(0, c.data.size() - 2) + "IDX");
    }
}

TEST_F(FileNames, AnExistingFileDifferingOnlyInCaseIsTheSameFile)
{
    const std::string t = root() + "/a/b/";
    // The temporary stream closes at the end of the statement, so the file is on disk before any
    // lookup.
    std::ofstream(t + "individb.db") << "x";
    std::ofstream(t + "IndiviDB.Idx") << "x";
    auto names = buildFileNames("IndiviDB");
    ASSERT_TRUE(names);
    EXPECT_EQ(existingFileName(names->data), t + "individb.db");
    EXPECT_EQ(existingFileName(names->index), t + "IndiviDB.Idx");

    // The canonical name wins when it exists too; a missing file keeps it.
    std::ofstream(t + "INDIVIDB.DB") << "x";
    // Both spellings must exist side by side here, which needs a case-sensitive file system.
    EXPECT_EQ(existingFileName(names->data), t + "INDIVIDB.DB");
    EXPECT_EQ(existingFileName(t + "OTHER.DB"), t + "OTHER.DB");
    // Even the directory is missing here, and the name still comes back unchanged.
    EXPECT_EQ(existingFileName(t + "nodir/OTHER.DB"), t + "nodir/OTHER.DB");
}
