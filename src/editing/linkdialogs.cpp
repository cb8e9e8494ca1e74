// The installed link dialogs and the Spouse List's rules.
#include "editing/linkdialogs.h"

#include "genealogy/individualid.h"

namespace kinfold::editing {

namespace {

// Answers both questions as Cancel would: AddMarriage then stores a marriage without date or
// place, and OfferOtherParent leaves the other box empty.
class SilentDialogs final : public LinkDialogs {
public:
    bool marriagePrompt(std::string&, std::string&) override { return false; }
    IndividualId selectMarriage(SpouseListArea&) override { return genealogy::kNoIndividual; }
};

SilentDialogs g_silent;
LinkDialogs* g_dialogs = nullptr;

}  // namespace

LinkDialogs& linkDialogs()
{
    return g_dialogs ? *g_dialogs : g_silent;
}

void setLinkDialogs(LinkDialogs* d)
{
    g_dialogs = d;
}

std::string cutText(std::string_view text, size_t bytes)
{
    if (text.size() <= bytes)
        return std::string(text);
    // text[end] is the first byte dropped. If that is a continuation byte, the cut falls inside a
    // sequence. With a limit of 70 and a two-byte letter at 69 and 70, end steps back to 69 and
    // the whole letter goes.
    size_t end = bytes;
    // Back off over continuation bytes to the start of the cut sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::string spouseListPrompt(std::string_view name)
{
    std::string text = "Below is a list of the existing marriages for ";
    text += name;
    text += ".  If the correct spouse is listed, highlight it and select OK.  Otherwise select "
            "Cancel.";
    return text;
}

FamilyList spouseListLines(const SpouseListArea& area)
{
    FamilyList lines;
    FillSpouses(lines, area.id);
    return lines;
}

IndividualId chooseSpouse(const FamilyList& lines, int selected, SpouseListArea& area)
{
    // With no valid selection the area is left as the caller filled it.
    if (selected < 0 || selected >= lines.count())
        return genealogy::kNoIndividual;
    const ListLine& l = lines.lines[size_t(selected)];
    area.name = cutText(l.text, kSpouseListNameChars);
    // The id comes from the line, never from its text, which may have been cut.
    area.id = genealogy::FormatIndividualId(l.id);
    return l.id;
}

}  // namespace kinfold::editing
