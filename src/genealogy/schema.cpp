// The field lists and index definitions of the family tables.
#include "schema.h"

#include <array>

namespace kinfold::genealogy {

namespace {

// Holds the layouts of the family tables as constant data: field names and key names in lists that
// end with nullptr, index definitions that pair a name with a key list, and an array of tables
// that ties them together. Position carries the meaning: a name's place in a field list is its
// field number in the enums of schema.h. familyTable hands out the current layouts, the other
// functions the older ones. Everything has static lifetime, so the pointers and references
// returned stay valid for the whole run.
constexpr const char* kIndividualFields[] = {
    "INDIVIDUALID", "SURNAME",  "NAME",       "DATEBORN",    "PLACEBORN",
    "DATECHRISTENED", "PLACECHRISTENED", "DATEDIED", "PLACEDIED", "DATEBURIED",
    "PLACEBURIED",  "NOTES",    "SEX",        nullptr,
};
constexpr const char* kRelationshipFields[] = {
    "RELINDIVIDUALID", "FATHERID", "MOTHERID", "CHILDPOS", nullptr,
};
constexpr const char* kSpouseFields[] = {
    "SPOUSEID", "SPSINDIVIDUALID", "DATEMARRIED", "PLACEMARRIED", "SPOUSEPOS", nullptr,
};
constexpr const char* kEventFields[] = {
    "MDINDIVIDUALID", "MISCDATAKEY", "MDDATE", "MDPLACE", nullptr,
};

// Records of this layout need the k2x field numbers: NAME is 1 here but 2 in the current list, and
// DATEDIED is 8 rather than 7.
constexpr const char* kIndividualFields2x[] = {
    "INDIVIDUALID", "NAME",      "DATEBORN",  "PLACEBORN",  "DATECHRISTENED",
    "PLACECHRISTENED", "DATEMARRIED", "PLACEMARRIED", "DATEDIED", "PLACEDIED",
    "DATEBURIED",   "PLACEBURIED", "NOTES",   "SEX",        nullptr,
};
constexpr const char* kRelationshipFields3x[] = {
    "RELINDIVIDUALID", "FATHERID", "MOTHERID", nullptr,
};
constexpr const char* kSpouseFields2x[] = {
    "SPOUSEID", "SPSINDIVIDUALID", nullptr,
};
constexpr const char* kSpouseFields3x[] = {
    "SPOUSEID", "SPSINDIVIDUALID", "DATEMARRIED", "PLACEMARRIED", nullptr,
};

constexpr const char* kKeyIndiviID[] = {"INDIVIDUALID", nullptr};
constexpr const char* kKeyIndiviNM[] = {"SURNAME", "NAME", nullptr};
constexpr const char* kKeyRelatiID[] = {"RELINDIVIDUALID", nullptr};
constexpr const char* kKeyIdvFathr[] = {"RELINDIVIDUALID", "FATHERID", nullptr};
constexpr const char* kKeyIdvMothr[] = {"RELINDIVIDUALID", "MOTHERID", nullptr};
// The reverse of kKeyIdvFathr: with the father leading, the entries of one father lie together,
// ordered by child.
constexpr const char* kKeyFathrIdv[] = {"FATHERID", "RELINDIVIDUALID", nullptr};
constexpr const char* kKeyMothrIdv[] = {"MOTHERID", "RELINDIVIDUALID", nullptr};
constexpr const char* kKeyIdvSpous[] = {"SPSINDIVIDUALID", "SPOUSEID", nullptr};
constexpr const char* kKeySpousIdv[] = {"SPOUSEID", "SPSINDIVIDUALID", nullptr};
constexpr const char* kKeyIdvMD[] = {"MDINDIVIDUALID", "MISCDATAKEY", nullptr};

constexpr IndexDef kIndividualIndexes[] = {
    {kIndiviID, kKeyIndiviID},
    {kIndiviNM, kKeyIndiviNM},
};
constexpr IndexDef kRelationshipIndexes[] = {
    {kRelatiID, kKeyRelatiID}, {kIdvFathr, kKeyIdvFathr}, {kIdvMothr, kKeyIdvMothr},
    {kFathrIdv, kKeyFathrIdv}, {kMothrIdv, kKeyMothrIdv},
};
constexpr IndexDef kSpouseIndexes[] = {
    {kIdvSpous, kKeyIdvSpous},
    {kSpousIdv, kKeySpousIdv},
};
constexpr IndexDef kEventIndexes[] = {
    {kIdvMD, kKeyIdvMD},
};

// familyTable picks an entry by position and does not look at its number, so the entries must stay
// in the order 1 to 4.
constexpr std::array<TableDef, 4> kTables = {{
    {kIndividualTable, "IndiviDB", kIndividualFields, kIndividualFieldCount, kIndividualIndexes},
    {kRelationshipTable, "RelatiDB", kRelationshipFields, kRelationshipFieldCount,
     kRelationshipIndexes},
    {kSpouseTable, "SpouseDB", kSpouseFields, kSpouseFieldCount, kSpouseIndexes},
    {kEventTable, "MscDtaDB", kEventFields, kEventFieldCount, kEventIndexes},
}};

// The extra element is the closing nullptr. A field added to a list but not to its enum stops the
// build here; two swapped names would not.
static_assert(std::size(kIndividualFields) == kIndividualFieldCount + 1);
static_assert(std::size(kRelationshipFields) == kRelationshipFieldCount + 1);
static_assert(std::size(kSpouseFields) == kSpouseFieldCount + 1);
static_assert(std::size(kEventFields) == kEventFieldCount + 1);
static_assert(std::size(kIndividualFields2x) == k2xIndividualFieldCount + 1);

}  // namespace

const TableDef& familyTable(int table)
{
    // Table 3 is entry 2. There is no range check, so the caller must pass 1 to 4.
    return kTables[size_t(table - kFirstTable)];
}

FieldList individualFields2x()
{
    return {kIndividualFields2x, k2xIndividualFieldCount};
}

FieldList relationshipFields3x()
{
    // The count leaves out the nullptr and is written by hand, so it must change together with the
    // list.
    return {kRelationshipFields3x, 3};
}

FieldList spouseFields2x()
{
    return {kSpouseFields2x, 2};
}

FieldList spouseFields3x()
{
    return {kSpouseFields3x, 4};
}

}  // namespace kinfold::genealogy
