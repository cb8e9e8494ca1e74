// ExprtRef: the work table of an export and of the common-ancestor search.
//
// Two kinds of record, all fields strings:
//   individual record: EXPORTREF = the individual's id ("%8ld"), FATHERREF
//                      and MOTHERREF = its father and mother, or empty;
//   couple record:     EXPORTREF empty, FATHERREF = husband, MOTHERREF = wife.
// Indexes: "ExprtIdx" on EXPORTREF (not unique); "FamlyIdx,U" on (FATHERREF,
// MOTHERREF, EXPORTREF) and "MFamIdx,U" on (MOTHERREF, FATHERREF,
// EXPORTREF), both unique, so a second identical couple record is refused.
// A family is the set of records that share (FATHERREF, MOTHERREF).
//
// The table lives in the family directory under the base name "ExprtRef",
// exists for one export or search, and is closed and erased by the
// destructor.  For a family opened read-only (FamilyDatabase::readOnly) it
// lives in a private folder of its own under the system's temporary folder
// instead: such a family may be read by several programs at once, from a
// folder that may not be written, and nothing of it is changed.
#pragma once

#include "isam/isam.h"

#include <string>
#include <unordered_set>

namespace kinfold::genealogy {

using isam::ISAMDB;
using isam::ISAMINDEX;

class ExprtRef {
public:
    enum Field { kExportRef = 0, kFatherRef = 1, kMotherRef = 2 };

    ExprtRef() = default;
    ~ExprtRef() { closeAndErase(); }
    ExprtRef(const ExprtRef&) = delete;
    ExprtRef& operator=(const ExprtRef&) = delete;

    // Deletes files left by an earlier run, creates the table with its three
    // indexes.  False (nothing left behind) when any step fails.  With
    // `indexesLater` the table starts without its indexes, so that adding
    // many records costs one write each; addIndexes then makes them from the
    // records in one pass.  Until then only add and holds may be used.
    bool create(const std::string& dbPath, bool indexesLater = false);
    // Makes the three indexes of a table created with `indexesLater`, filled
    // from its records.  False (isamerrno set) when one cannot be made or
    // refused a record; the table is then of no use.
    bool addIndexes();
    void closeAndErase();

    // True when an individual record with EXPORTREF = id exists.  Answered
    // from a set kept beside the table (every walk asks this for each
    // relative it meets, far more often than it adds).
    bool holds(const std::string& id) const { return m_individuals.count(id) != 0; }
    // Adds a record; false when the table refused it (a duplicate couple).
    bool add(const std::string& exportRef, const std::string& fatherRef, const std::string& motherRef);
    // Deletes the individual record of `id`; false when there is none.
    bool remove(const std::string& id);

    ISAMDB* db = nullptr;
    ISAMINDEX* exprtIdx = nullptr;
    ISAMINDEX* famlyIdx = nullptr;
    ISAMINDEX* mfamIdx = nullptr;

private:
    std::string m_base;
    std::string m_privateDir;                       // the folder made for the table, or empty
    std::unordered_set<std::string> m_individuals;  // EXPORTREF of every individual record
};

}  // namespace kinfold::genealogy
