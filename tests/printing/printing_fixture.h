// The fixture of the printing tests: a family database in a temporary
// directory, open while the test runs, recorded user messages, a recording
// canvas, and settings with a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../genealogy/genealogy_fixture.h"
#include "editing/familyview.h"
#include "genealogy/schema.h"
#include "printing/printsettings.h"
#include "recordingcanvas.h"

namespace kinfold::test {

class PrintingTest : public FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        editing::familyView().reset();
        b = std::make_unique<FamilyBuilder>(dir());
        ASSERT_TRUE(b->open());
        settings.printedAt = 1700000000;  // 11/14/23 22:13:20 UTC
    }
    void TearDown() override
    {
        editing::familyView().reset();
        b->close();
        FamilyTest::TearDown();
    }

    // An individual "S<id>, N<id>" born "b<id>" at "pb<id>", died "d<id>" at
    // "pd<id>", christened and buried likewise.
    void person(genealogy::IndividualId id, const std::string& sex, const std::string& notes = "")
    {
        using namespace genealogy;
        std::string k = std::to_string(id);
        std::vector<std::string> r(kIndividualFieldCount);
        r[kIndividualId] = idText(id);
        r[kSurname] = "S" + k;
        r[kName] = "N" + k;
        r[kDateBorn] = "b" + k;
        r[kPlaceBorn] = "pb" + k;
        r[kDateChristened] = "c" + k;
        r[kPlaceChristened] = "pc" + k;
        r[kDateDied] = "d" + k;
        r[kPlaceDied] = "pd" + k;
        r[kDateBuried] = "u" + k;
        r[kPlaceBuried] = "pu" + k;
        r[kNotes] = notes;
        r[kSex] = sex;
        ASSERT_TRUE(b->add(kIndividualTable, r));
    }

    // A full ancestry of `generations` generations, numbered as a heap: the
    // root is 1, the father of k is 2k and the mother 2k + 1, each couple
    // married on "m<father>" at "pm<father>".  `withoutParents` lists the
    // individuals left without a RelatiDB record.
    void ancestry(int generations, std::vector<int> withoutParents = {})
    {
        const int last = (1 << generations) - 1;
        for (int k = 1; k <= last; ++k)
            person(k, k == 1 || k % 2 == 0 ? "M" : "F");
        for (int k = 1; 2 * k + 1 <= last; ++k) {
            if (std::ranges::find(withoutParents, k) != withoutParents.end())
                continue;
            ASSERT_TRUE(b->parents(k, 2 * k, 2 * k + 1));
            ASSERT_TRUE(
                b->marriage(2 * k, 2 * k + 1, "m" + std::to_string(2 * k), "pm" + std::to_string(2 * k)));
        }
    }

    static std::string name(int id) { return "S" + std::to_string(id) + ", N" + std::to_string(id); }

    std::unique_ptr<FamilyBuilder> b;
    RecordingCanvas canvas;
    printing::PrintSettings settings;
    printing::NoPrintMonitor quiet;
};

// Every pair of texts on a page whose device rectangles overlap.
inline std::vector<std::string> overlaps(const RecordingCanvas& c, int page)
{
    std::vector<std::string> out;
    std::vector<Op> t = c.texts(page);
    for (size_t i = 0; i < t.size(); ++i)
        for (size_t j = i + 1; j < t.size(); ++j) {
            if (t[i].clip || t[j].clip || t[i].text.empty() || t[j].text.empty())
                continue;
            Rect a = t[i].deviceRect(RecordingCanvas::width(t[i].text, t[i].fontHeight));
            Rect b = t[j].deviceRect(RecordingCanvas::width(t[j].text, t[j].fontHeight));
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                out.push_back("'" + t[i].text + "' and '" + t[j].text + "'");
        }
    return out;
}

}  // namespace kinfold::test
