// The INI profile: case-insensitive names, round trips of awkward text,
// whole-section deletion, atomic saving and where the file lives.
#include "app/profile.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kinfold::app::IniProfile;

namespace {

using kinfold::test::TempDir;

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Profile, AwkwardNamesAndValuesRoundTripThroughTheFile)
{
    struct Case {
        const char* what;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"slash", "Smith/Jones", "/home/a b/fam/"},
        {"backslash", "C:\\FAMILY\\", "C:\\FAMILY\\"},
        {"equals", "a=b", "x=y=z"},
        {"bracket", "[Old] Family", "[not a section]"},
        {"comment signs", ";Semi #hash", "; # kept"},
        {"non-ASCII", "Müller-Łukasiewicz Ωμέγα", "/home/ü/Stammbaum/"},
        {"outer blanks", "  padded  ", "  value  "},
        {"escape-like", "\\n not a newline \\s", "\\= \\\\"},
        {"line breaks", "two\nlines\r", "tab\there"},
    };
    TempDir dir;
    const std::string path = dir.file("kinfold.ini");
    {
        IniProfile p(path);
        for (const auto& c : cases)
            ASSERT_TRUE(p.writeString("KinFamilies", c.key, c.value)) << c.what;
    }
    IniProfile again(path);
    std::vector<std::string> expectKeys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(again.getString("KinFamilies", c.key), c.value);
        expectKeys.push_back(c.key);
    }
    EXPECT_EQ(again.keys("KinFamilies"), expectKeys);
}

TEST(Profile, SectionsAndKeysMatchWithoutRegardToCase)
{
    TempDir dir;
    IniProfile p(dir.file("p.ini"));
    ASSERT_TRUE(p.writeString("KINFOLD", "DBPath", "/a/"));
    ASSERT_TRUE(p.writeString("kinfold", "dbpath", "/b/"));  // the same key
    ASSERT_TRUE(p.writeString("KinFamilies", "Müller", "/m/"));
    EXPECT_EQ(p.getString("Kinfold", "DBPATH"), "/b/");
    EXPECT_EQ(p.getString("KINFAMILIES", "MÜLLER"), "/m/");
    EXPECT_EQ(p.getString("KinFamilies", "Muller", "none"), "none");
    // The spelling first written stays.
    EXPECT_EQ(p.keys("KINFOLD"), std::vector<std::string>{"DBPath"});
    EXPECT_EQ(slurp(dir.file("p.ini")), "[KINFOLD]\nDBPath=/b/\n\n[KinFamilies]\nMüller=/m/\n");
}

TEST(Profile, DeletingASectionRemovesEveryKeyInIt)
{
    TempDir dir;
    IniProfile p(dir.file("p.ini"));
    ASSERT_TRUE(p.writeString("KINFOLD", "DBPath", "/a/"));
    ASSERT_TRUE(p.writeString("KINFOLD", "TITLE", "1"));
    ASSERT_TRUE(p.writeString("KinFamilies", "X", "/x/"));
    ASSERT_TRUE(p.deleteSection("kinfold"));
    EXPECT_FALSE(p.hasSection("KINFOLD"));
    EXPECT_TRUE(IniProfile(dir.file("p.ini")).keys("KINFOLD").empty());
    EXPECT_FALSE(IniProfile(dir.file("p.ini")).hasSection("KINFOLD"));
    EXPECT_EQ(IniProfile(dir.file("p.ini")).getString("KinFamilies", "x"), "/x/");
}

TEST(Profile, ReadsAHandWrittenFile)
{
    const std::string text = "\xEF\xBB\xBF; written by hand\r\n"
                             "stray=before any section\r\n"
                             "[ KINFOLD ]\r\n"
                             "  DBPath = /home/me/Family Tree/  \r\n"
                             "CurFamily=Smith\r\n"
                             "CurFamily=ignored repeat\r\n"
                             "no equals sign\r\n"
                             "[Windows]\n"
                             "device=C:\\PRINTERS\\x\n";
    auto sections = IniProfile::parse(text);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "KINFOLD");
    ASSERT_EQ(sections[0].entries.size(), 2u);
    EXPECT_EQ(sections[0].entries[0].value, "/home/me/Family Tree/");
    EXPECT_EQ(sections[0].entries[1].value, "Smith");
    // A backslash that starts none of our escapes is part of the text.
    EXPECT_EQ(sections[1].entries[0].value, "C:\\PRINTERS\\x");
}

TEST(Profile, SavingReplacesTheFileWholeOrNotAtAll)
{
    TempDir dir;
    const std::string path = dir.file("sub/kinfold.ini");  // the folder is made
    IniProfile p(path);
    ASSERT_TRUE(p.writeString("KINFOLD", "DBPath", "/a/"));
    EXPECT_EQ(slurp(path), "[KINFOLD]\nDBPath=/a/\n");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "sub"))
        ++files;
    EXPECT_EQ(files, 1);

    // A profile whose folder is a plain file cannot be saved: the write
    // fails and the value is not kept in memory either.
    {
        std::ofstream(dir.file("blocker")) << "x";
    }
    IniProfile blocked(dir.file("blocker/kinfold.ini"));
    EXPECT_FALSE(blocked.writeString("KINFOLD", "DBPath", "/b/"));
    EXPECT_EQ(blocked.getString("KINFOLD", "DBPath", "unset"), "unset");
}

TEST(Profile, DefaultPathFollowsTheEnvironment)
{
    struct Case {
        const char* profile;
        const char* xdg;
        const char* home;
        std::string expect;
    };
    const Case cases[] = {
        {"/p/my.ini", "/x", "/h", "/p/my.ini"},
        {nullptr, "/x", "/h", "/x/kinfold/kinfold.ini"},
        {"", "", "/h", "/h/.config/kinfold/kinfold.ini"},
    };
    auto keep = [](const char* n) {
        const char* v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto put = [](const char* n, const char* v) {
        if (v)
            ::setenv(n, v, 1);
        else
            ::unsetenv(n);
    };
    auto oldP = keep("KINFOLD_PROFILE"), oldX = keep("XDG_CONFIG_HOME"), oldH = keep("HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        put("KINFOLD_PROFILE", c.profile);
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(kinfold::app::defaultProfilePath(), c.expect);
    }
    put("KINFOLD_PROFILE", oldP ? oldP->c_str() : nullptr);
    put("XDG_CONFIG_HOME", oldX ? oldX->c_str() : nullptr);
    put("HOME", oldH ? oldH->c_str() : nullptr);
}

}  // namespace
