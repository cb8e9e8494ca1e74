// GEDCOM import.
#include "gedcom/import.h"

#include "btree/fileio.h"
#include "gedcom/charset.h"
#include "gedcom/lines.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "genealogy/eventtypes.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kinfold::gedcom {

using genealogy::FamilyDatabase;
using isam::ISAMDB;
using isam::ISAMINDEX;

namespace {

// One INDI record as read.
struct IndividualData {
    std::string xref;
    std::array<std::string, genealogy::kIndividualFieldCount> fields;
    struct Event {
        std::string tag, date, place;
    };
    std::vector<Event> events;
};

// One FAM record as read: cross-reference ids as written.
struct FamilyData {
    std::string xref;
    std::vector<std::string> husbands, wives, children;  // in file order
    std::string date, place;
};

// The CrossRef work table: CROSSREF (the INDI line's id as written, "@"
// signs included) and CROSSINDIV (the new id), index "CrossIdx" on CROSSREF.
class CrossRef {
public:
    ~CrossRef() { closeAndErase(); }

    bool create(const std::string& dbPath)
    {
        m_base = dbPath + "CrossRef";
        static const char* const kFields[] = {"CROSSREF", "CROSSINDIV", nullptr};
        m_db = isam::isamcreate(m_base.c_str(), 512, kFields);
        if (!m_db)
            return false;
        static const char* const kKey[] = {"CROSSREF", nullptr};
        if (isam::isamaddindex(m_db, "CrossIdx", kKey) != 1 || !(m_idx = isam::isamindex(m_db, "CrossIdx"))) {
            closeAndErase();
            return false;
        }
        return true;
    }

    void closeAndErase()
    {
        if (m_db) {
            isam::isamclose(m_db);
            m_db = nullptr;
            isam::isamerase(m_base.c_str());
        }
    }

    bool add(const std::string& xref, const std::string& id)
    {
        const char* values[] = {xref.c_str(), id.c_str(), nullptr};
        if (isam::isamadd(m_db, nullptr, values) != 1)
            return false;
        m_ids.emplace(folded(xref), id);  // the first of equal ids stays
        return true;
    }

    // The new id of `xref`, or nullptr when the file has no INDI record of
    // that id (so far).  Looked up in a map kept beside the table, with the
    // table's rule: ids compared without regard to ASCII case.
    const std::string* find(const std::string& xref) const
    {
        auto it = m_ids.find(folded(xref));
        return it == m_ids.end() ? nullptr : &it->second;
    }

private:
    static std::string folded(std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        return s;
    }

    std::string m_base;
    ISAMDB* m_db = nullptr;
    ISAMINDEX* m_idx = nullptr;
    std::unordered_map<std::string, std::string> m_ids;  // folded CROSSREF -> CROSSINDIV
};

class Importer {
public:
    Importer(const FamilyDatabase& family, Progress& p) : m_family(family), m_progress(p) {}

    ImportResult run(std::string_view bytes);

private:
    enum class Next { Line, End, Unreadable };
    Next nextLine();
    void ReadIndividualRecord(IndividualData& ind);
    void ReadFamilyRecord(FamilyData& fam);
    void readBlock(std::string* date, std::string* place);
    void storeIndividual(IndividualData& ind);
    // The new ids of a family's partners (the last one known of each) and
    // children (empty when not known); false when any is not known yet.
    struct ResolvedFamily {
        std::string husband, wife;
        std::vector<std::string> children;
    };
    bool resolveFamily(const FamilyData& fam, ResolvedFamily& out);
    void storeFamily(const FamilyData& fam, const ResolvedFamily& ids);
    void enterFailed(const std::string& what);

    const FamilyDatabase& m_family;
    Progress& m_progress;
    std::optional<LineReader> m_reader;
    GedcomLine m_line;
    Next m_state = Next::Line;
    CrossRef m_cross;
    std::unordered_set<std::string> m_linkedChildren;  // children given a RelatiDB record
    int64_t m_nextId = 0;
    uint64_t m_records = 0;
    ImportResult m_res;
};

Importer::Next Importer::nextLine()
{
    std::string_view raw;
    if (!m_reader->next(raw))
        return m_state = Next::End;
    if (!parseLine(raw, m_line)) {
        m_res.stoppedAtLine = m_reader->lineNumber();
        return m_state = Next::Unreadable;
    }
    return m_state = Next::Line;
}

// Reads the DATE and PLAC lines of an event block.  Ends on the first line
// of level 1 or 0 (left current) or at the end of the input.
void Importer::readBlock(std::string* date, std::string* place)
{
    while (nextLine() == Next::Line && m_line.level > 1) {
        if (m_line.level != 2)
            continue;
        if (tagIs(m_line.tag, "DATE") && date)
            *date = m_line.value;
        else if (tagIs(m_line.tag, "PLAC") && place)
            *place = m_line.value;
    }
}

// Reads an INDI record from its level-0 line to the next level-0 line
// (left current).  Tags count at level 1; deeper lines belong to the level-1
// line above them and are passed over unless that line opened a block.
void Importer::ReadIndividualRecord(IndividualData& ind)
{
    ind.xref = m_line.xref;
    nextLine();
    while (m_state == Next::Line && m_line.level != 0) {
        if (m_line.level != 1) {
            nextLine();
            continue;
        }
        std::string_view tag = m_line.tag;
        if (tagIs(tag, "NAME")) {
            std::string_view v = m_line.value;
            size_t slash = v.find('/');
            if (slash == std::string_view::npos) {
                ind.fields[genealogy::kName] = v;
                ind.fields[genealogy::kSurname].clear();
            } else {
                ind.fields[genealogy::kName] = v.substr(0, slash);
                size_t end = v.find('/', slash + 1);
                ind.fields[genealogy::kSurname] = v.substr(
                    slash + 1, end == std::string_view::npos ? std::string_view::npos : end - slash - 1);
            }
            nextLine();
        } else if (tagIs(tag, "SEX")) {
            ind.fields[genealogy::kSex] = m_line.value;
            nextLine();
        } else if (tagIs(tag, "BIRT")) {
            readBlock(&ind.fields[genealogy::kDateBorn], &ind.fields[genealogy::kPlaceBorn]);
        } else if (tagIs(tag, "CHR")) {
            readBlock(&ind.fields[genealogy::kDateChristened], &ind.fields[genealogy::kPlaceChristened]);
        } else if (tagIs(tag, "DEAT")) {
            readBlock(&ind.fields[genealogy::kDateDied], &ind.fields[genealogy::kPlaceDied]);
        } else if (tagIs(tag, "BURI")) {
            readBlock(&ind.fields[genealogy::kDateBuried], &ind.fields[genealogy::kPlaceBuried]);
        } else if (const genealogy::EventType* type = genealogy::findEventType(tag)) {
            // A tag shorter than 4 characters is the table's tag ("DIV" is
            // the divorce "DIV "); a longer one is kept as written.
            IndividualData::Event e;
            e.tag = tag.size() < 4 ? std::string(type->tag) : std::string(tag);
            std::string_view v = m_line.value;
            if (v.find_first_not_of(' ') != std::string_view::npos) {
                e.date = v;
                nextLine();
            } else {
                readBlock(&e.date, &e.place);
            }
            ind.events.push_back(std::move(e));
        } else if (tagIs(tag, "NOTE")) {
            std::string& notes = ind.fields[genealogy::kNotes];
            notes = m_line.value;
            while (nextLine() == Next::Line && m_line.level > 1)
                if (m_line.level == 2 && (tagIs(m_line.tag, "CONT") || tagIs(m_line.tag, "CONC")))
                    notes += m_line.value;
        } else {
            nextLine();
        }
    }
}

void Importer::ReadFamilyRecord(FamilyData& fam)
{
    fam.xref = m_line.xref;
    nextLine();
    while (m_state == Next::Line && m_line.level != 0) {
        if (m_line.level != 1) {
            nextLine();
            continue;
        }
        std::string_view tag = m_line.tag;
        if (tagIs(tag, "HUSB")) {
            fam.husbands.emplace_back(m_line.value);
            nextLine();
        } else if (tagIs(tag, "WIFE")) {
            fam.wives.emplace_back(m_line.value);
            nextLine();
        } else if (tagIs(tag, "CHIL")) {
            fam.children.emplace_back(m_line.value);
            nextLine();
        } else if (tagIs(tag, "MARR")) {
            readBlock(&fam.date, &fam.place);
        } else {
            nextLine();
        }
    }
}

void Importer::enterFailed(const std::string& what)
{
    ++m_res.enterFailures;
    std::string w = std::string(genealogy::LoadString(genealogy::kMsgEnterFailed)) + ": " + what;
    if (isam::isamerrno != 0) {
        w += " (";
        w += isam::isamerrmsg(isam::isamerrno);
        w += ')';
    }
    m_res.warnings.push_back(std::move(w));
}

namespace {

std::string describe(const std::string& xref, const std::string& kind)
{
    return xref.empty() ? kind + " without cross-reference id" : kind + " " + xref;
}

// Cuts `s` to at most `bytes` bytes, at a character boundary.
void cutUtf8(std::string& s, size_t bytes)
{
    if (s.size() <= bytes)
        return;
    while (bytes > 0 && (uint8_t(s[bytes]) & 0xC0) == 0x80)
        --bytes;
    s.resize(bytes);
}

}  // namespace

// Cuts `field` so that it is at most `most` bytes; returns how many bytes
// were cut.
size_t cutTo(std::string& field, size_t most)
{
    size_t before = field.size();
    cutUtf8(field, most);
    return before - field.size();
}

void Importer::storeIndividual(IndividualData& ind)
{
    // The name index keys on SURNAME and NAME: 1 byte of index number and
    // each string with its terminator.
    std::string& surname = ind.fields[genealogy::kSurname];
    std::string& name = ind.fields[genealogy::kName];
    if (3 + surname.size() + name.size() > kMaxKeyLength) {
        // The surname keeps at least half the room, more when the given
        // name is short; the given name has what is left.
        size_t room = kMaxKeyLength - 3;
        size_t cut = cutTo(surname, std::max(room / 2, room - std::min(name.size(), room)));
        cut += cutTo(name, room - surname.size());
        m_res.warnings.push_back(describe(ind.xref, "individual") + ": name cut by " + std::to_string(cut) +
                                 " bytes to fit the name index");
    }
    for (IndividualData::Event& e : ind.events) {
        // The event index keys on the id (9 bytes) and the tag; the record
        // holds id, tag, date and place.
        size_t cut = cutTo(e.tag, kMaxKeyLength - 1 - 9 - 1);
        size_t room = kMaxRecordPayload - 9 - (e.tag.size() + 1) - 2;
        cut += cutTo(e.date, room);
        cut += cutTo(e.place, room - e.date.size());
        if (cut)
            m_res.warnings.push_back(describe(ind.xref, "event " + e.tag + " of individual") + ": cut by " +
                                     std::to_string(cut) + " bytes to fit");
    }
    if (m_nextId > genealogy::kMaxIndividualId) {
        enterFailed(describe(ind.xref, "individual") + ": no individual id is left");
        return;
    }
    std::string id = genealogy::FormatIndividualId(genealogy::IndividualId(m_nextId));
    ind.fields[genealogy::kIndividualId] = id;
    size_t total = 0;
    for (const std::string& f : ind.fields)
        total += f.size() + 1;
    if (total > kMaxRecordPayload) {
        std::string& notes = ind.fields[genealogy::kNotes];
        size_t excess = total - kMaxRecordPayload;
        if (excess > notes.size()) {
            enterFailed(describe(ind.xref, "individual") + " is too large to store");
            return;
        }
        size_t before = notes.size();
        cutUtf8(notes, notes.size() - excess);
        m_res.warnings.push_back(describe(ind.xref, "individual") + ": notes cut from " + std::to_string(before) +
                                 " to " + std::to_string(notes.size()) + " bytes to fit the record limit");
    }
    std::array<const char*, genealogy::kIndividualFieldCount + 1> values{};
    for (size_t i = 0; i < ind.fields.size(); ++i)
        values[i] = ind.fields[i].c_str();
    if (isam::isamadd(m_family.individuals(), nullptr, values.data()) != 1) {
        // Neither its CrossRef record nor its events are stored: the id is
        // given to the next individual, which must not inherit them.
        enterFailed(describe(ind.xref, "individual"));
        return;
    }
    ++m_nextId;
    ++m_res.individuals;
    // The cross-reference index keys on the id as written; one too long for
    // a key names an individual that no family can point to.
    if (ind.xref.size() + 2 > kMaxKeyLength)
        m_res.warnings.push_back("individual with a cross-reference id of " + std::to_string(ind.xref.size()) +
                                 " bytes: too long to be referred to");
    else if (!m_cross.add(ind.xref, id))
        enterFailed(describe(ind.xref, "cross reference of individual"));
    for (const IndividualData::Event& e : ind.events) {
        const char* ev[] = {id.c_str(), e.tag.c_str(), e.date.c_str(), e.place.c_str(), nullptr};
        if (isam::isamadd(m_family.events(), nullptr, ev) == 1)
            ++m_res.events;
        else
            enterFailed(describe(ind.xref, "event " + e.tag + " of individual"));
    }
}

bool Importer::resolveFamily(const FamilyData& fam, ResolvedFamily& out)
{
    bool all = true;
    auto lastKnown = [&](const std::vector<std::string>& xrefs) {
        std::string id;
        for (const std::string& x : xrefs) {
            if (const std::string* found = m_cross.find(x))
                id = *found;
            else
                all = false;
        }
        return id;
    };
    out.husband = lastKnown(fam.husbands);
    out.wife = lastKnown(fam.wives);
    out.children.clear();
    for (const std::string& x : fam.children) {
        const std::string* found = m_cross.find(x);
        all = all && found;
        out.children.push_back(found ? *found : std::string());
    }
    return all;
}

void Importer::storeFamily(const FamilyData& fam, const ResolvedFamily& ids)
{
    const std::string& husband = ids.husband;
    const std::string& wife = ids.wife;
    bool stored = false;
    if (!husband.empty() || !wife.empty()) {
        for (size_t i = 0; i < fam.children.size(); ++i) {
            const std::string& x = fam.children[i];
            const std::string* child = &ids.children[i];
            if (child->empty())
                continue;  // not in the file: the line is ignored
            // A child has at most one father-and-mother record; a second
            // family naming the child is reported and not linked.
            // Every child here has a new id, so only links made by this
            // import can exist.
            if (m_linkedChildren.count(*child)) {
                m_res.warnings.push_back(describe(fam.xref, "family") + ": child " + x +
                                         " already has a father and mother; not linked again");
                continue;
            }
            const char* rel[] = {child->c_str(), husband.c_str(), wife.c_str(), "", nullptr};
            if (isam::isamadd(m_family.relationships(), nullptr, rel) == 1) {
                m_linkedChildren.insert(*child);
                ++m_res.links;
                stored = true;
            } else {
                enterFailed(describe(fam.xref, "family") + " child " + x);
            }
        }
    }
    if (!husband.empty() && !wife.empty()) {
        std::string date = fam.date, place = fam.place;
        size_t room = kMaxRecordPayload - 2 * 9 - 2 - 2;
        size_t cut = cutTo(date, room);
        cut += cutTo(place, room - date.size());
        if (cut)
            m_res.warnings.push_back(describe(fam.xref, "marriage of family") + ": cut by " + std::to_string(cut) +
                                     " bytes to fit");
        const char* a[] = {wife.c_str(), husband.c_str(), date.c_str(), place.c_str(), "", nullptr};
        const char* b[] = {husband.c_str(), wife.c_str(), date.c_str(), place.c_str(), "", nullptr};
        bool ok = isam::isamadd(m_family.spouses(), nullptr, a) == 1;
        if (!ok)
            enterFailed(describe(fam.xref, "marriage of family"));
        bool ok2 = isam::isamadd(m_family.spouses(), nullptr, b) == 1;
        if (!ok2)
            enterFailed(describe(fam.xref, "marriage of family"));
        if (ok || ok2) {
            ++m_res.marriages;
            stored = true;
        }
    }
    if (stored)
        ++m_res.families;
}

ImportResult Importer::run(std::string_view bytes)
{
    if (!m_family.hasExchangeIndexes()) {
        m_res.message = genealogy::kMsgNoCrossReference;
        return m_res;
    }
    if (!m_cross.create(m_family.dbPath)) {
        m_res.message = genealogy::kMsgNoCrossReference;
        return m_res;
    }
    DetectedEncoding enc = detectEncoding(bytes);
    bytes.remove_prefix(enc.bomLength);
    DecodedText decoded = decodeToUtf8(bytes, enc.encoding);
    m_reader.emplace(decoded.converted ? std::string_view(decoded.text) : bytes);

    if (nextLine() != Next::Line || m_line.level != 0 || !tagIs(m_line.tag, "HEAD")) {
        m_res.stoppedAtLine = 0;
        m_res.message = genealogy::kMsgNotGedcom;
        return m_res;
    }

    // The next id: the last id in IndiviID order plus one, 0 for none.
    genealogy::IndividualId highest = 0;
    if (genealogy::HighestIndividualId(highest) == 1)
        m_nextId = int64_t(highest) + 1;

    std::vector<FamilyData> kept;
    bool complete = false;
    while (m_state == Next::Line) {
        bool indi = m_line.level == 0 && tagIs(m_line.tag, "INDI");
        bool fam = m_line.level == 0 && tagIs(m_line.tag, "FAM");
        if (indi || fam) {
            m_progress.recordDone(++m_records);
            if (m_progress.cancelRequested()) {
                m_res.cancelled = true;
                break;
            }
        }
        if (indi) {
            IndividualData ind;
            ReadIndividualRecord(ind);
            storeIndividual(ind);
        } else if (fam) {
            FamilyData f;
            ReadFamilyRecord(f);
            // Once one family waits, the later ones wait behind it, so that
            // families are stored in file order.
            ResolvedFamily ids;
            if (kept.empty() && resolveFamily(f, ids))
                storeFamily(f, ids);
            else
                kept.push_back(std::move(f));
        } else if (m_line.level == 0 && tagIs(m_line.tag, "TRLR")) {
            complete = true;
            break;
        } else {
            nextLine();
        }
    }
    if (!m_res.cancelled) {
        for (const FamilyData& f : kept) {
            m_progress.recordDone(++m_records);
            ResolvedFamily ids;
            resolveFamily(f, ids);
            storeFamily(f, ids);
        }
    }
    for (ISAMDB* db :
         {m_family.individuals(), m_family.relationships(), m_family.spouses(), m_family.events()})
        isam::isamflush(db);
    m_cross.closeAndErase();
    m_res.result = complete ? 1 : 0;
    m_res.message = complete ? genealogy::kMsgImportComplete : genealogy::kMsgImportAborted;
    return m_res;
}

}  // namespace

ImportResult ImportGedcomBytes(const FamilyDatabase& family, std::string_view bytes, Progress& progress)
{
    Importer im(family, progress);
    return im.run(bytes);
}

ImportResult ImportGedcom(const FamilyDatabase& family, const std::string& file, Progress& progress)
{
    ImportResult res;
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(file, io::OpenMode::ReadOnly);
    if (h < 0) {
        res.message = genealogy::kMsgNoGedcomFile;
        return res;
    }
    int64_t size = fs.size(h);
    std::string bytes;
    if (size >= 0) {
        bytes.resize(size_t(size));
        if (fs.readAt(h, 0, bytes.data(), bytes.size()) != size)
            size = -1;
    }
    fs.close(h);
    if (size < 0) {
        res.message = genealogy::kMsgNoGedcomFile;
        return res;
    }
    return ImportGedcomBytes(family, bytes, progress);
}

}  // namespace kinfold::gedcom
