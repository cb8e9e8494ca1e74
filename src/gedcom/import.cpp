// GEDCOM import.
#include "gedcom/import.h"

#include "btree/fileio.h"
#include "gedcom/charset.h"
#include "gedcom/lines.h"
#include "genealogy/eventtypes.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/schema.h"
#include "genealogy/strings.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kinfold::gedcom {

using genealogy::FamilyDatabase;
using isam::ISAMDB;
using isam::ISAMINDEX;

namespace {

// One event as read: its tag as stored, date and place.
struct EventData {
    std::string tag, date, place;
};

// One INDI record as read.
struct IndividualData {
    std::string xref;
    std::array<std::string, genealogy::kIndividualFieldCount> fields;
    std::vector<EventData> events;
    struct FamilyLink {
        std::string family;  // the FAMC pointer as written
        bool birth;          // no pedigree, or "birth"
    };
    std::vector<FamilyLink> famc;
};

// One FAM record as read: cross-reference ids as written.
struct FamilyData {
    std::string xref;
    struct Partner {
        std::string xref;
        bool husband;  // a HUSB line (else WIFE)
    };
    std::vector<Partner> partners;  // in file order
    struct Child {
        std::string xref;
        bool birth;
    };
    std::vector<Child> children;  // in file order
    std::string date, place;      // of the marriage
    std::vector<EventData> events;
};

std::string folded(std::string_view v)
{
    std::string s(v);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && folded(a) == folded(b);
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// An id as the tables store it, right-aligned in eight characters as
// FormatIndividualId writes it ("%8ld"), without a trip through printf for
// each of the millions of ids a large import writes.
std::string idText(genealogy::IndividualId id)
{
    if (id < 0)
        return genealogy::FormatIndividualId(id);
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    uint64_t v = uint64_t(id);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (end - p < 8)
        *--p = ' ';
    return std::string(p, end);
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Cross-reference ids, compared without regard to ASCII case, each with a
// number.  A large file has a million of them: their folded bytes lie in one
// string and the table holds indexes into it (open addressing), a few tens
// of bytes an id where a map of strings takes a hundred and more.
class XrefTable {
public:
    // Adds `xref` with `value`; false (the first value kept) when it is there.
    bool insert(std::string_view xref, int64_t value)
    {
        uint32_t h = hash(xref);
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            grow();
        size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t e = m_slots[i];
            if (e == 0) {
                m_slots[i] = uint32_t(m_entries.size() + 1);
                m_entries.push_back({m_bytes.size(), uint32_t(xref.size()), h, value});
                for (char c : xref)
                    m_bytes += lowerAscii(c);
                return true;
            }
            if (matches(m_entries[e - 1], xref, h))
                return false;
        }
    }
    // The value of `xref`, or -1 when it is not there.
    int64_t find(std::string_view xref) const
    {
        if (m_slots.empty())
            return -1;
        uint32_t h = hash(xref);
        size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t e = m_slots[i];
            if (e == 0)
                return -1;
            if (matches(m_entries[e - 1], xref, h))
                return m_entries[e - 1].value;
        }
    }

private:
    struct Entry {
        uint64_t at;  // in m_bytes
        uint32_t size;
        uint32_t hash;
        int64_t value;
    };
    static uint32_t hash(std::string_view s)
    {
        uint32_t h = 2166136261u;
        for (char c : s)
            h = (h ^ uint8_t(lowerAscii(c))) * 16777619u;
        return h ^ (h >> 15);
    }
    bool matches(const Entry& e, std::string_view xref, uint32_t h) const
    {
        if (e.hash != h || e.size != xref.size())
            return false;
        const char* b = m_bytes.data() + e.at;
        for (size_t k = 0; k < xref.size(); ++k)
            if (b[k] != lowerAscii(xref[k]))
                return false;
        return true;
    }
    void grow()
    {
        std::vector<uint32_t> slots(std::max<size_t>(16, m_slots.size() * 2), 0);
        size_t mask = slots.size() - 1;
        for (size_t k = 0; k < m_entries.size(); ++k) {
            size_t i = m_entries[k].hash & mask;
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = uint32_t(k + 1);
        }
        m_slots = std::move(slots);
    }

    std::string m_bytes;
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_slots;  // entry + 1, 0 for a free slot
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
        // Nobody searches the table while the import writes it (ids are
        // found in m_ids), so its keys are entered in one go when it closes.
        if (isam::isambeginbulk(m_db) != 1) {
            closeAndErase();
            return false;
        }
        return true;
    }

    void closeAndErase()
    {
        if (m_db) {
            // The table goes now: its keys, which nobody searches, are not
            // entered first.
            (void)isam::isamdropbulk(m_db);
            isam::isamclose(m_db);
            m_db = nullptr;
            isam::isamerase(m_base.c_str());
        }
    }

    bool add(const std::string& xref, genealogy::IndividualId id)
    {
        std::string text = idText(id);
        const char* values[] = {xref.c_str(), text.c_str(), nullptr};
        if (isam::isamadd(m_db, nullptr, values) != 1)
            return false;
        m_ids.insert(xref, id);  // the first of equal ids stays
        return true;
    }

    // The new id of `xref`, or -1 when the file has no INDI record of that
    // id (so far).  Looked up in a table kept beside the work table, with
    // its rule: ids compared without regard to ASCII case.
    genealogy::IndividualId find(std::string_view xref) const
    {
        return genealogy::IndividualId(m_ids.find(xref));
    }

    // Gives the memory of the id table back once nothing looks ids up.
    void forgetIds() { m_ids = XrefTable(); }

private:
    std::string m_base;
    ISAMDB* m_db = nullptr;
    ISAMINDEX* m_idx = nullptr;
    XrefTable m_ids;  // CROSSREF -> CROSSINDIV
};

class Importer {
public:
    Importer(const FamilyDatabase& family, Progress& p) : m_family(family), m_progress(p) {}

    ImportResult run(ByteSource& source, size_t pieceSize);

private:
    enum class Next { Line, End, Unreadable };
    Next nextLine();
    void skip();
    void skipRecord();

    // Reading values.
    std::string piece(std::string_view v) const;
    bool continuation(std::string& text) const;
    std::string finish(std::string text) const;
    std::string_view trim(std::string_view s) const { return m_legacy ? s : trimmed(s); }
    // trim() of a value read whole, in place.
    std::string trimValue(std::string v) const
    {
        std::string_view t = trim(v);
        if (t.size() != v.size()) {
            size_t from = size_t(t.data() - v.data());
            v.resize(from + t.size());
            v.erase(0, from);
        }
        return v;
    }
    template <class Child>
    std::string readValueWith(Child&& child);
    std::string readValue(std::string_view path);
    std::string readValueUnder(std::string_view path, std::string_view tag);
    void notStored(std::string_view path, std::string_view tag);

    struct EventRead {
        std::string date, place, value;
        bool happened = false;  // the value was "Y"
    };
    EventRead readEvent(std::string_view path);
    bool readBirth(std::string_view path);

    void readHeader();
    bool collectNoteRecords(ByteSource& source, uint64_t start, Encoding encoding, size_t pieceSize);
    void ReadIndividualRecord(IndividualData& ind);
    void readName(IndividualData& ind);
    void ReadFamilyRecord(FamilyData& fam);

    // Storing.
    void fitEvent(EventData& e, const std::string& xref, const char* kind);
    void storeIndividual(IndividualData& ind);
    bool resolvable(const FamilyData& fam) const;
    void storeFamily(const FamilyData& fam);
    void storeLinks();
    void enterFailed(const std::string& what);

    const FamilyDatabase& m_family;
    Progress& m_progress;
    std::optional<PieceLineReader> m_reader;
    GedcomLine m_line;
    Next m_state = Next::Line;
    CrossRef m_cross;

    // The header's rules.
    bool m_legacy = false;    // the program's own older file: CONT joins, values as written
    bool m_version7 = false;  // GEDCOM 7: only a leading "@@" is an escaped "@"

    // Note records: folded id -> text, and whether an individual used it.
    struct NoteRecord {
        std::string text;
        bool used = false;
    };
    std::unordered_map<std::string, NoteRecord> m_notes;

    // Every FAM record read, in file order; its partners once stored.
    struct FamilyEntry {
        std::string xref;
        genealogy::IndividualId father = -1, mother = -1;  // new ids; both -1 until stored
        bool stored = false;                               // a marriage, an event or a link was stored
    };
    std::vector<FamilyEntry> m_familyList;
    XrefTable m_familyIndex;  // xref -> first entry
    size_t m_nextFamily = 0;  // entry of the next FAM record stored

    // A possible father-and-mother link of a child: a CHIL line (family
    // known) or a FAMC line (family found by its id at the end).  Its texts
    // lie in m_linkText; a large file has a million or more.
    struct LinkCandidate {
        genealogy::IndividualId child;  // the child's new id
        uint32_t familyEntry;           // CHIL: the family's entry
        uint64_t childXrefAt;           // the child's id as written
        uint64_t familyAt;              // FAMC: the pointer as written
        uint32_t childXrefSize;
        uint32_t familySize;  // 0 for a CHIL line
        bool famc;
        bool birth;
    };
    void addCandidate(genealogy::IndividualId child, std::string_view childXref, std::string_view family,
                      size_t familyEntry, bool famc, bool birth)
    {
        LinkCandidate c{
            child, uint32_t(familyEntry), m_linkText.size(), 0, uint32_t(childXref.size()), 0, famc, birth};
        m_linkText += childXref;
        c.familyAt = m_linkText.size();
        c.familySize = uint32_t(family.size());
        m_linkText += family;
        m_candidates.push_back(c);
    }
    std::string_view linkText(uint64_t at, uint32_t size) const
    {
        return std::string_view(m_linkText).substr(at, size);
    }
    std::string m_linkText;
    std::vector<LinkCandidate> m_candidates;

    int64_t m_nextId = 0;
    uint64_t m_records = 0;
    ImportResult m_res;
};

Importer::Next Importer::nextLine()
{
    std::string_view raw;
    do {
        if (!m_reader->next(raw))
            return m_state = Next::End;
    } while (isBlankLine(raw));  // empty lines carry nothing (CR CR LF line ends make them)
    if (!parseLine(raw, m_line)) {
        m_res.stoppedAtLine = m_reader->lineNumber();
        return m_state = Next::Unreadable;
    }
    return m_state = Next::Line;
}

// Passes over the current line and every deeper line under it.
void Importer::skip()
{
    int level = m_line.level;
    while (nextLine() == Next::Line && m_line.level > level) {
    }
}

// Passes over the rest of a record, to its next level-0 line.
void Importer::skipRecord()
{
    while (nextLine() == Next::Line && m_line.level != 0) {
    }
}

// A value line's own text: in GEDCOM 7 a leading "@@" stands for "@".
std::string Importer::piece(std::string_view v) const
{
    if (m_version7 && !m_legacy && v.starts_with("@@"))
        v.remove_prefix(1);
    return std::string(v);
}

// Appends the current line to `text` when it is a CONT line (a line break,
// CR LF as the Work Sheet's notes hold them; nothing in the program's older
// files, which split notes with CONT) or a CONC line (joined as it is).
bool Importer::continuation(std::string& text) const
{
    bool conc = tagEquals(m_line.tag, "CONC");
    if (!conc && !tagEquals(m_line.tag, "CONT"))
        return false;
    if (!conc && !m_legacy)
        text += "\r\n";
    text += piece(m_line.value);
    return true;
}

// A value read whole: in GEDCOM 5 every "@@" stands for "@".
std::string Importer::finish(std::string text) const
{
    if (m_legacy || m_version7 || text.find("@@") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == '@')
            ++i;
    }
    return out;
}

void Importer::notStored(std::string_view path, std::string_view tag)
{
    std::string key(path);
    if (!key.empty())
        key += '.';
    key += tag;
    ++m_res.summary.tags[key];
}

// The value of the current line (level L) with its CONT and CONC lines; the
// other lines of level L+1 are handed to `child(tag)`, which reads each with
// everything under it; deeper lines without a line above them that reads
// them are passed over.  Leaves the first line after them current.
template <class Child>
std::string Importer::readValueWith(Child&& child)
{
    const int level = m_line.level;
    std::string text = piece(m_line.value);
    nextLine();
    while (m_state == Next::Line && m_line.level > level) {
        if (m_line.level != level + 1) {
            nextLine();
            continue;
        }
        if (continuation(text)) {
            nextLine();
            continue;
        }
        child(m_line.tag);
    }
    return finish(std::move(text));
}

// The same, counting every line under it as not stored under `path`.
std::string Importer::readValue(std::string_view path)
{
    return readValueWith([&](std::string_view tag) {
        notStored(path, tag);
        skip();
    });
}

// The same under `path`.`tag`; that name is made only for a line that is
// not stored, as most values have none under them.
std::string Importer::readValueUnder(std::string_view path, std::string_view tag)
{
    return readValueWith([&](std::string_view child) {
        std::string sub;
        sub.assign(path).append(".").append(tag);
        notStored(sub, child);
        skip();
    });
}

// An event line and its DATE and PLAC lines (with their own CONT and CONC);
// "Y" as its value says that the event happened.
Importer::EventRead Importer::readEvent(std::string_view path)
{
    EventRead e;
    std::string value = readValueWith([&](std::string_view tag) {
        if (tagIs(tag, "DATE"))
            e.date = trimValue(readValueUnder(path, tag));
        else if (tagIs(tag, "PLAC"))
            e.place = trimValue(readValueUnder(path, tag));
        else {
            notStored(path, tag);
            skip();
        }
    });
    std::string_view v = trim(value);
    if (equalsNoCase(trimmed(v), "Y"))
        e.happened = true;
    else
        e.value = v;
    return e;
}

// Reads the header: its SOUR says whether the file is the program's own, and
// its GEDC line (with the version) which rules the values follow.
void Importer::readHeader()
{
    bool own = false, gedc = false, inGedc = false;
    while (nextLine() == Next::Line && m_line.level != 0) {
        if (m_line.level == 1) {
            inGedc = tagEquals(m_line.tag, "GEDC");
            gedc = gedc || inGedc;
            if (tagEquals(m_line.tag, "SOUR"))
                own = folded(trimmed(m_line.value)).starts_with("kinfold");
        } else if (m_line.level == 2 && inGedc && tagEquals(m_line.tag, "VERS")) {
            m_version7 = trimmed(m_line.value).starts_with('7');
        }
    }
    m_legacy = own && !gedc;
}

// Whether the file may hold a note record: false only when its bytes show
// that none of its lines is one.  A note record's line has a closing "@"
// followed by blanks (or none) and NOTE or SNOTE in any case; in the
// character sets whose bytes below 0x80 are ASCII, and stay next to each
// other when decoded, such a line's bytes hold that sequence too.  Looking
// for it in the raw bytes costs a small part of splitting and decoding every
// line of the file, which most files (with their notes inline) need not pay.
// True also when the bytes cannot tell (another character set, a failed
// read, a piece of nothing but blanks after an "@").
bool mayHoldNoteRecords(ByteSource& source, uint64_t start, Encoding encoding, size_t pieceSize)
{
    if (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE)
        return true;
    std::string piece(std::max<size_t>(pieceSize, 1), '\0');
    for (uint64_t at = start;;) {
        int64_t got = source.readAt(at, piece.data(), piece.size());
        if (got < 0)
            return true;
        if (got == 0)
            return false;
        const char* p = piece.data();
        const char* end = p + got;
        const bool last = at + uint64_t(got) >= source.size();
        uint64_t next = at + uint64_t(got);
        while (const char* sign = static_cast<const char*>(std::memchr(p, '@', size_t(end - p)))) {
            const char* q = sign + 1;
            while (q < end && (*q == ' ' || *q == '\t'))
                ++q;
            if (q < end && lowerAscii(*q) == 's')
                ++q;
            static constexpr char kNote[] = "note";
            size_t k = 0;
            while (k < 4 && q + k < end && lowerAscii(q[k]) == kNote[k])
                ++k;
            if (k == 4)
                return true;
            if (q + k == end && !last) {
                // The sequence may go on in the next piece: that piece
                // starts at this "@".
                if (sign == piece.data())
                    return true;
                next = at + uint64_t(sign - piece.data());
                break;
            }
            p = sign + 1;
        }
        at = next;
    }
}

// The texts of the note records ("0 @N1@ NOTE ..." with its CONT and CONC
// lines), wherever they stand in the file, so that a NOTE pointer before
// its record finds it.  Lines that cannot be read are left to the import.
// False when the file could not be read to its end.
bool Importer::collectNoteRecords(ByteSource& source, uint64_t start, Encoding encoding, size_t pieceSize)
{
    if (!mayHoldNoteRecords(source, start, encoding, pieceSize))
        return true;
    PieceLineReader r(source, start, encoding, pieceSize);
    std::string_view raw;
    GedcomLine g;
    std::string* current = nullptr;
    while (r.next(raw)) {
        r.release();  // nothing is kept of a line but its copy
        size_t i = raw.find_first_not_of(" \t");
        if (i == std::string_view::npos)
            continue;
        bool levelZero = raw[i] == '0' && i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t');
        if (!levelZero && !current)
            continue;  // most lines: only level-0 lines and those of a note record matter
        if (!parseLine(raw, g)) {
            if (levelZero)
                current = nullptr;
            continue;
        }
        if (g.level == 0) {
            current = nullptr;
            if (!g.xref.empty() && (tagEquals(g.tag, "NOTE") || tagEquals(g.tag, "SNOTE"))) {
                auto [it, inserted] = m_notes.try_emplace(folded(g.xref));
                if (inserted) {
                    current = &it->second.text;
                    *current = piece(g.value);
                }
            }
        } else if (g.level == 1 && current) {
            bool conc = tagEquals(g.tag, "CONC");
            if (conc || tagEquals(g.tag, "CONT")) {
                if (!conc && !m_legacy)
                    *current += "\r\n";
                *current += piece(g.value);
            }
        }
    }
    for (auto& [id, note] : m_notes)
        note.text = finish(std::move(note.text));
    return !r.failed();
}

// NAME: "Given /Surname/ suffix" gives the given names (with the text after
// the surname) and the surname; GIVN and SURN fill what the value lacks.
void Importer::readName(IndividualData& ind)
{
    std::string givn, surn;
    std::string v = readValueWith([&](std::string_view tag) {
        if (tagEquals(tag, "GIVN"))
            givn = trimValue(readValueUnder("NAME", tag));
        else if (tagEquals(tag, "SURN"))
            surn = trimValue(readValueUnder("NAME", tag));
        else {
            notStored("NAME", tag);
            skip();
        }
    });
    std::string& name = ind.fields[genealogy::kName];
    std::string& surname = ind.fields[genealogy::kSurname];
    size_t slash = v.find('/');
    if (slash == std::string::npos) {
        name = trim(v);
        surname.clear();
    } else if (m_legacy) {
        // As the program always read its own files: the text before the
        // surname, blanks and all; nothing after it.
        name = v.substr(0, slash);
        size_t end = v.find('/', slash + 1);
        surname = v.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
    } else {
        size_t end = v.find('/', slash + 1);
        surname = trimmed(std::string_view(v).substr(
            slash + 1, end == std::string::npos ? std::string_view::npos : end - slash - 1));
        std::string_view before = trimmed(std::string_view(v).substr(0, slash));
        std::string_view after =
            end == std::string::npos ? std::string_view{} : trimmed(std::string_view(v).substr(end + 1));
        name = before;
        if (!before.empty() && !after.empty())
            name += ' ';
        name += after;
    }
    if (name.empty())
        name = givn;
    if (surname.empty())
        surname = surn;
}

// Reads an INDI record from its level-0 line to the next level-0 line
// (left current).  Tags count at level 1; what is under them is read by the
// line above it.
void Importer::ReadIndividualRecord(IndividualData& ind)
{
    ind.xref = m_line.xref;
    bool haveName = false;
    nextLine();
    while (m_state == Next::Line && m_line.level != 0) {
        std::string_view tag = m_line.tag;
        if (m_line.level != 1) {
            notStored("", tag);  // a line with no level-1 line above it
            skip();
            continue;
        }
        static constexpr struct {
            const char* tag;
            int date, place;
        } kVital[] = {
            {"BIRT", genealogy::kDateBorn, genealogy::kPlaceBorn},
            {"CHR", genealogy::kDateChristened, genealogy::kPlaceChristened},
            {"DEAT", genealogy::kDateDied, genealogy::kPlaceDied},
            {"BURI", genealogy::kDateBuried, genealogy::kPlaceBuried},
        };
        const auto* vital = std::find_if(std::begin(kVital), std::end(kVital),
                                         [&](const auto& v) { return tagIs(tag, v.tag); });
        if (tagIs(tag, "NAME")) {
            if (haveName) {
                notStored("", tag);  // a further name ("aka"): the first is the name
                skip();
            } else {
                readName(ind);
                haveName = true;
            }
        } else if (tagIs(tag, "SEX")) {
            ind.fields[genealogy::kSex] = trimValue(readValue(tag));
        } else if (vital != std::end(kVital)) {
            EventRead e = readEvent(tag);
            std::string& date = ind.fields[size_t(vital->date)];
            std::string& place = ind.fields[size_t(vital->place)];
            if (e.date.empty() && !e.value.empty())
                e.date = e.value;  // a value that is not "Y" is what the file knows of the date
            else if (!e.value.empty())
                notStored("", std::string(tag) + " value");
            if (e.date.empty() && e.place.empty()) {
                if (e.happened)
                    notStored("", std::string(tag) + " Y");  // the fields hold no flag
            } else if (date.empty() && place.empty()) {
                date = std::move(e.date);
                place = std::move(e.place);
            } else {
                notStored("", tag);  // a further event of a kind held once
            }
        } else if (const genealogy::EventType* type = genealogy::findEventType(tag)) {
            // A tag shorter than 4 characters is the table's tag ("DIV" is
            // the divorce "DIV "); a longer one is kept as written.
            EventData ev;
            ev.tag = tag.size() < 4 ? std::string(type->tag) : std::string(tag);
            EventRead e = readEvent(tag);
            ev.date = std::move(e.date);
            ev.place = std::move(e.place);
            if (ev.date.empty())
                ev.date = std::move(e.value);
            else if (!e.value.empty())
                notStored("", std::string(tag) + " value");
            ind.events.push_back(std::move(ev));
        } else if (tagIs(tag, "NOTE") || tagEquals(tag, "SNOTE")) {
            // A NOTE holds its text or points at a note record; GEDCOM 7's
            // SNOTE always points.
            std::string text;
            if (!m_legacy && isPointer(m_line.value)) {
                auto it = m_notes.find(folded(m_line.value));
                if (it == m_notes.end()) {
                    ++m_res.summary.missingPointers;
                } else {
                    text = it->second.text;
                    it->second.used = true;
                }
                readValue("NOTE");
            } else {
                text = readValue("NOTE");
            }
            // A further note goes on after a line break.
            std::string& notes = ind.fields[genealogy::kNotes];
            if (!notes.empty() && !text.empty())
                notes += "\r\n";
            notes += text;
        } else if (tagIs(tag, "FAMC")) {
            std::string family(m_line.value);
            bool birth = true;
            readValueWith([&](std::string_view t) {
                if (tagEquals(t, "PEDI")) {
                    std::string value = readValue("FAMC.PEDI");
                    std::string_view p = trimmed(value);
                    birth = p.empty() || equalsNoCase(p, "birth");
                } else {
                    notStored("FAMC", t);
                    skip();
                }
            });
            if (isPointer(family))
                ind.famc.push_back({std::move(family), birth});
            else
                notStored("", "FAMC");
        } else if (tagIs(tag, "FAMS")) {
            skip();  // the FAM record says it all
        } else {
            notStored("", tag);
            skip();
        }
    }
}

// A CHIL line's link is by birth unless a pedigree (PEDI, or the father's
// and mother's relation _FREL and _MREL some programs write) names another.
bool Importer::readBirth(std::string_view path)
{
    bool birth = true;
    std::string sub;
    readValueWith([&](std::string_view t) {
        sub.assign(path).append(".").append(t);
        if (tagEquals(t, "PEDI") || tagEquals(t, "_FREL") || tagEquals(t, "_MREL")) {
            std::string value = readValue(sub);
            std::string_view p = trimmed(value);
            if (!p.empty() && !equalsNoCase(p, "birth") && !equalsNoCase(p, "unknown"))
                birth = false;
        } else {
            notStored(path, t);
            skip();
        }
    });
    return birth;
}

void Importer::ReadFamilyRecord(FamilyData& fam)
{
    fam.xref = m_line.xref;
    bool haveMarriage = false;
    nextLine();
    while (m_state == Next::Line && m_line.level != 0) {
        std::string_view tag = m_line.tag;
        if (m_line.level != 1) {
            notStored("FAM", tag);
            skip();
            continue;
        }
        bool husband = tagIs(tag, "HUSB");
        if (husband || tagIs(tag, "WIFE")) {
            std::string xref(m_line.value);
            readValue(husband ? "FAM.HUSB" : "FAM.WIFE");
            if (isPointer(xref))
                fam.partners.push_back({std::move(xref), husband});
            else
                notStored("FAM", tag);
        } else if (tagIs(tag, "CHIL")) {
            std::string xref(m_line.value);
            bool birth = readBirth("FAM.CHIL");
            if (isPointer(xref))
                fam.children.push_back({std::move(xref), birth});
            else
                notStored("FAM", tag);
        } else if (tagIs(tag, "MARR")) {
            EventRead e = readEvent("FAM.MARR");
            if (e.date.empty())
                e.date = std::move(e.value);
            else if (!e.value.empty())
                notStored("FAM", "MARR value");
            if (e.date.empty() && e.place.empty())
                continue;
            if (haveMarriage) {
                notStored("FAM", tag);  // the marriage holds one date and place
                continue;
            }
            haveMarriage = true;
            fam.date = std::move(e.date);
            fam.place = std::move(e.place);
        } else if (const genealogy::EventType* type = genealogy::findEventType(tag)) {
            // A family event of the event types (DIV, ENGA, ...): an event of
            // each partner.
            EventData ev;
            ev.tag = tag.size() < 4 ? std::string(type->tag) : std::string(tag);
            EventRead e = readEvent(std::string("FAM.") + std::string(tag));
            ev.date = std::move(e.date);
            ev.place = std::move(e.place);
            if (ev.date.empty())
                ev.date = std::move(e.value);
            else if (!e.value.empty())
                notStored("FAM", std::string(tag) + " value");
            fam.events.push_back(std::move(ev));
        } else {
            notStored("FAM", tag);
            skip();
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

// Cuts `field` so that it is at most `most` bytes; returns how many bytes
// were cut.
size_t cutTo(std::string& field, size_t most)
{
    size_t before = field.size();
    cutUtf8(field, most);
    return before - field.size();
}

// Cuts an event's tag to fit the event index and its date and place to fit
// a record, with a warning naming `owner`.
void Importer::fitEvent(EventData& e, const std::string& xref, const char* kind)
{
    // The event index keys on the id (9 bytes) and the tag; the record
    // holds id, tag, date and place.
    size_t cut = cutTo(e.tag, kMaxKeyLength - 1 - 9 - 1);
    size_t room = kMaxRecordPayload - 9 - (e.tag.size() + 1) - 2;
    cut += cutTo(e.date, room);
    cut += cutTo(e.place, room - e.date.size());
    if (cut)
        m_res.warnings.push_back("event " + e.tag + " of " + describe(xref, kind) + ": cut by " +
                                 std::to_string(cut) + " bytes to fit");
}

void Importer::storeIndividual(IndividualData& ind)
{
    // An id met before names that individual; the later record is not
    // stored, so that pointers cannot mean two people.
    if (!ind.xref.empty() && m_cross.find(ind.xref) >= 0) {
        ++m_res.summary.repeatedIds;
        return;
    }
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
    for (EventData& e : ind.events)
        fitEvent(e, ind.xref, "individual");
    if (m_nextId > genealogy::kMaxIndividualId) {
        enterFailed(describe(ind.xref, "individual") + ": no individual id is left");
        return;
    }
    const genealogy::IndividualId newId = genealogy::IndividualId(m_nextId);
    std::string id = idText(newId);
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
        m_res.warnings.push_back(describe(ind.xref, "individual") + ": notes cut from " +
                                 std::to_string(before) + " to " + std::to_string(notes.size()) +
                                 " bytes to fit the record limit");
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
        m_res.warnings.push_back("individual with a cross-reference id of " +
                                 std::to_string(ind.xref.size()) + " bytes: too long to be referred to");
    else if (!m_cross.add(ind.xref, newId))
        enterFailed(describe(ind.xref, "cross reference of individual"));
    for (const EventData& e : ind.events) {
        const char* ev[] = {id.c_str(), e.tag.c_str(), e.date.c_str(), e.place.c_str(), nullptr};
        if (isam::isamadd(m_family.events(), nullptr, ev) == 1)
            ++m_res.events;
        else
            enterFailed(describe(ind.xref, "event " + e.tag + " of individual"));
    }
    for (IndividualData::FamilyLink& f : ind.famc)
        addCandidate(newId, ind.xref, f.family, 0, true, f.birth);
}

// Whether every partner and child of the family is known already.
bool Importer::resolvable(const FamilyData& fam) const
{
    for (const FamilyData::Partner& p : fam.partners)
        if (m_cross.find(p.xref) < 0)
            return false;
    for (const FamilyData::Child& c : fam.children)
        if (m_cross.find(c.xref) < 0)
            return false;
    return true;
}

// Stores the marriage and the family events of a FAM record, and keeps its
// children's links for storeLinks.  Father and mother: the HUSB and the WIFE;
// a family of two HUSB or two WIFE lines (a couple of the same sex) takes
// them in the order the lines come.  Partners not in the file are ignored.
void Importer::storeFamily(const FamilyData& fam)
{
    FamilyEntry& entry = m_familyList[m_nextFamily];
    size_t entryIndex = m_nextFamily++;
    struct Partner {
        genealogy::IndividualId id;
        std::string text;  // the id as stored
        bool husband;      // a HUSB line
    };
    std::vector<Partner> known;
    for (const FamilyData::Partner& p : fam.partners) {
        if (genealogy::IndividualId id = m_cross.find(p.xref); id >= 0)
            known.push_back({id, idText(id), p.husband});
        else
            ++m_res.summary.missingPointers;
    }
    const Partner* fatherPartner = nullptr;
    const Partner* motherPartner = nullptr;
    size_t used = 0;
    for (const Partner& k : known) {
        if (k.husband && !fatherPartner) {
            fatherPartner = &k;
            ++used;
        } else if (!k.husband && !motherPartner) {
            motherPartner = &k;
            ++used;
        }
    }
    if (used == 1 && known.size() >= 2) {
        // Two partners of one kind: the first is father, the second mother.
        fatherPartner = &known[0];
        motherPartner = &known[1];
        used = 2;
    }
    for (size_t i = used; i < known.size(); ++i)
        notStored("FAM", known[i].husband ? "HUSB" : "WIFE");  // a third partner
    const std::string* father = fatherPartner ? &fatherPartner->text : nullptr;
    const std::string* mother = motherPartner ? &motherPartner->text : nullptr;
    for (const FamilyData::Child& c : fam.children) {
        genealogy::IndividualId child = m_cross.find(c.xref);
        if (child < 0)
            ++m_res.summary.missingPointers;
        else if (father || mother)
            addCandidate(child, c.xref, {}, entryIndex, false, c.birth);
    }
    if (!father && !mother) {
        ++m_res.summary.familiesWithoutPartner;
        return;
    }
    entry.father = fatherPartner ? fatherPartner->id : -1;
    entry.mother = motherPartner ? motherPartner->id : -1;
    if (father && mother) {
        std::string date = fam.date, place = fam.place;
        size_t room = kMaxRecordPayload - 2 * 9 - 2 - 2;
        size_t cut = cutTo(date, room);
        cut += cutTo(place, room - date.size());
        if (cut)
            m_res.warnings.push_back(describe(fam.xref, "marriage of family") + ": cut by " +
                                     std::to_string(cut) + " bytes to fit");
        const char* a[] = {mother->c_str(), father->c_str(), date.c_str(), place.c_str(), "", nullptr};
        const char* b[] = {father->c_str(), mother->c_str(), date.c_str(), place.c_str(), "", nullptr};
        bool ok = isam::isamadd(m_family.spouses(), nullptr, a) == 1;
        if (!ok)
            enterFailed(describe(fam.xref, "marriage of family"));
        bool ok2 = isam::isamadd(m_family.spouses(), nullptr, b) == 1;
        if (!ok2)
            enterFailed(describe(fam.xref, "marriage of family"));
        if (ok || ok2) {
            ++m_res.marriages;
            entry.stored = true;
        }
    }
    for (EventData e : fam.events) {
        fitEvent(e, fam.xref, "family");
        for (const std::string* partner : {father, mother}) {
            if (!partner)
                continue;
            const char* ev[] = {partner->c_str(), e.tag.c_str(), e.date.c_str(), e.place.c_str(), nullptr};
            if (isam::isamadd(m_family.events(), nullptr, ev) == 1) {
                ++m_res.events;
                entry.stored = true;
            } else {
                enterFailed(describe(fam.xref, "event " + e.tag + " of family"));
            }
        }
    }
}

// Gives each child one father-and-mother record: from its first family by
// birth that has a partner in the file, else from its first other family.
// The child's further families are reported.
void Importer::storeLinks()
{
    // The candidates of each child, children in the order they first come.
    std::vector<uint32_t> byChild;
    byChild.reserve(m_candidates.size());
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        LinkCandidate& c = m_candidates[i];
        if (c.famc) {
            // A FAMC line: its family by id.
            int64_t entry = m_familyIndex.find(linkText(c.familyAt, c.familySize));
            if (entry < 0) {
                ++m_res.summary.missingPointers;
                continue;
            }
            c.familyEntry = uint32_t(entry);
        }
        byChild.push_back(uint32_t(i));
    }
    std::stable_sort(byChild.begin(), byChild.end(),
                     [&](uint32_t a, uint32_t b) { return m_candidates[a].child < m_candidates[b].child; });
    std::vector<std::pair<uint32_t, uint32_t>> groups;  // first, end in byChild
    for (size_t g = 0; g < byChild.size();) {
        size_t end = g + 1;
        while (end < byChild.size() && m_candidates[byChild[end]].child == m_candidates[byChild[g]].child)
            ++end;
        groups.emplace_back(uint32_t(g), uint32_t(end));
        g = end;
    }
    std::sort(groups.begin(), groups.end(),
              [&](const auto& a, const auto& b) { return byChild[a.first] < byChild[b.first]; });
    std::vector<std::pair<size_t, bool>> families;  // entry, birth
    for (const auto& [first, end] : groups) {
        // One candidate per family; a link is by birth only when every line
        // of it says so.
        families.clear();
        for (size_t k = first; k < end; ++k) {
            const LinkCandidate& c = m_candidates[byChild[k]];
            const FamilyEntry& e = m_familyList[c.familyEntry];
            if (e.father < 0 && e.mother < 0)
                continue;  // no partner in the file (reported), or not stored
            auto same = std::find_if(families.begin(), families.end(),
                                     [&](const auto& f) { return f.first == c.familyEntry; });
            if (same == families.end())
                families.emplace_back(c.familyEntry, c.birth);
            else
                same->second = same->second && c.birth;
        }
        if (families.empty())
            continue;
        auto chosen = std::find_if(families.begin(), families.end(), [](const auto& f) { return f.second; });
        if (chosen == families.end())
            chosen = families.begin();
        FamilyEntry& e = m_familyList[chosen->first];
        std::string child = idText(m_candidates[byChild[first]].child);
        std::string father = e.father >= 0 ? idText(e.father) : std::string();
        std::string mother = e.mother >= 0 ? idText(e.mother) : std::string();
        const char* rel[] = {child.c_str(), father.c_str(), mother.c_str(), "", nullptr};
        if (isam::isamadd(m_family.relationships(), nullptr, rel) == 1) {
            ++m_res.links;
            e.stored = true;
        } else {
            enterFailed(describe(e.xref, "family") + " child " + std::string(genealogy::trimId(child)));
        }
        if (families.size() < 2)
            continue;
        std::string_view childXref;
        for (size_t k = first; k < end; ++k) {
            const LinkCandidate& c = m_candidates[byChild[k]];
            if (c.childXrefSize)
                childXref = linkText(c.childXrefAt, c.childXrefSize);
        }
        for (auto it = families.begin(); it != families.end(); ++it) {
            if (it == chosen)
                continue;
            ++m_res.summary.linksNotMade;
            m_res.warnings.push_back(describe(m_familyList[it->first].xref, "family") + ": child " +
                                     std::string(childXref) +
                                     " already has a father and mother; not linked again");
        }
    }
}

ImportResult Importer::run(ByteSource& source, size_t pieceSize)
{
    if (!m_family.hasExchangeIndexes()) {
        m_res.message = genealogy::kMsgNoCrossReference;
        return m_res;
    }
    if (!m_cross.create(m_family.dbPath)) {
        m_res.message = genealogy::kMsgNoCrossReference;
        return m_res;
    }
    // The character set: from the start of the file, and from every byte
    // of it when the start leaves it open.
    EncodingStart start;
    {
        std::string head;
        size_t want = std::min<size_t>(pieceSize, 64 * 1024);
        for (;;) {
            size_t had = head.size();
            head.resize(had + want);
            int64_t got = source.readAt(had, head.data() + had, want);
            head.resize(had + size_t(std::max<int64_t>(got, 0)));
            bool whole = got <= 0 || head.size() >= source.size();
            if (detectEncodingStart(head, whole, start))
                break;
            want = head.size();
        }
    }
    Utf8Scan scan;
    if (start.needsScan) {
        std::string piece(pieceSize, '\0');
        for (uint64_t at = 0;;) {
            int64_t got = source.readAt(at, piece.data(), piece.size());
            if (got < 0) {
                m_res.message = genealogy::kMsgNoGedcomFile;  // nothing stored yet
                return m_res;
            }
            if (got == 0)
                break;
            scan.add(std::string_view(piece).substr(0, size_t(got)));
            at += uint64_t(got);
        }
    }
    DetectedEncoding enc = finishDetection(start, &scan);
    m_res.summary.readAsUtf8 = enc.overruled;
    m_reader.emplace(source, enc.bomLength, enc.encoding, pieceSize);

    // A header; or, in a file that lost it, a level-0 record ("0 @I1@ INDI").
    bool header = nextLine() == Next::Line && m_line.level == 0 && tagIs(m_line.tag, "HEAD");
    bool record =
        !header && m_state == Next::Line && m_line.level == 0 && m_line.xref.size() > 2 &&
        !m_line.tag.empty() && std::all_of(m_line.tag.begin(), m_line.tag.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
    if (!header && !record) {
        m_res.stoppedAtLine = 0;
        m_res.message = genealogy::kMsgNotGedcom;
        return m_res;
    }
    if (header)
        readHeader();
    else
        m_res.summary.headerMissing = true;
    if (!collectNoteRecords(source, enc.bomLength, enc.encoding, pieceSize)) {
        m_res.message = genealogy::kMsgNoGedcomFile;  // nothing stored yet
        return m_res;
    }

    // The next id: the last id in IndiviID order plus one, 0 for none.
    genealogy::IndividualId highest = 0;
    if (genealogy::HighestIndividualId(highest) == 1)
        m_nextId = int64_t(highest) + 1;

    // From here the import searches none of the tables it writes (new ids
    // come from m_nextId, links from the tables kept here), so each table
    // takes its records in bulk mode and its keys at the end, sorted, in one
    // go.  A table that cannot start bulk mode takes them one by one.
    const std::array<int, 4> tables = {genealogy::kIndividualTable, genealogy::kRelationshipTable,
                                       genealogy::kSpouseTable, genealogy::kEventTable};
    for (int t : tables)
        (void)isam::isambeginbulk(m_family.tables[t]);

    std::vector<FamilyData> kept;
    bool complete = false;
    while (m_state == Next::Line) {
        // A record's lines are held until the next record begins.
        m_reader->release();
        if (m_line.level != 0) {
            nextLine();  // a line of no record
            continue;
        }
        bool indi = tagIs(m_line.tag, "INDI");
        bool fam = tagIs(m_line.tag, "FAM");
        if (indi || fam) {
            m_progress.bytesRead(m_reader->consumed(), source.size());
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
            m_familyIndex.insert(f.xref, int64_t(m_familyList.size()));
            m_familyList.push_back({f.xref, -1, -1, false});
            // Once one family waits, the later ones wait behind it, so that
            // families are stored in file order.
            if (kept.empty() && resolvable(f))
                storeFamily(f);
            else
                kept.push_back(std::move(f));
        } else if (tagIs(m_line.tag, "TRLR")) {
            complete = true;
            break;
        } else if ((tagEquals(m_line.tag, "NOTE") || tagEquals(m_line.tag, "SNOTE")) &&
                   !m_line.xref.empty()) {
            skipRecord();  // read before, counted at the end when nobody used it
        } else if (tagEquals(m_line.tag, "HEAD") || tagEquals(m_line.tag, "SUBM") ||
                   tagEquals(m_line.tag, "SUBN")) {
            skipRecord();  // about the file, not the family
        } else {
            ++m_res.summary.records[std::string(m_line.tag)];
            skipRecord();
        }
    }
    if (!m_res.cancelled) {
        for (const FamilyData& f : kept) {
            m_progress.recordDone(++m_records);
            storeFamily(f);
        }
    }
    storeLinks();
    for (const FamilyEntry& e : m_familyList)
        if (e.stored)
            ++m_res.families;
    for (const auto& [id, note] : m_notes)
        if (!note.used)
            ++m_res.summary.records["NOTE"];
    // Everything stored, the tables that tied ids together give their
    // memory back before the indexes gather their keys.
    m_candidates = {};
    m_linkText = {};
    m_familyList = {};
    m_familyIndex = XrefTable();
    m_notes = {};
    m_cross.forgetIds();
    kept = {};
#if defined(__GLIBC__)
    // Much of it was made in many steps and would stay with the process;
    // handing it back keeps the peak of a large import to one of the two
    // phases instead of their sum.
    malloc_trim(0);
#endif
    for (int t : tables) {
        // A table whose keys could not all be entered keeps its records; the
        // indexes then miss some, and the next open says so.
        if (isam::isamendbulk(m_family.tables[t]) != 1)
            enterFailed(std::string("the indexes of ") + genealogy::familyTable(t).name);
        isam::isamflush(m_family.tables[t]);
    }
    m_cross.closeAndErase();
    m_res.result = complete ? 1 : 0;
    m_res.message = complete ? genealogy::kMsgImportComplete : genealogy::kMsgImportAborted;
    return m_res;
}

}  // namespace

bool ImportSummary::empty() const
{
    return tags.empty() && records.empty() && familiesWithoutPartner == 0 && missingPointers == 0 &&
           repeatedIds == 0 && linksNotMade == 0 && !headerMissing && readAsUtf8.empty();
}

std::vector<std::string> ImportSummary::lines() const
{
    std::vector<std::string> out;
    if (headerMissing)
        out.push_back("The file has no header; it was read from its first record on.");
    if (!readAsUtf8.empty())
        out.push_back("The file declares the character set " + readAsUtf8 +
                      " but is UTF-8; it was read as UTF-8.");
    auto counts = [&](const char* title, const std::map<std::string, uint64_t, std::less<>>& m) {
        if (m.empty())
            return;
        std::string line = title;
        bool first = true;
        for (const auto& [tag, n] : m) {
            line += first ? " " : ", ";
            line += tag + " " + std::to_string(n);
            first = false;
        }
        out.push_back(std::move(line));
    };
    counts("Not stored:", tags);
    counts("Records not read:", records);
    auto count = [&](const char* title, uint64_t n) {
        if (n)
            out.push_back(std::string(title) + " " + std::to_string(n));
    };
    count("Families with no partner in the file:", familiesWithoutPartner);
    count("Pointers to records not in the file:", missingPointers);
    count("Repeated INDI ids (the first one kept):", repeatedIds);
    count("Links not made (a child's further families):", linksNotMade);
    return out;
}

std::string ImportEndText(const ImportResult& r)
{
    if (r.result == 1)
        return std::string(genealogy::LoadString(genealogy::kMsgImportComplete));
    if (r.cancelled || r.message != genealogy::kMsgImportAborted)
        return std::string(genealogy::LoadString(genealogy::kMsgImportAborted));
    std::string read = "; " + std::to_string(r.individuals) + " individuals were read.";
    if (r.stoppedAtLine)
        return "Line " + std::to_string(r.stoppedAtLine) + " cannot be read" + read;
    return "The file ends before its last record" + read;
}

std::vector<std::string> ImportReport(const ImportResult& r)
{
    std::vector<std::string> out = r.warnings;
    for (std::string& line : r.summary.lines())
        out.push_back(std::move(line));
    return out;
}

ImportResult ImportGedcomBytes(const FamilyDatabase& family, std::string_view bytes, Progress& progress,
                               size_t pieceSize)
{
    MemorySource source(bytes);
    Importer im(family, progress);
    return im.run(source, pieceSize);
}

namespace {

// A file read through the program's file system, piece by piece.
class FileSource final : public ByteSource {
public:
    FileSource(io::FileSystem& fs, int handle, uint64_t size) : m_fs(fs), m_handle(handle), m_size(size) {}
    int64_t readAt(uint64_t offset, char* buf, size_t n) override
    {
        return m_fs.readAt(m_handle, offset, buf, n);
    }
    uint64_t size() const override { return m_size; }

private:
    io::FileSystem& m_fs;
    int m_handle;
    uint64_t m_size;
};

}  // namespace

ImportResult ImportGedcom(const FamilyDatabase& family, const std::string& file, Progress& progress,
                          size_t pieceSize)
{
    ImportResult res;
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(file, io::OpenMode::ReadOnly);
    if (h < 0) {
        res.message = genealogy::kMsgNoGedcomFile;
        return res;
    }
    int64_t size = fs.size(h);
    // A file that cannot be read at all is not imported from.
    char probe;
    if (size < 0 || (size > 0 && fs.readAt(h, 0, &probe, 1) != 1)) {
        fs.close(h);
        res.message = genealogy::kMsgNoGedcomFile;
        return res;
    }
    FileSource source(fs, h, uint64_t(size));
    Importer im(family, progress);
    res = im.run(source, pieceSize);
    fs.close(h);
    return res;
}

}  // namespace kinfold::gedcom
