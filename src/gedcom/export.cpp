// GEDCOM export.
#include "gedcom/export.h"

#include "btree/ascii.h"
#include "btree/fileio.h"
#include "gedcom/charset.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/schema.h"
#include "genealogy/strings.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace kinfold::gedcom {

using genealogy::ExprtRef;
using genealogy::FamilyDatabase;
using genealogy::findExact;
using genealogy::findKey;
using genealogy::RecordReader;
using genealogy::trimId;
using isam::ISAMDB;
using isam::ISAMINDEX;

namespace {

std::string familyId(std::string_view father, std::string_view mother)
{
    std::string s = "@";
    s += trimId(father);
    s += '-';
    s += trimId(mother);
    s += '@';
    return s;
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Whether `tag` can stand as a line's tag: 1 to 31 letters, digits and
// underscores (a stored tag comes from the event types or from an import,
// which may have kept a longer one).
bool isTag(std::string_view tag)
{
    if (tag.empty() || tag.size() > 31)
        return false;
    for (char c : tag)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string coupleKey(std::string_view a, std::string_view b)
{
    std::string k(a);
    k += '|';
    k += b;
    return k;
}

// The SEX value of the file: M for a man (the program's rule: SEX begins
// with "M"), F for a value that begins with "F", U for anything else.
std::string_view sexValue(std::string_view stored)
{
    if (genealogy::IsMale(stored))
        return "M";
    if (!stored.empty() && (stored[0] == 'F' || stored[0] == 'f'))
        return "F";
    return "U";
}

}  // namespace

Exporter::Exporter(const FamilyDatabase& family, ExprtRef& work, unsigned limit, Progress& progress)
    : m_family(family), m_work(work), m_limit(limit), m_progress(progress)
{}

bool Exporter::checkCancel()
{
    if (!m_cancelled && m_progress.cancelRequested())
        m_cancelled = true;
    return m_cancelled;
}

int Exporter::GatherIndividual(const std::string& startId, unsigned startGeneration, bool startSiblings)
{
    // One frame per pending call of the recursive rule; `stage` says where
    // the call goes on when the frame is on top again.
    enum Stage { kEnter, kFather, kMother, kFatherSiblings, kMotherSiblings, kSpouses, kDone };
    struct Frame {
        Frame(std::string i, unsigned g, bool s) : id(std::move(i)), generation(g), siblings(s) {}
        std::string id;
        unsigned generation;
        bool siblings;
        Stage stage = kEnter;
        bool hasRelation = false;
        std::string father, mother;
        std::vector<std::string> pending;  // children or spouses still to visit
        size_t next = 0;
        bool isMale = false, found = false;
    };
    std::vector<Frame> stack;
    stack.emplace_back(startId, startGeneration, startSiblings);
    int firstResult = 0;

    auto collect = [&](ISAMDB* db, ISAMINDEX* ix, const std::string& key, int leadField, int wantField,
                       std::vector<std::string>& out) {
        out.clear();
        if (findKey(db, ix, key) < 0)
            return;
        while (!checkCancel() && m_rec.read(db, ix) == 1 && equalNoCase(m_rec.field(leadField), key)) {
            out.emplace_back(m_rec.field(wantField));
            if (isam::isamnext(db, ix) != 1)
                break;
        }
    };

    while (!stack.empty()) {
        Frame& f = stack.back();
        switch (f.stage) {
        case kEnter: {
            if (f.generation >= m_limit || trimId(f.id).empty() || m_cancelled || m_work.holds(f.id) ||
                m_lost.count(f.id)) {
                stack.pop_back();
                continue;
            }
            m_progress.recordDone(++m_gathered);
            checkCancel();
            if (findExact(m_family.relationships(), m_family.relatiID, f.id) &&
                m_rec.read(m_family.relationships(), m_family.relatiID) == 1) {
                f.hasRelation = true;
                f.father = m_rec.field(genealogy::kFatherId);
                f.mother = m_rec.field(genealogy::kMotherId);
            }
            // A record that cannot be added is missing from the file, and
            // the export is not called complete; the rules still follow its
            // relatives.
            if (!m_work.add(f.id, f.father, f.mother)) {
                m_lost.insert(f.id);
                if (!m_lostReason && isam::isamerrno)
                    m_lostReason = isam::isamerrno;
            }
            if (stack.size() == 1)
                firstResult = 1;
            f.stage = f.hasRelation ? kFather : kSpouses;
            continue;
        }
        case kFather:
            f.stage = kMother;
            if (!m_cancelled) {
                Frame next(f.father, f.generation + 1, true);
                stack.push_back(std::move(next));
            }
            continue;
        case kMother:
            f.stage = kFatherSiblings;
            if (!m_cancelled) {
                Frame next(f.mother, f.generation + 1, true);
                stack.push_back(std::move(next));
            }
            continue;
        case kFatherSiblings:
        case kMotherSiblings: {
            bool fatherSide = f.stage == kFatherSiblings;
            const std::string& parent = fatherSide ? f.father : f.mother;
            if (f.next == 0 && f.pending.empty() && f.siblings && !trimId(parent).empty())
                collect(m_family.relationships(), fatherSide ? m_family.fathrIdv : m_family.mothrIdv, parent,
                        fatherSide ? genealogy::kFatherId : genealogy::kMotherId, genealogy::kRelIndividualId,
                        f.pending);
            while (f.next < f.pending.size() && f.pending[f.next] == f.id)
                ++f.next;
            if (f.next < f.pending.size() && !m_cancelled) {
                Frame next(f.pending[f.next++], f.generation, false);
                stack.push_back(std::move(next));
                continue;
            }
            f.pending.clear();
            f.next = 0;
            f.stage = fatherSide ? kMotherSiblings : kSpouses;
            continue;
        }
        case kSpouses: {
            if (f.next == 0 && f.pending.empty()) {
                collect(m_family.spouses(), m_family.idvSpous, f.id, genealogy::kSpsIndividualId,
                        genealogy::kSpouseId, f.pending);
                if (!f.pending.empty() && findExact(m_family.individuals(), m_family.indiviID, f.id) &&
                    m_rec.read(m_family.individuals(), m_family.indiviID) == 1) {
                    f.found = true;
                    f.isMale = genealogy::IsMale(m_rec.field(genealogy::kSex));
                }
            }
            if (f.next < f.pending.size() && !m_cancelled) {
                const std::string& sp = f.pending[f.next++];
                // One couple record per couple, whichever side meets it
                // first; both sides agree on its order.
                if (f.found && m_couples.insert(coupleKey(f.id, sp)).second) {
                    m_couples.insert(coupleKey(sp, f.id));
                    auto [husband, wife] = coupleOrder(f.id, true, f.isMale, sp);
                    m_work.add("", husband, wife);
                }
                Frame next(sp, f.generation, true);
                stack.push_back(std::move(next));
                continue;
            }
            f.stage = kDone;
            continue;
        }
        case kDone:
            stack.pop_back();
            continue;
        }
    }
    return firstResult;
}

bool Exporter::haveChild(const std::string& father, const std::string& mother)
{
    ISAMDB* db = m_family.relationships();
    if (findKey(db, m_family.fathrIdv, father) < 0)
        return false;
    while (m_rec.read(db, m_family.fathrIdv) == 1 && equalNoCase(m_rec.field(genealogy::kFatherId), father)) {
        if (equalNoCase(m_rec.field(genealogy::kMotherId), mother))
            return true;
        if (isam::isamnext(db, m_family.fathrIdv) != 1)
            break;
    }
    return false;
}

// A couple is written once, as husband and wife in this order: the order of
// their children's father-and-mother record when they have children, so
// that the couple and its children make one family; else the man first when
// the sexes differ; else (two men, two women, or a partner with no record)
// the one stored first, by id.
std::pair<std::string, std::string> Exporter::coupleOrder(const std::string& a, bool aFound, bool aMale,
                                                          const std::string& b)
{
    if (haveChild(a, b))
        return {a, b};
    if (haveChild(b, a))
        return {b, a};
    bool bFound = findExact(m_family.individuals(), m_family.indiviID, b) &&
                  m_rec.read(m_family.individuals(), m_family.indiviID) == 1;
    bool bMale = bFound && genealogy::IsMale(m_rec.field(genealogy::kSex));
    if (aFound && bFound && aMale != bMale)
        return aMale ? std::pair{a, b} : std::pair{b, a};
    if (aFound != bFound)  // the one with a record decides by its sex
        return (aFound ? aMale : !bMale) ? std::pair{a, b} : std::pair{b, a};
    // "%8ld" texts: their string order is the ids' order.
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

void Exporter::writeIndividual(GedcomWriter& w, const std::string& id, std::string_view fatherRef,
                               std::string_view motherRef)
{
    RecordReader& r = m_rec2;
    std::string_view bare = trimId(id);
    if (bare.empty())
        return;
    std::string head = "0 @";
    head += bare;
    head += "@ INDI";
    w.line(head);
    std::string_view name = r.field(genealogy::kName), surname = r.field(genealogy::kSurname);
    // "Given /Surname/"; each part on its own, so that one part that is not
    // UTF-8 does not make the other be read as Windows-1252.
    std::string given = storedToUtf8(name), family = storedToUtf8(surname);
    std::string v(trimBlanks(given));
    if (!trimBlanks(family).empty()) {
        if (!v.empty())
            v += ' ';
        v += '/';
        v += trimBlanks(family);
        v += '/';
    }
    if (!v.empty())
        w.field(1, "NAME", v);
    if (!r.field(genealogy::kSex).empty())
        w.field(1, "SEX", sexValue(r.field(genealogy::kSex)));
    static constexpr struct {
        const char* tag;
        int date, place;
    } kVital[] = {
        {"BIRT", genealogy::kDateBorn, genealogy::kPlaceBorn},
        {"CHR", genealogy::kDateChristened, genealogy::kPlaceChristened},
        {"DEAT", genealogy::kDateDied, genealogy::kPlaceDied},
        {"BURI", genealogy::kDateBuried, genealogy::kPlaceBuried},
    };
    for (const auto& v : kVital) {
        std::string_view date = r.field(v.date), place = r.field(v.place);
        if (date.empty() && place.empty())
            continue;
        w.field(1, v.tag, "");
        if (!date.empty())
            w.field(2, "DATE", date);
        if (!place.empty())
            w.field(2, "PLAC", place);
    }
    std::string notes(r.field(genealogy::kNotes));

    // Events, in tag order; the tag without the blanks that pad it to four
    // characters (the divorce's "DIV " is written DIV).
    if (findKey(m_family.events(), m_family.idvMD, id) >= 0) {
        while (m_rec.read(m_family.events(), m_family.idvMD) == 1 &&
               m_rec.field(genealogy::kMdIndividualId) == id) {
            std::string_view date = m_rec.field(genealogy::kMdDate), place = m_rec.field(genealogy::kMdPlace);
            std::string_view tag = trimBlanks(m_rec.field(genealogy::kMiscDataKey));
            if (!isTag(tag)) {
                // Not a tag a line can carry: kept as an event of that type.
                w.field(1, "EVEN", "");
                w.field(2, "TYPE", m_rec.field(genealogy::kMiscDataKey));
            } else {
                w.field(1, tag, "");
            }
            if (!date.empty())
                w.field(2, "DATE", date);
            if (!place.empty())
                w.field(2, "PLAC", place);
            if (isam::isamnext(m_family.events(), m_family.idvMD) != 1)
                break;
        }
    }
    if (!notes.empty())
        w.note(1, notes);

    // One FAMS line per distinct partner: first as husband, then as wife.
    for (int side = 0; side < 2; ++side) {
        ISAMINDEX* ix = side == 0 ? m_work.famlyIdx : m_work.mfamIdx;
        int self = side == 0 ? ExprtRef::kFatherRef : ExprtRef::kMotherRef;
        int other = side == 0 ? ExprtRef::kMotherRef : ExprtRef::kFatherRef;
        std::string previous = "~~~@@#";
        if (findKey(m_work.db, ix, id) < 0)
            continue;
        while (m_rec.read(m_work.db, ix) == 1 && m_rec.field(self) == id) {
            std::string_view partner = m_rec.field(other);
            if (partner != previous) {
                previous = partner;
                w.line("1 FAMS " + (side == 0 ? familyId(id, partner) : familyId(partner, id)));
            }
            if (isam::isamnext(m_work.db, ix) != 1)
                break;
        }
    }
    if (!fatherRef.empty() || !motherRef.empty())
        w.line("1 FAMC " + familyId(fatherRef, motherRef));
    m_writtenIds.insert(id);
    ++m_individuals;
}

void Exporter::writeFamilies(GedcomWriter& w)
{
    ISAMDB* db = m_work.db;
    ISAMINDEX* ix = m_work.famlyIdx;
    std::string father, mother;
    std::vector<std::string> children;
    // Writes the group gathered so far.  A HUSB, WIFE or CHIL line is
    // written only for an individual whose INDI record is in the file; a
    // group left with none of them is met by no FAMS or FAMC line either and
    // is not written.
    auto writeGroup = [&] {
        if (father.empty() && mother.empty())
            return;  // individuals without father and mother
        bool husband = !father.empty() && m_writtenIds.count(father);
        bool wife = !mother.empty() && m_writtenIds.count(mother);
        if (!husband && !wife && children.empty())
            return;
        m_progress.recordDone(m_gathered + ++m_written);
        w.line("0 " + familyId(father, mother) + " FAM");
        if (husband)
            w.line("1 HUSB @" + std::string(trimId(father)) + "@");
        if (wife)
            w.line("1 WIFE @" + std::string(trimId(mother)) + "@");
        if (husband && wife &&
            findKey(m_family.spouses(), m_family.idvSpous, father, mother) == isam::kIsamFoundEqual &&
            m_rec2.read(m_family.spouses(), m_family.idvSpous) == 1) {
            std::string_view date = m_rec2.field(genealogy::kDateMarried),
                             place = m_rec2.field(genealogy::kPlaceMarried);
            if (!date.empty() || !place.empty()) {
                w.field(1, "MARR", "");
                if (!date.empty())
                    w.field(2, "DATE", date);
                if (!place.empty())
                    w.field(2, "PLAC", place);
            }
        }
        for (const std::string& c : children)
            w.line("1 CHIL @" + std::string(trimId(c)) + "@");
        ++m_families;
    };
    bool have = false;
    for (int r = isam::isamfirst(db, ix); r == 1; r = isam::isamnext(db, ix)) {
        if (m_rec.read(db, ix) != 1)
            break;
        std::string_view f = m_rec.field(ExprtRef::kFatherRef), m = m_rec.field(ExprtRef::kMotherRef);
        if (!have || f != father || m != mother) {
            if (have)
                writeGroup();
            have = true;
            father = f;
            mother = m;
            children.clear();
        }
        std::string_view child = m_rec.field(ExprtRef::kExportRef);
        if (!child.empty() && m_writtenIds.count(std::string(child)))
            children.emplace_back(child);
    }
    if (have)
        writeGroup();
}

void Exporter::WriteGedcom(GedcomWriter& w, std::string_view submitter)
{
    writeHeader(w, submitter);
    if (!m_cancelled) {
        RecordReader rec;
        ISAMDB* db = m_work.db;
        for (int r = isam::isamfirst(db, m_work.exprtIdx); r == 1; r = isam::isamnext(db, m_work.exprtIdx)) {
            if (rec.read(db, m_work.exprtIdx) != 1)
                break;
            std::string id(rec.field(ExprtRef::kExportRef));
            if (id.empty())
                continue;  // a couple record
            if (!findExact(m_family.individuals(), m_family.indiviID, id) ||
                m_rec2.read(m_family.individuals(), m_family.indiviID) != 1)
                continue;  // an id with no individual writes nothing
            m_progress.recordDone(m_gathered + ++m_written);
            writeIndividual(w, id, rec.field(ExprtRef::kFatherRef), rec.field(ExprtRef::kMotherRef));
        }
        writeFamilies(w);
    }
    writeTrailer(w);
}

namespace {

// The reason of the last failed call into the file system: errno's text, or
// a plain word when the call left none (a short write).
std::string cause(int err, const char* without)
{
    return err ? std::string(std::strerror(err)) : std::string(without);
}

ExportResult runExport(const FamilyDatabase& family, const std::string& file, const std::string* centreId,
                       unsigned limit, Progress& progress, std::string_view submitter)
{
    ExportResult res;
    if (centreId && (trimId(*centreId).empty() || limit == 0))
        return res;
    if (!family.hasExchangeIndexes()) {
        res.error = "cannot export: the family's tables or indexes are not open (re-index the family)";
        return res;
    }
    io::FileSystem& fs = io::fileSystem();
    errno = 0;
    int h = fs.open(file, io::OpenMode::CreateTruncate);
    if (h < 0) {
        res.error = "cannot create " + file + ": " + cause(errno, "the file system refused it");
        return res;
    }
    ExprtRef work;
    auto workFailed = [&] {
        res.error =
            "cannot create the work table ExprtRef in " + family.dbPath + ": " +
            (isam::isamerrno ? std::string(isam::isamerrmsg(isam::isamerrno)) : std::string("failed"));
        fs.close(h);
        return res;
    };
    // The gathering only adds records and asks the set beside the table;
    // the indexes the writing walks are made afterwards, in one pass each.
    if (!work.create(family.dbPath, true))
        return workFailed();
    Exporter ex(family, work, limit, progress);
    if (centreId) {
        ex.GatherIndividual(*centreId, 0, true);
    } else {
        RecordReader rec;
        for (int r = isam::isamfirst(family.individuals(), family.indiviNM); r == 1 && !ex.cancelled();
             r = isam::isamnext(family.individuals(), family.indiviNM)) {
            if (rec.read(family.individuals(), family.indiviNM) != 1)
                break;
            ex.GatherIndividual(std::string(rec.field(genealogy::kIndividualId)), 0, true);
        }
    }
    if (!work.addIndexes())
        return workFailed();
    bool writeOk;
    int err = 0;
    {
        GedcomWriter w(h);
        ex.WriteGedcom(w, submitter);
        writeOk = w.flush();
        err = w.failedErrno();
    }
    // The file is on the disk before the export is called complete.
    errno = 0;
    if (writeOk && !fs.sync(h)) {
        writeOk = false;
        err = errno;
    }
    errno = 0;
    if (!fs.close(h) && writeOk) {
        writeOk = false;
        err = errno;
    }
    work.closeAndErase();
    res.cancelled = ex.cancelled();
    res.writeFailed = !writeOk;
    size_t lost = ex.lostIndividuals();
    res.gathered = ex.gathered();
    res.individuals = ex.individualsWritten();
    res.families = ex.familiesWritten();
    if (res.writeFailed)
        res.error = "cannot write " + file + ": " + cause(err, "only part of it could be written");
    else if (lost)
        res.error =
            "cannot export whole: " + std::to_string(lost) +
            " individuals could not be gathered into the work table ExprtRef" +
            (ex.lostReason() ? std::string(" (") + isam::isamerrmsg(ex.lostReason()) + ")" : std::string()) +
            " and are missing from " + file;
    if (res.cancelled) {
        res.message = genealogy::kMsgExportAborted;
    } else if (res.writeFailed || lost) {
        res.message = 0;
    } else {
        res.message = genealogy::kMsgExportComplete;
        res.result = 1;
    }
    return res;
}

}  // namespace

ExportResult ExportFamilyTree(const FamilyDatabase& family, const std::string& file,
                              const std::string& centreId, unsigned limit, Progress& progress,
                              std::string_view submitter)
{
    return runExport(family, file, &centreId, limit, progress, submitter);
}

ExportResult ExportAll(const FamilyDatabase& family, const std::string& file, Progress& progress,
                       std::string_view submitter)
{
    return runExport(family, file, nullptr, kAllGenerations, progress, submitter);
}

}  // namespace kinfold::gedcom
