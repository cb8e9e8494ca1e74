// The family database schema: the four tables, their fields and indexes, and
// the field lists of the two older layouts that conversion reads.
//
// Every field is a string field (no type letter), so every value is a
// zero-terminated text and every key comparison ignores the case of ASCII
// letters.  Indexes allow duplicate keys and are created in the order listed,
// which numbers them 1, 2, ... within their table.
#pragma once

#include <span>
#include <string_view>

namespace kinfold::genealogy {

// Table numbers, as operations that take a table number use them.
enum FamilyTable : int {
    kIndividualTable = 1,    // "IndiviDB": one record per individual
    kRelationshipTable = 2,  // "RelatiDB": a child's father and mother
    kSpouseTable = 3,        // "SpouseDB": two records per marriage
    kEventTable = 4,         // "MscDtaDB": further events
};
inline constexpr int kFirstTable = 1;
inline constexpr int kLastTable = 4;

// Field numbers of IndiviDB.
enum IndividualField : int {
    kIndividualId = 0,
    kSurname = 1,
    kName = 2,
    kDateBorn = 3,
    kPlaceBorn = 4,
    kDateChristened = 5,
    kPlaceChristened = 6,
    kDateDied = 7,
    kPlaceDied = 8,
    kDateBuried = 9,
    kPlaceBuried = 10,
    kNotes = 11,
    kSex = 12,
    kIndividualFieldCount = 13,
};

// Field numbers of RelatiDB.
enum RelationshipField : int {
    kRelIndividualId = 0,
    kFatherId = 1,
    kMotherId = 2,
    kChildPos = 3,
    kRelationshipFieldCount = 4,
};

// Field numbers of SpouseDB.
enum SpouseField : int {
    kSpouseId = 0,
    kSpsIndividualId = 1,
    kDateMarried = 2,
    kPlaceMarried = 3,
    kSpousePos = 4,
    kSpouseFieldCount = 5,
};

// Field numbers of MscDtaDB.
enum EventField : int {
    kMdIndividualId = 0,
    kMiscDataKey = 1,
    kMdDate = 2,
    kMdPlace = 3,
    kEventFieldCount = 4,
};

struct IndexDef {
    const char* name;
    // Key field names in key order, ending with nullptr (as isamaddindex
    // takes them).
    const char* const* keys;
};

struct TableDef {
    int number;
    const char* name;  // "IndiviDB": the base name within the directory
    // Field definitions in field order, ending with nullptr (as isamcreate
    // takes them); fieldCount does not count the terminator.
    const char* const* fields;
    int fieldCount;
    std::span<const IndexDef> indexes;
};

// The current layout of table 1 to 4.
const TableDef& familyTable(int table);

// Index names, as OpenFamilyTable looks them up.
inline constexpr const char* kIndiviID = "IndiviID";
inline constexpr const char* kIndiviNM = "IndiviNM";
inline constexpr const char* kRelatiID = "RelatiID";
inline constexpr const char* kIdvFathr = "IdvFathr";
inline constexpr const char* kIdvMothr = "IdvMothr";
inline constexpr const char* kFathrIdv = "FathrIdv";
inline constexpr const char* kMothrIdv = "MothrIdv";
inline constexpr const char* kIdvSpous = "IdvSpous";
inline constexpr const char* kSpousIdv = "SpousIdv";
inline constexpr const char* kIdvMD = "IdvMD";

// The storage-order index every database has.
inline constexpr const char* kPhysicalIndex = "Physical Index";

// Field lists of the older layouts (nullptr-terminated), with their counts.
struct FieldList {
    const char* const* fields;
    int count;
};
// 2.x IndiviDB: no SURNAME; the marriage date and place on the individual.
FieldList individualFields2x();
// 2.x and 3.x RelatiDB: no CHILDPOS.
FieldList relationshipFields3x();
// 2.x SpouseDB: the two ids only.
FieldList spouseFields2x();
// 3.x SpouseDB: no SPOUSEPOS.
FieldList spouseFields3x();

// Field numbers of the 2.x IndiviDB.
enum Individual2xField : int {
    k2xIndividualId = 0,
    k2xName = 1,
    k2xDateBorn = 2,
    k2xPlaceBorn = 3,
    k2xDateChristened = 4,
    k2xPlaceChristened = 5,
    k2xDateMarried = 6,
    k2xPlaceMarried = 7,
    k2xDateDied = 8,
    k2xPlaceDied = 9,
    k2xDateBuried = 10,
    k2xPlaceBuried = 11,
    k2xNotes = 12,
    k2xSex = 13,
    k2xIndividualFieldCount = 14,
};

// The block size of every index file of a family database.
inline constexpr int kFamilyBlockSize = 512;

}  // namespace kinfold::genealogy
