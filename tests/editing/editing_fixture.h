// The fixture of the editing tests: a family database in a temporary
// directory, open while the test runs, recorded user messages, the two link
// questions answered from a script, and the family view emptied before and
// after.  At the end the family is closed and checked.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../genealogy/genealogy_fixture.h"
#include "editing/familyview.h"
#include "editing/linkdialogs.h"
#include "editing/linkrules.h"
#include "genealogy/familycheck.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"

namespace kinfold::test {

// Answers "Marriage Data" and "Spouse List" from queues and records what
// was asked.  An empty queue cancels.
class ScriptedDialogs final : public editing::LinkDialogs {
public:
    struct Marriage {
        std::string date;
        std::string place;
    };
    bool marriagePrompt(std::string& date, std::string& place) override
    {
        ++marriageQuestions;
        if (marriageAnswers.empty())
            return false;
        std::optional<Marriage> a = marriageAnswers.front();
        marriageAnswers.pop_front();
        if (!a)
            return false;
        date = a->date;
        place = a->place;
        return true;
    }
    editing::IndividualId selectMarriage(editing::SpouseListArea& area) override
    {
        spouseListNames.push_back(area.name);
        editing::FamilyList lines = editing::spouseListLines(area);
        std::vector<std::string> texts;
        for (const auto& l : lines.lines)
            texts.push_back(l.text);
        spouseListLinesSeen.push_back(texts);
        int row = -1;
        if (!spouseChoices.empty()) {
            row = spouseChoices.front();
            spouseChoices.pop_front();
        }
        return editing::chooseSpouse(lines, row, area);
    }

    // nullopt answers Cancel.
    std::deque<std::optional<Marriage>> marriageAnswers;
    // The line chosen in the Spouse List; -1 (or none left) answers Cancel.
    std::deque<int> spouseChoices;
    int marriageQuestions = 0;
    std::vector<std::string> spouseListNames;
    std::vector<std::vector<std::string>> spouseListLinesSeen;
};

class EditingTest : public FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        editing::familyView().reset();
        b = std::make_unique<FamilyBuilder>(dir());
        ASSERT_TRUE(b->open());
    }
    void TearDown() override
    {
        EXPECT_TRUE(editing::familyViewConsistent());
        editing::familyView().reset();
        b->close();
        if (checkAtEnd) {
            auto problems = genealogy::CheckFamilyDatabase(dir());
            EXPECT_TRUE(problems.empty()) << problems[0];
        }
        FamilyTest::TearDown();
    }

    static editing::FamilyView& view() { return editing::familyView(); }

    // The view centred on `id`, as Show fills it.
    void centre(genealogy::IndividualId id)
    {
        view().reset();
        view().centreIndividualId = id;
        editing::ShowCentreAgain();
    }

    // A pick-list line for `id` with its display text.
    std::optional<editing::PickedLine> picked(genealogy::IndividualId id)
    {
        genealogy::RecordBuffer& l = genealogy::family().lookupIndividual;
        if (genealogy::FindIndividual(id, l) != 2)
            return editing::PickedLine{id, "?"};
        return editing::PickedLine{id, editing::displayText(l)};
    }

    int place(genealogy::IndividualId id, int box)
    {
        return editing::PlaceIndividual(picked(id), editing::DropTarget::box(box));
    }

    // The ids shown in a list, in order.
    static std::vector<genealogy::IndividualId> ids(const editing::FamilyList& list)
    {
        std::vector<genealogy::IndividualId> out;
        for (const auto& l : list.lines)
            out.push_back(l.id);
        return out;
    }
    // The id a box holds, -1 for none.
    static genealogy::IndividualId boxId(int box)
    {
        const auto& b = view().box(box);
        if (!b.idText)
            return -1;
        return genealogy::IndividualId(genealogy::ParsePosition(*b.idText));
    }

    // Every record of a table (open) in storage order.
    static Records records(int table)
    {
        isam::ISAMDB* db = genealogy::family().tables[size_t(table)];
        return listIndex(db, isam::isamindex(db, isam::kPhysicalIndexName));
    }
    // The RelatiDB record of `child` as {FATHERID, MOTHERID, CHILDPOS}, or
    // nullopt when it has none.
    static std::optional<std::vector<std::string>> parentsOf(genealogy::IndividualId child)
    {
        for (const auto& r : records(genealogy::kRelationshipTable))
            if (r[0] == idText(child))
                return std::vector<std::string>{r[1], r[2], r[3]};
        return std::nullopt;
    }
    // The SpouseDB record (SPSINDIVIDUALID a, SPOUSEID b) as {DATEMARRIED,
    // PLACEMARRIED, SPOUSEPOS}, or nullopt.
    static std::optional<std::vector<std::string>> marriageRecord(genealogy::IndividualId a,
                                                                  genealogy::IndividualId b)
    {
        for (const auto& r : records(genealogy::kSpouseTable))
            if (r[1] == idText(a) && r[0] == idText(b))
                return std::vector<std::string>{r[2], r[3], r[4]};
        return std::nullopt;
    }

    static std::string msg(int id) { return std::string(genealogy::LoadString(id)); }

    std::unique_ptr<FamilyBuilder> b;
    ScriptedDialogs dialogs;
    editing::ScopedLinkDialogs dialogScope{dialogs};
    bool checkAtEnd = true;
};

}  // namespace kinfold::test
