// Event data: the type table in the dialog's order, the lines of the event
// list, the "Event Data" dialog's rules, and the table rewritten from the
// list.
#include "editing_fixture.h"

#include "editing/eventlist.h"
#include "editing/nameindex.h"

using namespace kinfold;
using namespace kinfold::editing;
using namespace kinfold::test;

namespace {

class Events : public EditingTest {
protected:
    // The index of the choice named `name` in a prompt, or -1.
    static int choice(const EventPrompt& p, std::string_view name)
    {
        for (size_t i = 0; i < p.choices.size(); ++i)
            if (p.choices[i].name == name)
                return int(i);
        return -1;
    }
    // OK in the dialog opened on `line` with the type `name`: the result,
    // the list changed as the Work Sheet changes it.
    int ok(EventList& list, int line, std::string_view name, const std::string& date = "",
           const std::string& place = "")
    {
        EventPrompt p = openEventPrompt(list, line);
        EventLine e;
        int r = eventPromptOk(list, line, p, choice(p, name), date, place, "       0", e);
        if (r >= 0)
            applyEventPrompt(list, line, r, e);
        return r;
    }
    static std::vector<std::string> texts(const EventList& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.text(i));
        return out;
    }
};

}  // namespace

TEST(EventTypes, TheDialogListsTheThirtyOneTypesSortedWithBaptismFirst)
{
    auto types = LoadEventTypes();
    ASSERT_EQ(types.size(), 31u);
    EXPECT_TRUE(eventTypesLoaded());
    EXPECT_EQ(types[0]->name, "Baptism");
    EXPECT_EQ(types[1]->name, "Baptism - LDS");
    for (size_t i = 1; i < types.size(); ++i)
        EXPECT_LT(compareFolded(types[i - 1]->name, types[i]->name), 0) << i;
    ReleaseEventTypes();
    EXPECT_FALSE(eventTypesLoaded());

    EventPrompt p = openEventPrompt(EventList{}, 0);
    EXPECT_EQ(p.choices[size_t(p.selected)].name, "Baptism");
    EXPECT_FALSE(p.removeEnabled);
}

TEST(EventTypes, LinesShowTheNameDateAndPlaceInTheirColumns)
{
    struct Case {
        const char* name;
        EventLine event;
        std::string text;
    } cases[] = {
        {"a known tag", {"NATU", "1901", "Dover"}, "Naturalization\t1901\tDover"},
        {"the divorce's blank", {"DIV ", "", ""}, "Divorce\t\t"},
        {"a longer imported tag counts by its first four", {"GRADX", "1", "2"}, "Graduation\t1\t2"},
        {"a tag not in the table", {"_MIL", "1916", ""}, "_MIL\t1916\t"},
        {"tabs inside values", {"BAPM", "1\t2", "a\tb\tc"}, "Baptism\t1 2\ta b c"},
        {"a line cut to 221", {"BAPM", "", std::string(300, 'x')}, "Baptism\t\t" + std::string(212, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventLineText(c.event), c.text);
        auto parts = splitEventLine(c.text);
        EXPECT_EQ(parts.name, eventLineName(c.event.tag));
    }
    auto p = splitEventLine("a\tb");
    EXPECT_EQ(p.date, "b");
    EXPECT_EQ(p.place, "");
}

TEST_F(Events, ASecondTypeIsRefusedAsANewLineButAllowedByChangingALine)
{
    EventList list;
    EXPECT_EQ(ok(list, 0, "Baptism", "1880"), kEventAccepted);
    EXPECT_EQ(ok(list, 0, "Confirmation", "1890"), kEventAccepted);
    // A second baptism through line 0: 348, the dialog stays, nothing added.
    EXPECT_EQ(ok(list, 0, "Baptism", "1881"), -1);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{msg(genealogy::kMsgEventExists)}));
    EXPECT_EQ(messages.boxes[0].caption, msg(genealogy::kMsgCaptionWarning));
    EXPECT_EQ(messages.boxes[0].style.icon, genealogy::Icon::Stop);
    EXPECT_EQ(list.count(), 3);
    // Changing the confirmation into a baptism is allowed; both are listed
    // and both are stored.
    EXPECT_EQ(ok(list, 2, "Baptism", "1891"), kEventAccepted);
    EXPECT_EQ(texts(list),
              (std::vector<std::string>{std::string(kNewEventLine), "Baptism\t1880\t", "Baptism\t1891\t"}));
    ASSERT_TRUE(b->individual(0, "Smith", "John", "M"));
    EXPECT_EQ(SaveEvents(list, "       0"), 1);
    std::vector<genealogy::EventEntry> stored;
    ASSERT_EQ(genealogy::EventsOf("       0", stored), 1);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].tag, "BAPM");
    EXPECT_EQ(stored[1].tag, "BAPM");
    // OK with the event in CurrentEvent, as the Work Sheet reads it.
    EXPECT_EQ(genealogy::family().currentEvent.field(genealogy::kMdIndividualId), "       0");
}

TEST_F(Events, ReopeningALineSelectsItsOwnType)
{
    EventList list;
    ASSERT_EQ(ok(list, 0, "Baptism - LDS"), kEventAccepted);
    ASSERT_EQ(ok(list, 0, "Baptism"), kEventAccepted);
    list.append({"_XYZ", "1", "2"});
    struct Case {
        int line;
        const char* selected;
    } cases[] = {{1, "Baptism - LDS"}, {2, "Baptism"}, {3, "_XYZ"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        EventPrompt p = openEventPrompt(list, c.line);
        EXPECT_TRUE(p.removeEnabled);
        ASSERT_GE(p.selected, 0);
        EXPECT_EQ(p.choices[size_t(p.selected)].name, c.selected);
    }
    // A tag the table does not know survives OK and Remove removes the line.
    EXPECT_EQ(ok(list, 3, "_XYZ", "3", "4"), kEventAccepted);
    EXPECT_EQ(list.event(3).tag, "_XYZ");
    applyEventPrompt(list, 1, kEventRemoved, {});
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.event(1).tag, "BAPM");
    // Cancel, or OK without a type, changes nothing.
    EventPrompt p = openEventPrompt(list, 1);
    EventLine e;
    EXPECT_EQ(eventPromptOk(list, 1, p, -1, "x", "y", "", e), kEventCancelled);
    applyEventPrompt(list, 1, kEventCancelled, e);
    EXPECT_EQ(list.event(1).date, "");
}

TEST_F(Events, StoredEventsAreListedInTagOrderAndDeletedTogether)
{
    ASSERT_TRUE(b->individual(0, "Smith", "John", "M"));
    ASSERT_TRUE(b->individual(1, "Jones", "Mary", "F"));
    ASSERT_TRUE(b->event(0, "BAPM", "1880", "Hull"));
    ASSERT_TRUE(b->event(1, "GRAD", "1950", "Oxford"));
    ASSERT_TRUE(b->event(0, "RETI", "1950", ""));
    ASSERT_TRUE(b->event(0, "BAPL", "1881", "Salt Lake"));
    EventList list;
    ASSERT_EQ(FillEventList(list, "       0"), 1);
    EXPECT_EQ(texts(list),
              (std::vector<std::string>{std::string(kNewEventLine), "Baptism - LDS\t1881\tSalt Lake",
                                        "Baptism\t1880\tHull", "Retirement\t1950\t"}));
    EXPECT_EQ(DeleteStoredEvents("       0"), 1);
    ASSERT_EQ(FillEventList(list, "       0"), 1);
    EXPECT_EQ(list.count(), 1);
    ASSERT_EQ(FillEventList(list, "       1"), 1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(messages.boxes.empty());
}
