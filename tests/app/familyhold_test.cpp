// The desktop program's open and close of its family on the real core: a
// family the program edited and flushed is stamped when it closes it, so the
// next open of the unchanged files reads no index; a change behind its back,
// a failure it reported, or a rewrite it began makes the next open check.
#include "app/familyhold.h"

#include "../support/counting_filesystem.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "../support/scoped_cache_home.h"

#include "editing/worksheet.h"
#include "genealogy/checkstamp.h"
#include "genealogy/familylock.h"
#include "genealogy/recordbuffer.h"
#include "genealogy/strings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>

using namespace kinfold;
using namespace kinfold::test;
using genealogy::FamilyOpen;

namespace {

class FamilyHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        io::setFileSystem(&m_fs);
        FamilyBuilder b(m_family);
        ASSERT_TRUE(b.open());
        for (int i = 1; i <= 40; ++i)
            ASSERT_TRUE(b.individual(i, "Hold", std::to_string(i), i % 2 ? "M" : "F"));
        b.close();
    }
    void TearDown() override
    {
        app::CloseHeldFamily();
        genealogy::familyLock().release();
        isam::isamexit();
        io::setFileSystem(nullptr);
    }

    // Opens the family as the desktop program does; what the check found,
    // and the index bytes the open read, go to `damage` and `read`.
    FamilyOpen open(std::vector<std::string>& damage, int64_t& read)
    {
        genealogy::SetDBPath(m_family);
        m_fs.indexBytesRead = 0;
        FamilyOpen r = app::OpenFamilyForEditing(damage);
        read = m_fs.indexBytesRead;
        return r;
    }

    // A new individual stored through the Work Sheet, as Save in New mode.
    void addIndividual(const std::string& surname)
    {
        editing::WorkSheet sheet;
        sheet.startNew();
        sheet.editChanged(editing::controlOfField(genealogy::kSurname), surname);
        ASSERT_EQ(sheet.save(), editing::WorkSheet::kSavedAndClosed);
    }

    bool stamped() const { return std::filesystem::exists(genealogy::FamilyStampFile(m_family)); }

    TempDir m_tmp;
    std::string m_family = m_tmp.subdir("family");
    std::string m_cache = m_tmp.path() + "/cache";
    ScopedCacheHome m_cacheHome{m_cache};
    RecordingMessages m_messages;
    genealogy::ScopedUserMessages m_scope{m_messages};
    CountingFileSystem m_fs;
};

}  // namespace

TEST_F(FamilyHold, EditFlushedByTheProgramIsStampedAtCloseAndAChangeBehindItsBackIsFound)
{
    std::vector<std::string> damage;
    int64_t checked = 0, skipped = 0;
    // Never stamped yet: the check reads the index files.
    ASSERT_EQ(open(damage, checked), FamilyOpen::Opened);
    EXPECT_TRUE(damage.empty());
    EXPECT_FALSE(stamped()) << "open for writing";
    addIndividual("Edited");
    EXPECT_FALSE(stamped()) << "the family is still open";
    ASSERT_EQ(app::CloseHeldFamily(), 1);
    EXPECT_TRUE(stamped());

    ASSERT_EQ(open(damage, skipped), FamilyOpen::Opened);
    EXPECT_TRUE(damage.empty());
    // Only what opening the tables reads.
    EXPECT_LT(skipped, checked) << "the unchanged family was read again";
    ASSERT_EQ(app::CloseHeldFamily(), 1);
    ASSERT_TRUE(stamped());
    // Closed before a re-index: the stamp goes before anything is rewritten.
    app::FamilyAboutToBeRewritten();
    EXPECT_FALSE(stamped());
    ASSERT_EQ(open(damage, checked), FamilyOpen::Opened);
    ASSERT_EQ(app::CloseHeldFamily(), 1);
    ASSERT_TRUE(stamped());

    // A record added behind the program's back, its keys never written.
    std::string data = m_family + "INDIVIDB.DB";
    writeBytes(data, readBytes(data) + std::string("\x20\x00zz", 4));
    int64_t read = 0;
    ASSERT_EQ(open(damage, read), FamilyOpen::Opened);
    EXPECT_FALSE(damage.empty());
    EXPECT_GT(read, skipped);
    ASSERT_EQ(app::CloseHeldFamily(), 1);
    EXPECT_FALSE(stamped()) << "a damaged family is never stamped";
}

// What keeps the close from stamping a family its open found sound: a
// failure of a table operation the program reported, or a re-index or
// conversion it began.  A new check that finds the family sound gives the
// close its stamp back.
TEST_F(FamilyHold, ReportedFailureOrRewriteLeavesTheFamilyUnstamped)
{
    struct Case {
        const char* name;
        void (*happen)();
    };
    const Case cases[] = {
        {"a failed write reported", [] { genealogy::ReportDbError(genealogy::kMsgEnterFailed, false); }},
        {"a rewrite begun", [] { app::FamilyAboutToBeRewritten(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> damage;
        int64_t read = 0;
        ASSERT_EQ(open(damage, read), FamilyOpen::Opened);
        ASSERT_TRUE(damage.empty());
        addIndividual(c.name);
        c.happen();
        ASSERT_EQ(app::CloseHeldFamily(), 1);
        EXPECT_FALSE(stamped());

        ASSERT_EQ(open(damage, read), FamilyOpen::Opened);
        c.happen();
        m_fs.indexBytesRead = 0;
        EXPECT_TRUE(app::CheckHeldFamily().empty());
        EXPECT_GT(m_fs.indexBytesRead, 0) << "the family was checked again";
        ASSERT_EQ(app::CloseHeldFamily(), 1);
        EXPECT_TRUE(stamped());
    }
}
