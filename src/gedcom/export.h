// GEDCOM export: the family tree around one individual (ExportFamilyTree)
// or every individual (ExportAll).
//
// The export first gathers individuals and couples into the ExprtRef work
// table (GatherIndividual), then writes the file from it (WriteGedcom), so
// every individual and every family is written once and the cross-references
// agree.  Gathered: the starting individual, its ancestors up to the
// generations limit, at every level the other children of each ancestor's
// father and mother (with their own ancestors and spouses), and the spouses
// of everyone gathered.  Descendants are followed only as siblings.
//
// The file is GEDCOM 5.5.1 in UTF-8 (see writer.h): one FAM record per
// couple and per father-and-mother pair of children, and every HUSB, WIFE,
// CHIL, FAMS and FAMC line points at a record of the file, also when the
// export holds only part of the family.
//
// Cancel: the progress is asked once per gathered individual; a cancelled
// export stops gathering at once and its file holds only the header and the
// trailer.  The family database is only read.
#pragma once

#include "gedcom/writer.h"
#include "genealogy/exprtref.h"
#include "genealogy/family.h"
#include "genealogy/progress.h"
#include "genealogy/recordbuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kinfold::gedcom {

// The generations limit that stands for "All".
inline constexpr unsigned kAllGenerations = 32000;

struct ExportResult {
    int result = 0;   // 1 when the export was completed
    int message = 0;  // string 332 (complete), 334 (aborted), or 0 (no export, or `error`)
    bool cancelled = false;
    bool writeFailed = false;  // the file could not be written completely
    // Why the export did not take place, or why its file is not whole
    // (result 0): naming the file and the cause ("cannot create FILE:
    // Permission denied", "cannot write FILE: No space left on device", or
    // individuals the work table refused); empty otherwise.
    std::string error;
    uint64_t gathered = 0;     // individual records gathered into ExprtRef
    uint64_t individuals = 0;  // INDI records written
    uint64_t families = 0;     // FAM records written
};

// One export: the work table, the limit and the progress.
class Exporter {
public:
    Exporter(const genealogy::FamilyDatabase& family, genealogy::ExprtRef& work, unsigned limit,
             Progress& progress);
    ~Exporter();

    // Reads every individual's father and mother, children, spouses and sex
    // in one pass over the tables, so that gathering everyone asks memory
    // instead of the index files once per individual in name order.  Taken
    // only when every id in them is in its stored form ("%8ld", a father or
    // mother also empty) and each individual has one father-and-mother
    // record; false otherwise, and the gathering asks the indexes as before.
    // Gives the same answers as the indexes (the family is only read).
    bool preload();
    // Keeps the work table's rows in memory instead of adding them to
    // ExprtRef, and writes the file from them with one walk of IndiviDB,
    // the events and SpouseDB in the order of their id indexes instead of a
    // search per individual and per family.  Taken after preload() has
    // succeeded, for the export of everyone; the file is the same byte for
    // byte.  Only this export reads its work table (the family lock keeps
    // every other program out of the family directory while it runs, and the
    // table is erased at its end), so nothing else can tell the difference.
    // A row with an id that is not in its stored form moves every row to
    // ExprtRef and the export goes on as without this call.
    void keepRowsInMemory();

    // Gathers the individual `id` ("%8ld") with the relatives the rules
    // bring in.  Returns 1 when the individual was added now; 0 when it was
    // not (already gathered, empty id, generation not below the limit,
    // cancelled).  Runs with an explicit stack, so a family graph of any
    // size and shape cannot exhaust the call stack.
    int GatherIndividual(const std::string& id, unsigned generation, bool siblings);
    // GatherIndividual for every individual in IndiviNM order, generation
    // 0, until cancelled.  After preload() and keepRowsInMemory() the walk
    // takes each id from its record's data-file address, which the preload
    // noted, instead of reading the record: a walk in name order would read
    // the data file in no order at all.
    void GatherAll();

    // Writes header (with `submitter` as the submitter's name), INDI
    // records (by id), FAM records (by father and mother) and trailer; only
    // header and trailer once cancelled.
    void WriteGedcom(GedcomWriter& w, std::string_view submitter = {});

    bool cancelled() const { return m_cancelled; }
    uint64_t gathered() const { return m_gathered; }
    uint64_t individualsWritten() const { return m_individuals; }
    uint64_t familiesWritten() const { return m_families; }
    // Individuals the work table refused (a failing disk): they are missing
    // from the file, and the first ISAM error number that said why.
    size_t lostIndividuals() const { return m_lost.size(); }
    int lostReason() const { return m_lostReason; }

private:
    bool checkCancel();
    struct Preloaded;
    struct MemoryRows;
    class OrderedWalk;
    // The work table's operations: on the rows in memory when they are kept
    // there, else on ExprtRef.
    bool held(const std::string& id) const;
    bool held(int32_t id) const;
    bool lost(const std::string& id) const { return m_lost.count(id) != 0; }
    bool lost(int32_t id) const;
    bool addRow(const std::string& exportRef, const std::string& fatherRef, const std::string& motherRef);
    bool addRow(int32_t exportRef, int32_t fatherRef, int32_t motherRef);
    void noteLost(int32_t id);
    void noteLost(const std::string& id);
    void spillRows();
    // The lookups of the gathering: from the preloaded tables when there
    // are some and `id` is in its stored form, else from the indexes.
    bool relationOf(const std::string& id, std::string& father, std::string& mother);
    void childrenOf(const std::string& parent, bool fatherSide, std::vector<std::string>& out);
    void spousesOf(const std::string& id, std::vector<std::string>& out);
    bool sexOf(const std::string& id, bool& male);
    // The same for ids in their stored form as numbers (-1 for none), from
    // the preloaded tables only.
    bool relationOf(int32_t id, int32_t& father, int32_t& mother);
    void childrenOf(int32_t parent, bool fatherSide, std::vector<int32_t>& out);
    void spousesOf(int32_t id, std::vector<int32_t>& out);
    bool sexOf(int32_t id, bool& male);
    // GatherIndividual on ids as text, or on numbers when the preloaded
    // tables and the rows in memory answer everything.
    template <class Id>
    int gather(const Id& id, unsigned generation, bool siblings);
    // The order in which the couple a and b is written (husband, wife), on
    // ids as text or as numbers.
    template <class Id>
    std::pair<Id, Id> coupleOrder(const Id& a, bool aFound, bool aMale, const Id& b);
    // Whether `father` and `mother` have a child recorded with them in that
    // order.
    bool haveChild(const std::string& father, const std::string& mother);
    bool haveChild(int32_t father, int32_t mother);
    void writeIndividual(GedcomWriter& w, const genealogy::RecordReader& r, const std::string& id,
                         std::string_view fatherRef, std::string_view motherRef, OrderedWalk* events);
    void writeEvents(GedcomWriter& w, const std::string& id, OrderedWalk* events);
    void writeSpouseFamilies(GedcomWriter& w, const std::string& id);
    void writeFamilies(GedcomWriter& w);
    void writeFamily(GedcomWriter& w, const std::string& father, const std::string& mother,
                     const std::vector<std::string>& children, OrderedWalk* spouses);
    void writeFromRows(GedcomWriter& w);

    const genealogy::FamilyDatabase& m_family;
    genealogy::ExprtRef& m_work;
    unsigned m_limit;
    Progress& m_progress;
    bool m_cancelled = false;
    uint64_t m_gathered = 0;
    uint64_t m_individuals = 0;
    uint64_t m_families = 0;
    uint64_t m_written = 0;
    std::unique_ptr<Preloaded> m_pre;
    std::unique_ptr<MemoryRows> m_rows;
    genealogy::RecordReader m_rec;
    genealogy::RecordReader m_rec2;
    // Whether the couple a, b is met for the first time (either order).
    bool firstMeeting(const std::string& a, const std::string& b);
    bool firstMeeting(int32_t a, int32_t b);
    void markWritten(std::string_view id);
    bool written(std::string_view id) const;
    bool writtenNumber(int32_t id) const;

    // Ids in their stored form are kept as numbers, any other as text.
    std::unordered_set<uint64_t> m_couplePairs;    // (a << 32 | b) of every couple met, in both orders
    std::unordered_set<std::string> m_couples;     // "a|b" of the other couples met, in both orders
    std::vector<bool> m_writtenNumbers;            // ids of the INDI records written
    std::unordered_set<std::string> m_writtenIds;  // the other ids written
    std::unordered_set<std::string> m_lost;        // ids the work table refused
    int m_lostReason = 0;
};

// Exports the tree of the individual `centreId` ("%8ld"), `limit`
// generations back (kAllGenerations for all), to `file` (replaced), naming
// `submitter` (the family's name) as its submitter.  No export (result 0,
// message 0) when the id is empty or the limit is 0; nor, with `error` set,
// when the family lacks a table or index (hasExchangeIndexes) or the file or
// the work table cannot be created.  What was written is on the disk before
// the export is called complete.
ExportResult ExportFamilyTree(const genealogy::FamilyDatabase& family, const std::string& file,
                              const std::string& centreId, unsigned limit, Progress& progress,
                              std::string_view submitter = {});

// Exports every individual, in name order, with no generations limit.
ExportResult ExportAll(const genealogy::FamilyDatabase& family, const std::string& file, Progress& progress,
                       std::string_view submitter = {});

}  // namespace kinfold::gedcom
