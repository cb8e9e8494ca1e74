// The two questions the link rules ask: "Marriage Data" (the date and place
// of a new marriage) and "Spouse List" (the other parent among a new
// parent's marriages).  The rules ask them through this interface; the
// desktop program answers with its dialogs, kinfold-cli from its options,
// tests from a script.
#pragma once

#include <string>
#include <string_view>

#include "editing/familyview.h"

namespace kinfold::editing {

// "Marriage Data": the two edits hold at most this many characters.
inline constexpr size_t kMarriageFieldChars = 70;

// The Spouse List exchange area: a name area of at most 69 characters and an
// id area of 16 bytes.  The caller puts the new parent's display text and id
// text in; on a choice the dialog overwrites them with the chosen line's
// text (cut to 69 characters) and the chosen spouse's id ("%8ld").
struct SpouseListArea {
    std::string name;
    std::string id;
};
inline constexpr size_t kSpouseListNameChars = 69;

class LinkDialogs {
public:
    virtual ~LinkDialogs() = default;
    // "Marriage Data": true on OK with `date` and `place` filled (each cut
    // to kMarriageFieldChars), false on Cancel.
    virtual bool marriagePrompt(std::string& date, std::string& place) = 0;
    // "Spouse List": the chosen spouse's id, or -1 for none; on a choice the
    // area is rewritten (chooseSpouse does that).
    virtual IndividualId selectMarriage(SpouseListArea& area) = 0;
};

// At most `bytes` bytes of `text`, cut before a UTF-8 sequence rather than
// through it (the dialogs' fields hold that many characters of the old
// single-byte texts).
std::string cutText(std::string_view text, size_t bytes);

// The dialogs installed, or a silent pair that cancels both.
LinkDialogs& linkDialogs();
// Installs `d` (not owned); nullptr restores the silent pair.
void setLinkDialogs(LinkDialogs* d);

class ScopedLinkDialogs {
public:
    explicit ScopedLinkDialogs(LinkDialogs& d) { setLinkDialogs(&d); }
    ~ScopedLinkDialogs() { setLinkDialogs(nullptr); }
    ScopedLinkDialogs(const ScopedLinkDialogs&) = delete;
    ScopedLinkDialogs& operator=(const ScopedLinkDialogs&) = delete;
};

// The Spouse List's text 4002 for the parent named in the area.
std::string spouseListPrompt(std::string_view name);

// The Spouse List's lines: the spouses of the area's id, in SPOUSEPOS order.
FamilyList spouseListLines(const SpouseListArea& area);

// OK (or a double click) in the Spouse List with line `selected` of `lines`:
// the chosen id, with the area rewritten; -1 when no line is selected.
IndividualId chooseSpouse(const FamilyList& lines, int selected, SpouseListArea& area);

}  // namespace kinfold::editing
