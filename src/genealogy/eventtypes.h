// The event types: 31 pairs of display name and 4-character tag, in the
// program's fixed order.  The tags are what the event table stores in
// MISCDATAKEY and double as GEDCOM tags.  A tag is 4 bytes, compared as
// such, so the divorce's "DIV " carries its trailing blank.
#pragma once

#include <array>
#include <string_view>

namespace kinfold::genealogy {

struct EventType {
    std::string_view name;
    std::string_view tag;  // exactly 4 characters
};

inline constexpr std::array<EventType, 31> kEventTypes = {{
    {"Baptism", "BAPM"},
    {"Baptism - LDS", "BAPL"},
    {"Bar Mitzvah", "BARM"},
    {"Bas Mitzvah", "BASM"},
    {"Blessing", "BLES"},
    {"Blessing - LDS", "BLSL"},
    {"Cancellation of Sealing", "CANC"},
    {"Confirmation", "CONF"},
    {"Confirmation - LDS", "CONL"},
    {"Divorce", "DIV "},
    {"Divorce Filing", "DIVF"},
    {"Endowment - LDS", "ENDL"},
    {"Engagement of Marriage", "ENGA"},
    {"Excommunication", "EXCO"},
    {"First Communion", "FCOM"},
    {"Graduation", "GRAD"},
    {"Marriage Bann", "MARB"},
    {"Marriage Settlement", "MARS"},
    {"Naturalization", "NATU"},
    {"Ordinance", "ORDI"},
    {"Ordination", "ORDN"},
    {"Ordination - LDS", "ORDL"},
    {"Presumed Cancellation", "PRES"},
    {"Rebaptism", "REBA"},
    {"Reseal", "RESE"},
    {"Restoration", "REST"},
    {"Retirement", "RETI"},
    {"Sealing Child", "SLGC"},
    {"Sealing Parent", "SLGP"},
    {"Sealing Spouse", "SLGS"},
    {"Stillborn", "STIL"},
}};

static_assert([] {
    for (const EventType& t : kEventTypes)
        if (t.tag.size() != 4)
            return false;
    return true;
}());

// The entry whose tag equals the first 4 bytes of `tag`, or nullptr.  A tag
// of fewer than 4 bytes is read as padded with blanks, so "DIV" finds the
// divorce; case counts.
constexpr const EventType* findEventType(std::string_view tag)
{
    char key[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < tag.size(); ++i)
        key[i] = tag[i];
    for (const EventType& t : kEventTypes)
        if (std::string_view(key, 4) == t.tag)
            return &t;
    return nullptr;
}

// The display name of a stored tag, or empty when the tag is not in the
// table.
constexpr std::string_view EventTypeName(std::string_view tag)
{
    const EventType* t = findEventType(tag);
    return t ? t->name : std::string_view{};
}

}  // namespace kinfold::genealogy
