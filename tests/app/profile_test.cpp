// The INI profile: case-insensitive names, round trips of awkward text,
// whole-section deletion, atomic saving and where the file lives.
#include "app/profile.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using kinfold::app::IniProfile;

namespace {

using kinfold::test::TempDir;

// Binary mode keeps every byte as stored, so line endings are compared too. A file that cannot be
// opened gives an empty string, which the failed-save test relies on for a path below a plain
// file.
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
    // Each row holds text that a plain "key=value" line would lose or misread: an equals sign
    // inside the key, a leading bracket or semicolon, blanks at the ends, or a real line break.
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
        // The writer is gone before `again` opens the same path, so what is read back can only
        // have come from the file.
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
    // Keys come back unescaped and in the order they were written, not sorted.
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
    // Case folding reaches beyond ASCII: "MÜLLER" finds "Müller". The next check shows that it
    // does not drop the umlaut, so "Muller" is another key and yields the default.
    EXPECT_EQ(p.getString("KINFAMILIES", "MÜLLER"), "/m/");
    EXPECT_EQ(p.getString("KinFamilies", "Muller", "none"), "none");
    // The spelling first written stays.
    EXPECT_EQ(p.keys("KINFOLD"), std::vector<std::string>{"DBPath"});
    // The exact layout: the second write replaced the value in place, and one empty line stands
    // between sections but none after the last.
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
    // A fresh profile reads the disk, so the deletion must have reached the file and not just the
    // memory of `p`.
    EXPECT_TRUE(IniProfile(dir.file("p.ini")).keys("KINFOLD").empty());
    EXPECT_FALSE(IniProfile(dir.file("p.ini")).hasSection("KINFOLD"));
    EXPECT_EQ(IniProfile(dir.file("p.ini")).getString("KinFamilies", "x"), "/x/");
}

TEST(Profile, ReadsAHandWrittenFile)
{
    // The text mixes a UTF-8 byte order mark, CRLF and LF line ends, and blanks inside the section
    // brackets. The escape \xBF ends at the semicolon; a hex digit directly after it would be
    // taken into the escape.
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
    // Two entries remain of four lines: the first `CurFamily` wins over its repeat, and the line
    // without an equals sign is dropped. The stray line before the first header makes no section
    // either.
    ASSERT_EQ(sections[0].entries.size(), 2u);
    // Blanks around the value are trimmed, the one inside "Family Tree" stays.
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
        // The unnamed stream closes at the end of the statement, so the file exists before the
        // profile tries to use its path as a folder.
        std::ofstream(dir.file("blocker")) << "x";
    }
    IniProfile blocked(dir.file("blocker/kinfold.ini"));
    EXPECT_FALSE(blocked.writeString("KINFOLD", "DBPath", "/b/"));
    EXPECT_EQ(blocked.getString("KINFOLD", "DBPath", "unset"), "unset");
}

TEST(Profile, AChangeKeepsWhatWasEditedByHandMeanwhile)
{
    TempDir dir;
    const std::string path = dir.file("kinfold.ini");
    IniProfile p(path);
    ASSERT_TRUE(p.writeString("KINFOLD", "DBPath", "/a/"));
    // While the program runs, someone edits the file: a comment and a line
    // above the first section, a comment and a setting in a section, a
    // section of another program's.
    {
        // This goes past `p`, whose last known content is a single key.
        std::ofstream(path, std::ios::binary) << "# my settings\n"
                                                 "; keep this\n"
                                                 "\n"
                                                 "[KINFOLD]\n"
                                                 "; the family I work on\n"
                                                 "DBPath=/a/\n"
                                                 "TITLE=1\n"
                                                 "\n"
                                                 "[Other]\n"
                                                 "x=y\n";
    }
    // The write has to start from the file as it is now; saving what `p` remembered would lose the
    // comments, `TITLE` and the other section. The new key lands after the last key of its
    // section, before the empty line.
    ASSERT_TRUE(p.writeString("KINFOLD", "CurFamily", "Smith"));
    EXPECT_EQ(slurp(path), "# my settings\n"
                           "; keep this\n"
                           "\n"
                           "[KINFOLD]\n"
                           "; the family I work on\n"
                           "DBPath=/a/\n"
                           "TITLE=1\n"
                           "CurFamily=Smith\n"
                           "\n"
                           "[Other]\n"
                           "x=y\n");
    // The values read during that write are visible through `p` as well.
    EXPECT_EQ(p.getString("Other", "x"), "y");

    // Deleting the key a comment stood above keeps the comment in its place.
    ASSERT_TRUE(p.deleteKey("KINFOLD", "DBPath"));
    EXPECT_EQ(slurp(path), "# my settings\n; keep this\n\n[KINFOLD]\n; the family I work on\n"
                           "TITLE=1\nCurFamily=Smith\n\n[Other]\nx=y\n");
    // A file removed by hand starts again empty.
    fs::remove(path);
    ASSERT_TRUE(p.writeString("KINFOLD", "DBPath", "/b/"));
    // `TITLE` and `CurFamily`, which `p` had seen earlier, are not written back.
    EXPECT_EQ(slurp(path), "[KINFOLD]\nDBPath=/b/\n");
}

TEST(Profile, SavingKeepsThePermissionBits)
{
    TempDir dir;
    // Mode 0400 is the telling one: an ordinary user cannot write into such a file, but can
    // replace it, since that needs write permission on the folder alone. The replacement must then
    // be given the old file's mode.
    for (fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664), fs::perms(0400)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string path = dir.file("p.ini");
        fs::remove(path);
        {
            std::ofstream(path) << "[KINFOLD]\nDBPath=/a/\n";
        }
        // The mode is set after the content is written, because 0400 would stop an ordinary user
        // from opening the file for writing, and because the umask affects the mode at creation.
        fs::permissions(path, mode);
        IniProfile p(path);
        if (::access(path.c_str(), R_OK) != 0)
            continue;  // a file we may not even read is not ours to change
        ASSERT_TRUE(p.writeString("KINFOLD", "CurFamily", "x")) << p.lastError();
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, mode);
        EXPECT_EQ(slurp(path), "[KINFOLD]\nDBPath=/a/\nCurFamily=x\n");
    }
}

TEST(Profile, AFailedSaveSaysWhyAndChangesNothing)
{
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> prepare;  // the profile's path
        // Compared with `lastError()` in full, so it must be the system's own wording for the
        // error.
        std::string cause;
    };
    const Case cases[] = {
        {"read-only folder",
         [](const TempDir& d) {
             std::string folder = d.subdir("ro");
             {
                 std::ofstream(folder + "p.ini") << "[KINFOLD]\nDBPath=/a/\n";
             }
             // The file is written first, as 0555 lets the folder be read and entered but no entry
             // be created or replaced in it.
             fs::permissions(folder, fs::perms(0555));
             return folder + "p.ini";
         },
         "Permission denied"},
        {"folder that is a file",
         [](const TempDir& d) {
             {
                 std::ofstream(d.file("file")) << "x";
             }
             return d.file("file/p.ini");
         },
         "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = c.prepare(dir);
        const std::string folder = fs::path(path).parent_path().string();
        if (c.cause == "Permission denied" && ::access(folder.c_str(), W_OK) == 0) {
            // Permission bits do not bind this user (root): nothing to see.
            fs::permissions(folder, fs::perms(0755));
            continue;
        }
        // In the second row nothing can be read at this path, so `before` is empty and must stay
        // so.
        const std::string before = slurp(path);
        IniProfile p(path);
        EXPECT_FALSE(p.writeString("KINFOLD", "DBPath", "/b/"));
        EXPECT_EQ(p.lastError(), c.cause);
        EXPECT_EQ(p.fileName(), path);
        EXPECT_EQ(slurp(path), before);
        // The old value differs by row: "/a/" where a file was there, none where the path is
        // impossible. The check therefore only rules out the refused value.
        EXPECT_NE(p.getString("KINFOLD", "DBPath"), "/b/");
        // Gives the folder its write permission back, so that its contents can be deleted again.
        fs::permissions(fs::path(path).parent_path(), fs::perms(0755));
    }
}

TEST(Profile, DefaultPathFollowsTheEnvironment)
{
    struct Case {
        // A null pointer means the variable is unset, "" that it is set but empty. The last row
        // shows that empty counts as unset: both earlier variables are passed over and `HOME`
        // supplies the path.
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
        // The text is copied because a later `setenv` may invalidate the pointer `getenv`
        // returned.
        const char* v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto put = [](const char* n, const char* v) {
        if (v)
            ::setenv(n, v, 1);
        else
            ::unsetenv(n);
    };
    // The environment belongs to the whole process, so the old values are saved before the loop
    // and restored after it. The loop uses EXPECT, not ASSERT, so a mismatch does not skip the
    // restoring.
    auto oldP = keep("KINFOLD_PROFILE"), oldX = keep("XDG_CONFIG_HOME"), oldH = keep("HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        put("KINFOLD_PROFILE", c.profile);
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(kinfold::app::defaultProfilePath(), c.expect);
    }
    // A variable that was unset before is unset again, not left empty.
    put("KINFOLD_PROFILE", oldP ? oldP->c_str() : nullptr);
    put("XDG_CONFIG_HOME", oldX ? oldX->c_str() : nullptr);
    put("HOME", oldH ? oldH->c_str() : nullptr);
}

}  // namespace
