// The family catalogue and the switch between family databases, with a host
// that records what the program was asked to do.
#include "app/catalogue.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
namespace app = kinfold::app;

namespace {

using kinfold::test::TempDir;

// Stands in for the program's shell. Each close, open, check and question is appended to `log`, so
// one string comparison proves both which calls were made and their order. `open` is the flag the
// code under test sets through setDatabaseOpen(), while `tablesOpen` follows the actual closes and
// opens; keeping them apart lets a test notice when they disagree.
class FakeHost : public app::FamilyHost {
public:
    explicit FakeHost(app::Profile& p) : m_profile(p) {}
    app::Profile& profile() override { return m_profile; }
    std::string dbPath() const override { return path; }
    void setDbPath(const std::string& d) override { path = d; }
    bool databaseOpen() const override { return open; }
    void setDatabaseOpen(bool o) override { open = o; }
    void closeFamily() override
    {
        log += "close;";
        tablesOpen = false;
    }
    bool openFamilyTables() override
    {
        // The path is logged as it stands at the call, which shows that setDbPath() came before
        // the open.
        log += "open " + path + ";";
        // Matched as an exact string, so a directory put into failOpen must be spelt as the switch
        // passes it on.
        tablesOpen = !failOpen.contains(path);
        return tablesOpen;
    }
    bool checkDataVersion() override
    {
        log += "check;";
        return acceptLayout;
    }
    void warn(int id, const std::string& d) override
    {
        warnings.push_back(id);
        warnedAbout = d;
    }
    void setTitle(const std::string& t) override { title = t; }
    // Directories count as having tables unless a test lists them, so most tests never meet the
    // create question.
    bool tablesPresent(const std::string& d) override { return !withoutTables.contains(d); }
    bool confirmCreate(const std::string& d) override
    {
        log += "ask " + d + ";";
        return createAnswer;
    }
    void profileNotSaved() override { ++notSaved; }

    app::Profile& m_profile;
    std::string path;
    bool open = false;
    bool tablesOpen = false;
    std::set<std::string> failOpen;
    bool acceptLayout = true;
    std::string log;
    std::vector<int> warnings;
    std::string warnedAbout;
    // Starts as the old family's title, so that expectProfileUnchanged() can tell whether a failed
    // switch left it alone.
    std::string title = "Kinfold - Old";
    std::set<std::string> withoutTables;
    bool createAnswer = false;
    int notSaved = 0;
};

// A profile whose saving can be made to fail, as a full disk or a folder
// made read-only would.
class FailingProfile : public app::Profile {
public:
    // Reads and deletions go through to the real profile; only the two writing methods can fail.
    // The real profile is held by reference and must outlive this one.
    explicit FailingProfile(app::Profile& real) : m_real(real) {}
    std::string getString(std::string_view s, std::string_view k, std::string_view f) const override
    {
        return m_real.getString(s, k, f);
    }
    bool writeString(std::string_view s, std::string_view k, std::string_view v) override
    {
        // While failSaves is set the real profile is not even called, so a failed save leaves
        // nothing half written in it.
        return !failSaves && m_real.writeString(s, k, v);
    }
    bool writeStrings(std::span<const Setting> settings) override
    {
        return !failSaves && m_real.writeStrings(settings);
    }
    bool deleteKey(std::string_view s, std::string_view k) override { return m_real.deleteKey(s, k); }
    bool deleteSection(std::string_view s) override { return m_real.deleteSection(s); }
    std::vector<std::string> keys(std::string_view s) const override { return m_real.keys(s); }
    bool hasSection(std::string_view s) const override { return m_real.hasSection(s); }
    bool failSaves = true;

private:
    app::Profile& m_real;
};

// A program with the family "Old" open and an empty folder ready for a second one. The member
// order matters: the profile's file lies in `dir` and the host refers to `profile`, so each is
// built after what it needs and destroyed before it.
struct Fixture {
    TempDir dir;
    app::IniProfile profile{dir.file("kinfold.ini")};
    FakeHost host{profile};
    std::string oldDir = dir.subdir("old");
    std::string newDir = dir.subdir("new");

    Fixture()
    {
        profile.writeString("KinFamilies", "Old", oldDir);
        profile.writeString("KINFOLD", "DBPath", oldDir);
        profile.writeString("KINFOLD", "CurFamily", "Old");
        host.path = oldDir;
        // Flag and tables start in agreement, as after a successful open.
        host.open = host.tablesOpen = true;
    }
    // Checks what a failed switch must leave behind. Comparing the whole key list, not just "Old",
    // also catches an entry for the new family that was written and not taken back.
    void expectProfileUnchanged()
    {
        EXPECT_EQ(profile.getString("KINFOLD", "DBPath"), oldDir);
        EXPECT_EQ(profile.getString("KINFOLD", "CurFamily"), "Old");
        EXPECT_EQ(profile.keys("KinFamilies"), std::vector<std::string>{"Old"});
        EXPECT_EQ(host.title, "Kinfold - Old");
        EXPECT_EQ(host.path, oldDir);
    }
};

TEST(SwitchFamily, SuccessRecordsTheFamilyEverywhere)
{
    Fixture f;
    // subdir() answers with a trailing slash; it is cut off here so that the checks against newDir
    // prove the switch puts it back.
    std::string noSlash = f.newDir.substr(0, f.newDir.size() - 1);
    EXPECT_EQ(app::switchFamily(f.host, "New/One", noSlash, true), app::SwitchResult::Switched);
    // The old tables are closed before the new ones open, and the layout is checked only on open
    // tables.
    EXPECT_EQ(f.host.log, "close;open " + f.newDir + ";check;");
    EXPECT_TRUE(f.host.open);
    EXPECT_EQ(f.host.path, f.newDir);
    // Looked up in small letters although written as "New/One": keys are found without regard to
    // case, and a slash in the name does no harm. CurFamily below keeps the spelling as typed.
    EXPECT_EQ(f.profile.getString("KinFamilies", "new/one"), f.newDir);
    EXPECT_EQ(f.profile.getString("KINFOLD", "DBPath"), f.newDir);
    EXPECT_EQ(f.profile.getString("KINFOLD", "CurFamily"), "New/One");
    EXPECT_EQ(f.host.title, "Kinfold - New/One");
    EXPECT_TRUE(f.host.warnings.empty());
}

TEST(SwitchFamily, FailuresLeaveEverythingAsItWas)
{
    struct Case {
        const char* what;
        bool failNew;
        bool refuseLayout;
        bool failOld;
        bool unusableDir;
        app::SwitchResult result;
        // 322 is the message that the data files could not be created. It comes once per failed
        // open, so the case where the old family fails too expects it twice; a declined conversion
        // adds no warning.
        std::vector<int> warnings;
        bool openAfter;
    };
    const Case cases[] = {
        {"tables cannot be created",
         true,
         false,
         false,
         false,
         app::SwitchResult::PreviousRestored,
         {322},
         true},
        {"conversion declined", false, true, false, false, app::SwitchResult::PreviousRestored, {}, true},
        {"directory missing", false, false, false, true, app::SwitchResult::PreviousRestored, {322}, true},
        {"previous family cannot be reopened either",
         true,
         false,
         true,
         false,
         app::SwitchResult::NothingOpen,
         {322, 322},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // The parent folder "missing" is never made, so the target cannot be used. It has no
        // trailing slash, which is why warnedAbout is compared with target + "/".
        std::string target = c.unusableDir ? f.dir.file("missing/deeper") : f.newDir;
        if (c.failNew)
            f.host.failOpen.insert(target);
        if (c.failOld)
            f.host.failOpen.insert(f.oldDir);
        f.host.acceptLayout = !c.refuseLayout;
        EXPECT_EQ(app::switchFamily(f.host, "New", target, true), c.result);
        EXPECT_EQ(f.host.warnings, c.warnings);
        EXPECT_EQ(f.host.open, c.openAfter);
        // Checked beside `open` so that the flag cannot claim a database whose tables are closed,
        // or the reverse.
        EXPECT_EQ(f.host.tablesOpen, c.openAfter);
        // Holds even for NothingOpen: the path, title and profile still name the old family
        // although no tables are open.
        f.expectProfileUnchanged();
        if (c.unusableDir) {
            EXPECT_EQ(f.host.log, "");  // the open family was not touched
            EXPECT_EQ(f.host.warnedAbout, target + "/");
        }
    }
}

TEST(SwitchFamily, AKnownFamilyWithoutTablesIsCreatedOnlyWhenTheUserSaysSo)
{
    for (bool create : {false, true}) {
        SCOPED_TRACE(create ? "create" : "do not create");
        Fixture f;
        f.host.withoutTables.insert(f.newDir);
        f.host.createAnswer = create;
        EXPECT_EQ(app::switchFamily(f.host, "New", f.newDir, true),
                  create ? app::SwitchResult::Switched : app::SwitchResult::PreviousRestored);
        if (create) {
            // The question comes before the close. A refusal therefore leaves the old family open
            // throughout, with no reopening that could fail.
            EXPECT_EQ(f.host.log, "ask " + f.newDir + ";close;open " + f.newDir + ";check;");
        } else {
            EXPECT_EQ(f.host.log, "ask " + f.newDir + ";");  // the open family not touched
            f.expectProfileUnchanged();
        }
    }
    // A new family in an empty folder is what New Family is for: no question.
    Fixture f;
    f.host.withoutTables.insert(f.newDir);
    // The last argument, `existing`, is what decides: with false, missing tables are expected and
    // the host is not asked.
    EXPECT_EQ(app::switchFamily(f.host, "New", f.newDir, false), app::SwitchResult::Switched);
    EXPECT_EQ(f.host.log.find("ask"), std::string::npos);
}

TEST(SwitchFamily, AProfileThatCannotBeSavedUndoesTheSwitch)
{
    Fixture f;
    FailingProfile failing(f.profile);
    // A second host is needed because the fixture's own writes to the working profile. Both
    // profiles share one store, so f.profile below shows what was really saved.
    FakeHost host{failing};
    host.path = f.oldDir;
    host.open = host.tablesOpen = true;
    EXPECT_EQ(app::switchFamily(host, "New", f.newDir, true), app::SwitchResult::PreviousRestored);
    EXPECT_EQ(host.notSaved, 1);
    // The save is tried only after the new family has opened and passed its check. When it fails,
    // the new tables are closed and the old ones opened again, this time without a layout check.
    EXPECT_EQ(host.log, "close;open " + f.newDir + ";check;close;open " + f.oldDir + ";");
    EXPECT_TRUE(host.open);
    EXPECT_EQ(host.path, f.oldDir);
    EXPECT_EQ(host.title, "Kinfold - Old");
    EXPECT_EQ(f.profile.getString("KINFOLD", "DBPath"), f.oldDir);
    EXPECT_EQ(f.profile.getString("KINFOLD", "CurFamily"), "Old");
    EXPECT_EQ(f.profile.keys("KinFamilies"), std::vector<std::string>{"Old"});
}

TEST(Catalogue, AFolderInUseByAnotherFamilyIsFound)
{
    TempDir dir;
    const std::string smith = dir.subdir("smith");
    const std::string linked = dir.file("link");
    fs::create_directory_symlink(smith, linked);
    app::IniProfile p(dir.file("p.ini"));
    p.writeString("KinFamilies", "Smith", smith);
    // An entry without a directory must not be reported as the owner of a folder.
    p.writeString("KinFamilies", "Empty", "");
    struct Case {
        const char* what;
        std::string dir;
        const char* name;
        std::string owner;
    };
    const Case cases[] = {
        {"same spelling", smith, "Jones", "Smith"},
        {"without its slash", smith.substr(0, smith.size() - 1), "Jones", "Smith"},
        {"through a link", linked, "Jones", "Smith"},
        {"the family itself, in other letters", smith, "SMITH", ""},
        {"a folder nobody uses", dir.subdir("free"), "Jones", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer is the owner's name as catalogued, or empty when the folder is free or
        // belongs to the family asking. "SMITH" counts as "Smith" itself, so its own folder is no
        // conflict.
        EXPECT_EQ(app::familyUsingDirectory(p, c.dir, c.name), c.owner);
    }
}

TEST(Catalogue, MessagesNameTheProfileFileAndTheFolder)
{
    EXPECT_EQ(app::profileNamedText("Couldn't create the data files.  Check the DBPath in the WIN.INI file.",
                                    "/home/u/.config/kinfold/kinfold.ini"),
              "Couldn't create the data files.  Check the DBPath in the /home/u/.config/kinfold/kinfold.ini "
              "file.");
    // Without the words WIN.INI there is nothing to replace, and the text comes back unchanged.
    EXPECT_EQ(app::profileNamedText("no profile here", "/p.ini"), "no profile here");
    EXPECT_EQ(app::folderNamedText("Couldn't create the data files.", "/f/"),
              "Couldn't create the data files.\n\nFolder: /f/");
    EXPECT_EQ(app::profileNotSavedText("/p.ini", "Permission denied"),
              "The settings could not be saved in /p.ini: Permission denied.\n\nThe change was not made.");
}

TEST(Catalogue, NamesAreTakenWithoutRegardToCase)
{
    TempDir dir;
    app::IniProfile p(dir.file("p.ini"));
    p.writeString("KinFamilies", "Smith", "/s/");
    // A letter outside ASCII: folding only A to Z would miss that "ärger" and "ÄRGER" are the same
    // name.
    p.writeString("KinFamilies", "Ärger", "/a/");
    p.writeString("KinFamilies", "Listed without directory", "");
    struct Case {
        const char* name;
        bool taken;
    };
    // Two results are easy to get wrong: the empty name counts as taken, so it cannot be given to
    // a new family, while a name listed without a directory is still free.
    const Case cases[] = {
        {"Smith", true}, {"SMITH", true},  {"smith", true}, {"ärger", true},
        {"ÄRGER", true}, {"Smyth", false}, {"", true},      {"Listed without directory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::familyNameTaken(p, c.name), c.taken);
    }
}

TEST(Catalogue, DirectoriesEndWithASlash)
{
    EXPECT_EQ(app::withTrailingSlash("/a/b"), "/a/b/");
    // A slash already there is not doubled, so the function may be applied again to its own
    // result.
    EXPECT_EQ(app::withTrailingSlash("/a/b/"), "/a/b/");
}

}  // namespace
