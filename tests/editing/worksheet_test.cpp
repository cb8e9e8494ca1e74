// The Individual Work Sheet's rules: ids of new individuals, Save in both
// modes with the marriages and the events, Delete with its checks, the
// changed-flag questions, stepping and searching, and values kept whole.
#include "editing_fixture.h"

#include "btree/fileio.h"
#include "editing/fieldtext.h"
#include "editing/tablechanges.h"
#include "editing/worksheet.h"

using namespace kinfold;
using namespace kinfold::editing;
using namespace kinfold::test;
using genealogy::Answer;
using genealogy::FormatIndividualId;
using genealogy::kEventTable;
using genealogy::kIndividualTable;
using genealogy::kSpouseTable;

namespace {

class Sheet : public EditingTest {
protected:
    static std::string id(IndividualId i) { return FormatIndividualId(i); }

    // The sheet in Modify mode on individual `who`, as the Individual List
    // opens it.
    void open(IndividualId who, bool restricted = false)
    {
        ASSERT_EQ(LoadSelectedIndividual(who), 1);
        sheet.showModify(restricted);
    }
    // Types into the edit of `control` as a user does.
    void type(int control, const std::string& text) { sheet.editChanged(control, text); }

    // A new individual saved through the sheet; its id.
    IndividualId add(const std::string& surname, const std::string& name)
    {
        sheet.startNew();
        type(kSurnameEdit, surname);
        type(kNameEdit, name);
        EXPECT_EQ(sheet.save(), WorkSheet::kSavedAndClosed);
        return IndividualId(genealogy::ParsePosition(sheet.idText()));
    }

    // The record of `who` in IndiviDB, or empty.
    static std::vector<std::string> individual(IndividualId who)
    {
        for (const auto& r : records(kIndividualTable))
            if (r[0] == id(who))
                return r;
        return {};
    }
    // The events of `who` as stored, in storage order: {tag, date, place}.
    static Records eventsOf(IndividualId who)
    {
        Records out;
        for (const auto& r : records(kEventTable))
            if (r[0] == id(who))
                out.push_back({r[1], r[2], r[3]});
        return out;
    }
    static Records sorted(Records r)
    {
        std::ranges::sort(r);
        return r;
    }

    WorkSheet sheet;
};

// John Smith (0, M) married Mary Jones (1) and Kate Hill (4); John has a
// confirmation and a baptism.  Ann (2) is their child.  Zoe Park (9) is
// unlinked.
class Family : public Sheet {
protected:
    void SetUp() override
    {
        Sheet::SetUp();
        ASSERT_TRUE(b->individual(0, "Smith", "John", "M", "first line\r\nsecond line"));
        ASSERT_TRUE(b->individual(1, "Jones", "Mary", "F"));
        ASSERT_TRUE(b->individual(2, "Smith", "Ann", "F"));
        ASSERT_TRUE(b->individual(4, "Hill", "Kate", "F"));
        ASSERT_TRUE(b->individual(9, "Park", "Zoe", "F"));
        ASSERT_TRUE(b->parents(2, 0, 1, 0));
        ASSERT_TRUE(b->marriage(0, 1, "1900", "London", 1, 0));
        ASSERT_TRUE(b->marriage(0, 4, "1920", "York", 0, 0));
        ASSERT_TRUE(b->event(0, "CONF", "1890", "Leeds"));
        ASSERT_TRUE(b->event(0, "BAPM", "1880", "Hull"));
        ASSERT_TRUE(b->event(9, "GRAD", "1950", "Oxford"));
    }
};

}  // namespace

TEST_F(Sheet, IdsStartAtZeroAndTheHighestIsGivenAgainOnceDeleted)
{
    EXPECT_EQ(add("Smith", "John"), 0);
    EXPECT_EQ(individual(0)[0], "       0");
    EXPECT_EQ(add("Jones", "Mary"), 1);
    EXPECT_EQ(add("Hill", "Kate"), 2);
    EXPECT_EQ(messages.hints, std::vector<std::string>(3, msg(genealogy::kMsgSaveSuccessful)));

    // Kate had an event; deleting her takes it along, so the next
    // individual, who gets her id, starts without one.
    ASSERT_TRUE(b->event(2, "GRAD", "1950", "Oxford"));
    open(2);
    messages.answers = {Answer::Yes};
    EXPECT_TRUE(sheet.deleteIndividual());
    EXPECT_TRUE(individual(2).empty());
    EXPECT_EQ(messages.hints.back(), msg(genealogy::kMsgDeleteSuccessful));
    EXPECT_EQ(add("Park", "Zoe"), 2);
    EXPECT_TRUE(eventsOf(2).empty());
    EXPECT_EQ(individual(2)[genealogy::kSurname], "Park");
}

TEST_F(Sheet, NewModeStoresTheEditsTheSexAndTheEvents)
{
    sheet.startNew();
    EXPECT_TRUE(sheet.male());
    EXPECT_FALSE(sheet.enabled(kSheetDelete));
    EXPECT_FALSE(sheet.enabled(kSheetNext));
    EXPECT_FALSE(sheet.enabled(kSheetBrowse));
    EXPECT_TRUE(sheet.enabled(kSurnameEdit));
    for (int f = genealogy::kSurname; f < genealogy::kSex; ++f)
        type(controlOfField(f), "v" + std::to_string(f));
    sheet.sexClicked(false);
    EventPrompt p = openEventPrompt(sheet.events(), 0);
    EventLine e;
    ASSERT_EQ(eventPromptOk(sheet.events(), 0, p, 3, "1990", "Rome", "", e), kEventAccepted);
    applyEventPrompt(sheet.events(), 0, kEventAccepted, e);
    EXPECT_TRUE(sheet.changed());
    ASSERT_EQ(sheet.save(), WorkSheet::kSavedAndClosed);
    EXPECT_FALSE(sheet.changed());
    std::vector<std::string> expected = {id(0), "v1", "v2", "v3",  "v4",  "v5", "v6",
                                         "v7",  "v8", "v9", "v10", "v11", "F"};
    EXPECT_EQ(individual(0), expected);
    EXPECT_EQ(eventsOf(0), (Records{{std::string(LoadEventTypes()[3]->tag), "1990", "Rome"}}));
}

TEST_F(Sheet, NoIdAboveTheEightDigitsIsGiven)
{
    ASSERT_TRUE(b->individual(99999999, "Last", "One", "M"));
    const Records before = records(kIndividualTable);
    sheet.startNew();
    type(kSurnameEdit, "Too");
    EXPECT_EQ(sheet.save(), WorkSheet::kNotSaved);
    EXPECT_EQ(records(kIndividualTable), before);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].text.find("99999999"), std::string::npos);
    EXPECT_TRUE(messages.hints.empty());
}

TEST_F(Family, ShowingFillsTheSpousesSortedTheirMarriagesAndTheEventsInTagOrder)
{
    open(0);
    EXPECT_EQ(sheet.mode(), kModeModify);
    EXPECT_EQ(sheet.idText(), "       0");
    EXPECT_EQ(sheet.field(genealogy::kNotes), "first line\r\nsecond line");
    ASSERT_EQ(sheet.spouses().size(), 2u);
    EXPECT_EQ(sheet.spouses()[0].text, "Hill, Kate");
    EXPECT_EQ(sheet.spouses()[1].text, "Jones, Mary");
    EXPECT_EQ(sheet.selectedSpouse(), 0);
    EXPECT_EQ(sheet.marriedDate(), "1920");
    EXPECT_EQ(sheet.marriedPlace(), "York");
    EXPECT_TRUE(sheet.enabled(kDateMarriedEdit));
    // Stored CONF then BAPM, listed by tag.
    ASSERT_EQ(sheet.events().count(), 3);
    EXPECT_EQ(sheet.events().text(0), "<New Item>\t<New Date>\t<New Place>");
    EXPECT_EQ(sheet.events().text(1), "Baptism\t1880\tHull");
    EXPECT_EQ(sheet.events().text(2), "Confirmation\t1890\tLeeds");
    // Filling the edits is no change of the user's; clicking a spouse line
    // writes its marriage into the edits, which is.
    EXPECT_FALSE(sheet.changed());
    sheet.selectSpouse(1);
    EXPECT_TRUE(sheet.changed());
    EXPECT_EQ(sheet.marriedPlace(), "London");
    // The sheet's own writing did not copy anything back into the entries.
    EXPECT_EQ(sheet.spouses()[0].entry.placeMarried, "York");
}

TEST_F(Family, SaveInModifyModeRewritesBothMarriageRecordsAndTheWholeEventSet)
{
    open(0);
    type(kPlaceBornEdit, "Bath");
    sheet.selectSpouse(1);  // Mary
    type(kDateMarriedEdit, "1901");
    type(kPlaceMarriedEdit, "Londinium");
    // Confirmation removed, the baptism changed to a graduation, a burial
    // added.
    EventLine e;
    EventPrompt p = openEventPrompt(sheet.events(), 2);
    ASSERT_EQ(p.choices[size_t(p.selected)].name, "Confirmation");
    applyEventPrompt(sheet.events(), 2, kEventRemoved, e);
    p = openEventPrompt(sheet.events(), 1);
    int grad = -1;
    for (size_t i = 0; i < p.choices.size(); ++i)
        if (p.choices[i].tag == "GRAD")
            grad = int(i);
    ASSERT_EQ(eventPromptOk(sheet.events(), 1, p, grad, "1899", "Hull", id(0), e), kEventAccepted);
    applyEventPrompt(sheet.events(), 1, kEventAccepted, e);
    p = openEventPrompt(sheet.events(), 0);
    ASSERT_EQ(eventPromptOk(sheet.events(), 0, p, 0, "", "", id(0), e), kEventAccepted);
    applyEventPrompt(sheet.events(), 0, kEventAccepted, e);
    const Records otherEvents = eventsOf(9);

    ASSERT_EQ(sheet.save(), WorkSheet::kSaved);
    EXPECT_EQ(messages.hints, (std::vector<std::string>{msg(genealogy::kMsgSaveSuccessful)}));
    EXPECT_FALSE(sheet.changed());
    EXPECT_EQ(sheet.mode(), kModeModify);
    EXPECT_EQ(individual(0)[genealogy::kPlaceBorn], "Bath");
    EXPECT_EQ(individual(0)[genealogy::kNotes], "first line\r\nsecond line");
    // Both sides of the marriage to Mary, their list positions kept; Kate's
    // marriage as it was.
    EXPECT_EQ(marriageRecord(0, 1), (std::vector<std::string>{"1901", "Londinium", "       1"}));
    EXPECT_EQ(marriageRecord(1, 0), (std::vector<std::string>{"1901", "Londinium", "       0"}));
    EXPECT_EQ(marriageRecord(0, 4), (std::vector<std::string>{"1920", "York", "       0"}));
    EXPECT_EQ(marriageRecord(4, 0), (std::vector<std::string>{"1920", "York", "       0"}));
    EXPECT_EQ(sorted(eventsOf(0)), (Records{{"BAPM", "", ""}, {"GRAD", "1899", "Hull"}}));
    EXPECT_EQ(eventsOf(9), otherEvents);

    // Every line removed: no event is left.
    while (sheet.events().count() > 1)
        applyEventPrompt(sheet.events(), 1, kEventRemoved, e);
    ASSERT_EQ(sheet.save(), WorkSheet::kSaved);
    EXPECT_TRUE(eventsOf(0).empty());
}

TEST_F(Family, AValueNobodyEditedIsStoredWholeAsItWas)
{
    // A GEDCOM import may store values longer than an edit takes, tabs in
    // them, and old databases Windows-1252 bytes.
    const std::string longPlace(100, 'p');
    const std::string tabbed = "St\tMary's, " + std::string(220, 'x');
    const std::string cp1252 = "Z\xfcrich";
    ASSERT_TRUE(b->individual(20, "M\xfcller", "Hans", "M"));
    ASSERT_TRUE(b->individual(21, "M\xfcller", "Eva", "F"));
    ASSERT_TRUE(b->marriage(20, 21, std::string(80, 'd'), longPlace, 0, 0));
    ASSERT_TRUE(b->event(20, "BAPM", std::string(75, '1'), tabbed));
    ASSERT_TRUE(b->event(20, "BAPMXYZ", "1900", cp1252));
    const Records before[] = {sorted(records(kIndividualTable)), sorted(records(kSpouseTable)),
                              sorted(records(kEventTable))};

    open(20);
    // The list shows the tab as a blank and is cut; its columns stay.
    const std::string line = sheet.events().text(1);
    EXPECT_EQ(std::ranges::count(line, '\t'), 2);
    EXPECT_EQ(splitEventLine(line).place.substr(0, 10), "St Mary's,");
    EXPECT_EQ(line.size(), kEventLineChars);
    // The marriage edits and the event dialog show the values whole; OK and
    // typing a text back as it was shown change nothing.
    EXPECT_EQ(sheet.marriedPlace(), longPlace);
    EventPrompt p = openEventPrompt(sheet.events(), 2);
    EventLine e;
    ASSERT_EQ(
        eventPromptOk(sheet.events(), 2, p, p.selected, shownText(p.date), shownText(p.place), id(20), e),
        kEventAccepted);
    applyEventPrompt(sheet.events(), 2, kEventAccepted, e);
    type(kSurnameEdit, shownText("M\xfcller"));
    type(kPlaceMarriedEdit, shownText(longPlace));
    ASSERT_EQ(sheet.save(), WorkSheet::kSaved);
    EXPECT_EQ(sorted(records(kIndividualTable)), before[0]);
    EXPECT_EQ(sorted(records(kSpouseTable)), before[1]);
    EXPECT_EQ(sorted(records(kEventTable)), before[2]);

    // What the user does edit is stored as typed (UTF-8).
    type(kSurnameEdit, "M\xc3\xbcller-Weiss");
    ASSERT_EQ(sheet.save(), WorkSheet::kSaved);
    EXPECT_EQ(individual(20)[genealogy::kSurname], "M\xc3\xbcller-Weiss");
}

TEST_F(Family, SaveAndDeleteActOnlyOnTheIndividualAnExactSearchFinds)
{
    open(9);
    // Someone else deleted Zoe meanwhile; her neighbours in the id index
    // must stay as they are.
    ASSERT_EQ(deleteFoundRecord(kIndividualTable, genealogy::family().indiviID, id(9)), 1);
    const Records before = records(kIndividualTable);
    messages.clear();
    type(kNameEdit, "Zora");
    EXPECT_EQ(sheet.save(), WorkSheet::kNotSaved);
    messages.answers = {Answer::Yes};
    EXPECT_FALSE(sheet.deleteIndividual());
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{msg(genealogy::kMsgEnterFailed), msg(genealogy::kMsgAreYouSure),
                                        msg(genealogy::kMsgDeleteFailed)}));
    EXPECT_TRUE(messages.hints.empty());
    EXPECT_EQ(records(kIndividualTable), before);
    // Her events went before the search for her record: events are never
    // left behind for the next individual given her id.
    EXPECT_TRUE(eventsOf(9).empty());
}

TEST_F(Family, DeleteAsksThenAppliesTheRemovalChecks)
{
    const Records before[] = {records(kIndividualTable), records(kEventTable)};
    struct Case {
        const char* name;
        IndividualId who;
        Answer answer;
        std::vector<std::string> boxes;
    } cases[] = {
        {"No keeps everyone", 9, Answer::No, {msg(genealogy::kMsgAreYouSure)}},
        {"a husband",
         0,
         Answer::Yes,
         {msg(genealogy::kMsgAreYouSure), msg(genealogy::kMsgUnableToRemove) + "father of Smith, Ann"}},
        {"a child",
         2,
         Answer::Yes,
         {msg(genealogy::kMsgAreYouSure), msg(genealogy::kMsgUnableToRemove) + "child of Smith, John"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.who);
        messages.clear();
        messages.answers = {c.answer};
        EXPECT_FALSE(sheet.deleteIndividual());
        EXPECT_EQ(messages.texts(), c.boxes);
        EXPECT_EQ(messages.boxes[0].caption, msg(genealogy::kMsgCaptionConfirmation));
        EXPECT_EQ(records(kIndividualTable), before[0]);
        EXPECT_EQ(records(kEventTable), before[1]);
    }
    // A restricted sheet deletes nobody: its Delete button is disabled.
    open(9, true);
    EXPECT_FALSE(sheet.enabled(kSheetDelete));
    EXPECT_FALSE(sheet.enabled(kSurnameEdit));
    EXPECT_TRUE(sheet.enabled(kSheetNext));
}

TEST_F(Family, EventsThatCannotBeDeletedKeepTheIndividual)
{
    open(9);
    // Without the event index the events cannot be found to delete them.
    isam::ISAMINDEX* idvMD = genealogy::family().idvMD;
    genealogy::family().idvMD = nullptr;
    messages.answers = {Answer::Yes};
    EXPECT_FALSE(sheet.deleteIndividual());
    genealogy::family().idvMD = idvMD;
    EXPECT_FALSE(individual(9).empty());
    EXPECT_EQ(eventsOf(9).size(), 1u);
    EXPECT_EQ(messages.texts()[1], msg(genealogy::kMsgDeleteFailed));
}

TEST_F(Family, TheChangedFlagAsksBeforeStepsAndClosing)
{
    open(2);  // Smith, Ann; in name order Hill, Jones, Park, Smith Ann, Smith John
    type(kPlaceDiedEdit, "Rye");
    messages.answers = {Answer::No};
    EXPECT_FALSE(sheet.next());
    EXPECT_EQ(sheet.idText(), id(2));
    EXPECT_TRUE(sheet.changed());
    messages.answers = {Answer::Yes};
    EXPECT_TRUE(sheet.next());
    EXPECT_EQ(sheet.idText(), id(0));
    EXPECT_EQ(messages.texts(), std::vector<std::string>(2, msg(genealogy::kMsgDiscardChanges)));
    // At the end of the index nothing changes, and nothing is asked.
    messages.clear();
    EXPECT_FALSE(sheet.next());
    EXPECT_EQ(sheet.idText(), id(0));
    EXPECT_TRUE(sheet.previous());
    EXPECT_EQ(sheet.idText(), id(2));
    EXPECT_TRUE(messages.boxes.empty());

    // A double click on a spouse shows the spouse at once.
    open(0);
    type(kNotesEdit, "changed");
    EXPECT_TRUE(sheet.openSpouse(1));
    EXPECT_EQ(sheet.idText(), id(1));
    EXPECT_TRUE(messages.boxes.empty());

    // A close the main window asks for: No keeps the sheet and forgets the
    // changes, so the next request closes it without asking.
    type(kNotesEdit, "again");
    messages.answers = {Answer::No};
    EXPECT_FALSE(sheet.closeRequested());
    EXPECT_FALSE(sheet.changed());
    EXPECT_TRUE(sheet.closeRequested());
    EXPECT_EQ(messages.boxes.size(), 1u);
}

TEST_F(Family, SearchShowsTheFirstIndividualAtOrAfterTheTypedNames)
{
    open(9);
    struct Case {
        const char* surname;
        const char* name;
        IndividualId shown;
    } cases[] = {
        {"smith", "", 2},
        {"Smith", "B", 0},
        {"J", "", 1},
        {"Zz", "", 1},  // past everyone: the one shown last stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surname);
        type(kSurnameEdit, c.surname);
        type(kNameEdit, c.name);
        messages.answers = {Answer::Yes};
        EXPECT_TRUE(sheet.search());
        EXPECT_EQ(sheet.idText(), id(c.shown));
        EXPECT_FALSE(sheet.changed());
    }
}

TEST_F(Family, ASaveOrDeleteThatCannotReachTheDiskIsNoSuccess)
{
    b->close();
    {
        // Every commit of the individuals' data file fails.
        io::FaultyFileSystem faulty;
        faulty.addRule({io::FaultyFileSystem::Op::Sync, "INDIVIDB.DB", 0, -1});
        io::ScopedFileSystem fs(faulty);
        ASSERT_EQ(genealogy::OpenFamilyTables(), 1);
        open(9);
        type(kPlaceBornEdit, "Bath");
        messages.clear();
        EXPECT_EQ(sheet.save(), WorkSheet::kNotSaved);
        messages.answers = {Answer::Yes};
        EXPECT_FALSE(sheet.deleteIndividual());
        EXPECT_GT(faulty.fired(), 0);
        EXPECT_TRUE(messages.hints.empty());
        EXPECT_EQ(messages.texts()[0], msg(genealogy::kMsgEnterFailed));
        genealogy::CloseFamily();
    }
}
