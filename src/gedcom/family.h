// What GEDCOM exchange and the common-ancestor search need of an open family
// database: the four tables with the indexes they walk, and small helpers to
// read a record and to write ids.
#pragma once

#include "isam/isam.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::gedcom {

using isam::ISAMDB;
using isam::ISAMINDEX;

// Field numbers of the family tables, in field order.
namespace individual {
inline constexpr int kId = 0, kSurname = 1, kName = 2, kDateBorn = 3, kPlaceBorn = 4,
                     kDateChristened = 5, kPlaceChristened = 6, kDateDied = 7, kPlaceDied = 8,
                     kDateBuried = 9, kPlaceBuried = 10, kNotes = 11, kSex = 12, kFieldCount = 13;
}
namespace relation {
inline constexpr int kChild = 0, kFather = 1, kMother = 2, kChildPos = 3, kFieldCount = 4;
}
namespace spouse {
inline constexpr int kSpouse = 0, kIndividual = 1, kDate = 2, kPlace = 3, kSpousePos = 4,
                     kFieldCount = 5;
}
namespace event {
inline constexpr int kIndividual = 0, kTag = 1, kDate = 2, kPlace = 3, kFieldCount = 4;
}

// The open tables of one family database.  Nothing here is owned: the data
// layer opened the tables and closes them.
struct FamilyTables {
    std::string dbPath;  // the family directory, ending with "/"; work tables go there
    ISAMDB* individuals = nullptr;    // IndiviDB
    ISAMDB* relationships = nullptr;  // RelatiDB
    ISAMDB* spouses = nullptr;        // SpouseDB
    ISAMDB* events = nullptr;         // MscDtaDB
    ISAMINDEX* indiviId = nullptr;    // IndiviDB by INDIVIDUALID
    ISAMINDEX* indiviNm = nullptr;    // IndiviDB by SURNAME, NAME
    ISAMINDEX* relatiId = nullptr;    // RelatiDB by RELINDIVIDUALID
    ISAMINDEX* fathrIdv = nullptr;    // RelatiDB by FATHERID, RELINDIVIDUALID
    ISAMINDEX* mothrIdv = nullptr;    // RelatiDB by MOTHERID, RELINDIVIDUALID
    ISAMINDEX* idvSpous = nullptr;    // SpouseDB by SPSINDIVIDUALID, SPOUSEID
    ISAMINDEX* idvMd = nullptr;       // MscDtaDB by MDINDIVIDUALID, MISCDATAKEY

    bool complete() const
    {
        return individuals && relationships && spouses && events && indiviId && indiviNm &&
               relatiId && fathrIdv && mothrIdv && idvSpous && idvMd;
    }
};

// Reads the current record of an index into a buffer it keeps, so a walk
// reads record after record without allocating.  The views stay valid until
// the next read.
class RecordReader {
public:
    // 1 when a record was read; the ISAM result otherwise (-2, -3, -1).
    int read(ISAMDB* db, ISAMINDEX* index);
    // Field i of the record read, empty when absent.
    std::string_view field(int i) const
    {
        return size_t(i) < m_fields.size() && m_fields[size_t(i)] ? std::string_view(m_fields[size_t(i)])
                                                                  : std::string_view{};
    }

private:
    std::vector<char> m_buffer;
    std::vector<char*> m_fields;
};

// The tables of the open family database (genealogy::family()).
FamilyTables familyTables();

// An id as written in a GEDCOM pointer: without its leading blanks.
std::string_view trimId(std::string_view stored);

// isamfind with one key value; true when the index is on a record whose key
// is exactly `key` (result 2).
bool findExact(ISAMDB* db, ISAMINDEX* index, const std::string& key);
// isamfind with a partial key of one value: the index is on the first record
// whose leading key field is not less than `key` (or after the last).
int findFrom(ISAMDB* db, ISAMINDEX* index, const std::string& key);

}  // namespace kinfold::gedcom
