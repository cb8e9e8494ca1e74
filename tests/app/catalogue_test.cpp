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
        log += "open " + path + ";";
        tablesOpen = !failOpen.contains(path);
        return tablesOpen;
    }
    bool checkDataVersion() override
    {
        log += "check;";
        return acceptLayout;
    }
    void warn(int id) override { warnings.push_back(id); }
    void setTitle(const std::string& t) override { title = t; }

    app::Profile& m_profile;
    std::string path;
    bool open = false;
    bool tablesOpen = false;
    std::set<std::string> failOpen;
    bool acceptLayout = true;
    std::string log;
    std::vector<int> warnings;
    std::string title = "Kinfold - Old";
};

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
        host.open = host.tablesOpen = true;
    }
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
    std::string noSlash = f.newDir.substr(0, f.newDir.size() - 1);
    EXPECT_EQ(app::switchFamily(f.host, "New/One", noSlash, true), app::SwitchResult::Switched);
    EXPECT_EQ(f.host.log, "close;open " + f.newDir + ";check;");
    EXPECT_TRUE(f.host.open);
    EXPECT_EQ(f.host.path, f.newDir);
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
        std::string target = c.unusableDir ? f.dir.file("missing/deeper") : f.newDir;
        if (c.failNew)
            f.host.failOpen.insert(target);
        if (c.failOld)
            f.host.failOpen.insert(f.oldDir);
        f.host.acceptLayout = !c.refuseLayout;
        EXPECT_EQ(app::switchFamily(f.host, "New", target, true), c.result);
        EXPECT_EQ(f.host.warnings, c.warnings);
        EXPECT_EQ(f.host.open, c.openAfter);
        EXPECT_EQ(f.host.tablesOpen, c.openAfter);
        f.expectProfileUnchanged();
        if (c.unusableDir) {
            EXPECT_EQ(f.host.log, "");  // the open family was not touched
        }
    }
}

TEST(Catalogue, NamesAreTakenWithoutRegardToCase)
{
    TempDir dir;
    app::IniProfile p(dir.file("p.ini"));
    p.writeString("KinFamilies", "Smith", "/s/");
    p.writeString("KinFamilies", "Ärger", "/a/");
    p.writeString("KinFamilies", "Listed without directory", "");
    struct Case {
        const char* name;
        bool taken;
    };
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
    EXPECT_EQ(app::withTrailingSlash("/a/b/"), "/a/b/");
}

}  // namespace
