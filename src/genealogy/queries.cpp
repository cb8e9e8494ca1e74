// Relationship queries on the open family database.
#include "queries.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "btree/ascii.h"
#include "family.h"
#include "isam/isamerr.h"
#include "isam/isamtools.h"
#include "strings.h"
#include "usermessages.h"

namespace kinfold::genealogy {

using namespace kinfold::isam;

namespace {

// Buffers are allocated by OpenFamilyTables; a table opened alone (re-index,
// tools) gets its buffer on first use.
bool ensureBuffer(ISAMDB* db, RecordBuffer& buf)
{
    if (!CheckTableOpen(db))
        return false;
    if (!RecordBufferReady(db, buf))
        return AllocRecordBuffer(db, buf) == 1 && RecordBufferReady(db, buf);
    return true;
}

// Walks `index` from the partial key X while field `lead` of the record equals
// X; `visit` sees each record in `buf`.  1 at the end of the run, -1 on a
// failure.
template <class Visit>
int walkFrom(ISAMDB* db, ISAMINDEX* index, std::string_view x, RecordBuffer& buf, int lead,
             bool exact, Visit visit)
{
    if (!ensureBuffer(db, buf))
        return -1;
    if (lead >= buf.fieldCount())
        return isamfail(kIsamBadFieldNumber);
    int r = findKey(db, index, x);
    if (r < 0)
        return -1;
    for (;;) {
        r = ReadRecordBuffer(db, index, buf);
        if (r == kIsamAfterLast || r == kIsamBeforeFirst)
            return 1;
        if (r != 1)
            return -1;
        std::string_view v = buf.field(lead);
        if (exact ? v != x : !equalNoCase(v, x))
            return 1;
        visit(buf);
        r = isamnext(db, index);
        if (r == kIsamAfterLast)
            return 1;
        if (r != 1)
            return -1;
    }
}

// Reads an id the way the old program did (atol): leading blanks, an
// optional sign, digits; anything else ends the number.
long long lenientId(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000000000000LL)
        v = v * 10 + (s[i++] - '0');
    return neg ? -v : v;
}

}  // namespace

int findKey(ISAMDB* db, ISAMINDEX* index, std::string_view first)
{
    std::string a(first);
    const char* key[] = {a.c_str(), nullptr};
    return isamfind(db, index, key);
}

int findKey(ISAMDB* db, ISAMINDEX* index, std::string_view first, std::string_view second)
{
    std::string a(first), b(second);
    const char* key[] = {a.c_str(), b.c_str(), nullptr};
    return isamfind(db, index, key);
}

bool findExact(ISAMDB* db, ISAMINDEX* index, std::string_view key)
{
    return findKey(db, index, key) == kIsamFoundEqual;
}


int FindIndividual(std::string_view idText, RecordBuffer& into)
{
    FamilyDatabase& f = family();
    if (!ensureBuffer(f.individuals(), into))
        return -1;
    int r = findKey(f.individuals(), f.indiviID, idText);
    if (r != kIsamFoundEqual)
        return r < 0 ? -1 : kIsamFoundGreater;
    r = ReadRecordBuffer(f.individuals(), f.indiviID, into);
    return r == 1 ? kIsamFoundEqual : -1;
}

int FindIndividual(IndividualId id, RecordBuffer& into)
{
    return FindIndividual(FormatIndividualId(id), into);
}

int FindParents(std::string_view idText, Parents& out)
{
    FamilyDatabase& f = family();
    RecordBuffer& buf = f.currentRelationship;
    if (!ensureBuffer(f.relationships(), buf))
        return -1;
    int r = findKey(f.relationships(), f.relatiID, idText);
    if (r != kIsamFoundEqual)
        return r < 0 ? -1 : kIsamFoundGreater;
    if (ReadRecordBuffer(f.relationships(), f.relatiID, buf) != 1)
        return -1;
    out.fatherId = buf.field(kFatherId);
    out.motherId = buf.field(kMotherId);
    out.childPos = buf.fieldCount() > kChildPos ? std::string(buf.field(kChildPos)) : "";
    return kIsamFoundEqual;
}

int ChildrenOf(std::string_view idText, bool male, std::vector<ChildLink>& out)
{
    FamilyDatabase& f = family();
    out.clear();
    int lead = male ? kFatherId : kMotherId;
    return walkFrom(f.relationships(), male ? f.fathrIdv : f.mothrIdv, idText,
                    f.currentRelationship, lead, false, [&](const RecordBuffer& b) {
                        out.push_back({std::string(b.field(kRelIndividualId)),
                                       b.fieldCount() > kChildPos
                                           ? std::string(b.field(kChildPos))
                                           : std::string()});
                    });
}

int MarriagesOf(std::string_view idText, std::vector<MarriageLink>& out)
{
    FamilyDatabase& f = family();
    out.clear();
    return walkFrom(f.spouses(), f.idvSpous, idText, f.currentSpouseRecord, kSpsIndividualId,
                    false, [&](const RecordBuffer& b) {
                        MarriageLink m;
                        m.spouseId = b.field(kSpouseId);
                        if (b.fieldCount() > kPlaceMarried) {
                            m.dateMarried = b.field(kDateMarried);
                            m.placeMarried = b.field(kPlaceMarried);
                        }
                        if (b.fieldCount() > kSpousePos)
                            m.spousePos = b.field(kSpousePos);
                        out.push_back(std::move(m));
                    });
}

namespace {

int findMarriageBy(ISAMINDEX* index, std::string_view x, std::string_view y)
{
    FamilyDatabase& f = family();
    RecordBuffer& buf = f.currentSpouseRecord;
    if (!ensureBuffer(f.spouses(), buf))
        return -1;
    int r = findKey(f.spouses(), index, x, y);
    if (r != kIsamFoundEqual)
        return r < 0 ? -1 : kIsamFoundGreater;
    return ReadRecordBuffer(f.spouses(), index, buf) == 1 ? kIsamFoundEqual : -1;
}

}  // namespace

int FindMarriage(std::string_view x, std::string_view y)
{
    return findMarriageBy(family().idvSpous, x, y);
}

int FindMarriageFromSpouse(std::string_view x, std::string_view y)
{
    return findMarriageBy(family().spousIdv, x, y);
}

int EventsOf(std::string_view idText, std::vector<EventEntry>& out)
{
    FamilyDatabase& f = family();
    out.clear();
    return walkFrom(f.events(), f.idvMD, idText, f.currentEvent, kMdIndividualId, true,
                    [&](const RecordBuffer& b) {
                        EventEntry e;
                        e.tag = b.field(kMiscDataKey);
                        if (b.fieldCount() > kMdPlace) {
                            e.date = b.field(kMdDate);
                            e.place = b.field(kMdPlace);
                        }
                        out.push_back(std::move(e));
                    });
}

int ForEachIndividualByName(const std::function<bool(const RecordBuffer&)>& visit)
{
    FamilyDatabase& f = family();
    ISAMDB* db = f.individuals();
    RecordBuffer& buf = f.lookupIndividual;
    if (!ensureBuffer(db, buf))
        return -1;
    int r = isamfirst(db, f.indiviNM);
    while (r == 1) {
        r = ReadRecordBuffer(db, f.indiviNM, buf);
        if (r != 1)
            break;
        if (!visit(buf))
            return 1;
        r = isamnext(db, f.indiviNM);
    }
    return r == kIsamAfterLast ? 1 : -1;
}

int ForEachIndividualNameByName(
    const std::function<bool(std::string_view id, std::string_view surname, std::string_view name)>& visit)
{
    // A window's names take some tens of bytes a record: a window of a
    // million records keeps some tens of megabytes, and a family of a
    // million is read in one pass over its data file.
    constexpr size_t kWindow = size_t(1) << 20;
    // A buffer for the largest payload a length word can give.
    constexpr size_t kLargest = 32767 + 2;
    FamilyDatabase& f = family();
    ISAMDB* db = f.individuals();
    if (!CheckTableOpen(db))
        return -1;
    int n = isamfieldcount(db);
    if (n <= kName)
        return -1;
    // Strings end at their zero within the record, so their three fields
    // are read from the data file in one pass; a header that gives any of
    // them another type has every record read on its own.
    const isam::FieldList* list = isamfieldlist(db);
    if (!list)
        return -1;
    auto isString = [&](int field) {
        return list->types[size_t(field)] == FieldType::String ||
               list->types[size_t(field)] == FieldType::CString;
    };
    const bool stringFields = isString(kIndividualId) && isString(kSurname) && isString(kName);
    std::vector<char> record(kLargest);
    std::vector<char*> fields(size_t(n) + 1);
    std::vector<uint32_t> window;
    std::vector<uint32_t> sorted;  // the window's addresses in the order they are read
    std::vector<uint32_t> place;   // the place in name order of each of `sorted`
    std::vector<size_t> starts;    // where each piece's addresses start in `sorted`
    std::string names;            // each record's three fields, one after the other
    // A field of a record is at most 32767 bytes.
    struct Entry {
        size_t at = 0;
        uint16_t id = 0, surname = 0, name = 0;
    };
    std::vector<Entry> entries;
    auto text = [&](int i) {
        const char* end = record.data() + record.size();
        const char* p = fields[size_t(i)];
        if (!p || p < record.data() || p >= end)
            return std::string_view{};
        return std::string_view(p, ::strnlen(p, size_t(end - p)));
    };

    // The index's addresses come all at once from one pass along the leaves
    // of its file; an index that does not read soundly that way is walked
    // record by record, so the records before the damage are still listed
    // and the failure is the one the walk meets.
    std::vector<uint32_t> all;
    const bool whole = isamindexaddresses(db, f.indiviNM, all) == 1;
    size_t taken = 0;
    int r = whole ? (all.empty() ? kIsamAfterLast : 1) : isamfirst(db, f.indiviNM);
    while (true) {
        std::span<const uint32_t> addresses;
        int16_t walkError = kIsamOk;
        if (whole) {
            addresses = std::span<const uint32_t>(all).subspan(taken, std::min(kWindow, all.size() - taken));
            taken += addresses.size();
            r = taken < all.size() ? 1 : kIsamAfterLast;
        } else {
            window.clear();
            while (r == 1 && window.size() < kWindow) {
                uint32_t a = 0;
                r = isamrecaddr(db, f.indiviNM, &a);
                if (r != 1)
                    break;
                window.push_back(a);
                r = isamnext(db, f.indiviNM);
            }
            walkError = isamerrno;
            addresses = window;
        }
        if (addresses.empty())
            break;

        // The records are read piece by piece of the data file: a count of
        // each piece's records, then each record put in its piece's share,
        // in name order within a piece.  Two passes, and no comparison.
        size_t pieceCount = 0;
        for (uint32_t a : addresses)
            pieceCount = std::max(pieceCount, size_t(a / kIsamReadPiece) + 1);
        starts.assign(pieceCount + 1, 0);
        for (uint32_t a : addresses)
            ++starts[size_t(a / kIsamReadPiece) + 1];
        for (size_t p = 1; p <= pieceCount; ++p)
            starts[p] += starts[p - 1];
        sorted.resize(addresses.size());
        place.resize(addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i) {
            size_t k = starts[addresses[i] / kIsamReadPiece]++;
            sorted[k] = addresses[i];
            place[k] = uint32_t(i);
        }
        names.clear();
        names.reserve(addresses.size() * 32);
        entries.assign(addresses.size(), Entry{});
        size_t failedAt = addresses.size();
        int16_t readError = 0;
        // The entries are filled, and later read, far apart from one
        // another: each is asked for a few steps ahead.
        constexpr size_t kAhead = 8;
        auto take = [&](size_t k, std::string_view id, std::string_view surname, std::string_view name) {
            Entry& e = entries[place[k]];
            e.at = names.size();
            e.id = uint16_t(id.size());
            e.surname = uint16_t(surname.size());
            e.name = uint16_t(name.size());
            names += id;
            names += surname;
            names += name;
        };
        if (stringFields) {
            auto visitRecord = [&](size_t k, char* const* got, const char* end) {
                if (k + kAhead < place.size())
                    __builtin_prefetch(&entries[place[k + kAhead]], 1);
                size_t i = place[k];
                if (i > failedAt)
                    return;
                if (!got) {
                    failedAt = i;
                    readError = isamerrno;
                    return;
                }
                // Each present string field ends with its zero before `end`.
                auto str = [&](int field) {
                    const char* p = got[field];
                    return p ? std::string_view(p, ::strnlen(p, size_t(end - p))) : std::string_view{};
                };
                take(k, str(kIndividualId), str(kSurname), str(kName));
            };
            using VisitRecord = decltype(visitRecord);
            int read = isamreadsorted(
                db, sorted, kName + 1,
                [](void* context, size_t k, char* const* got, const char* end) {
                    (*static_cast<VisitRecord*>(context))(k, got, end);
                },
                &visitRecord);
            if (read != 1)
                return -1;
        } else {
            for (size_t k = 0; k < place.size(); ++k) {
                if (k + kAhead < place.size())
                    __builtin_prefetch(&entries[place[k + kAhead]], 1);
                size_t i = place[k];
                if (i > failedAt)
                    continue;
                std::fill(fields.begin(), fields.end(), nullptr);
                if (isamreadat(db, addresses[i], fields.data(), record.data(), int(record.size())) != 1) {
                    failedAt = i;
                    readError = isamerrno;
                    continue;
                }
                take(k, text(kIndividualId), text(kSurname), text(kName));
            }
        }
        for (size_t i = 0; i < failedAt; ++i) {
            if (i + kAhead < failedAt)
                __builtin_prefetch(names.data() + entries[i + kAhead].at);
            const Entry& e = entries[i];
            std::string_view all(names.data() + e.at, size_t(e.id) + e.surname + e.name);
            if (!visit(all.substr(0, e.id), all.substr(e.id, e.surname),
                       all.substr(size_t(e.id) + e.surname)))
                return 1;
        }
        if (failedAt < addresses.size()) {
            isamerrno = readError;
            return -1;
        }
        isamerrno = walkError;
        if (r != 1)
            break;
    }
    return r == kIsamAfterLast ? 1 : -1;
}

int HighestIndividualId(IndividualId& out)
{
    FamilyDatabase& f = family();
    ISAMDB* db = f.individuals();
    RecordBuffer& buf = f.lookupIndividual;
    if (!ensureBuffer(db, buf))
        return -1;
    int r = isamlast(db, f.indiviID);
    if (r != 1)
        return r == kIsamBeforeFirst ? kIsamBeforeFirst : -1;
    if (ReadRecordBuffer(db, f.indiviID, buf) != 1)
        return -1;
    std::string_view last = buf.field(kIndividualId);
    if (auto id = ParseIndividualId(last); id && FormatIndividualId(*id) == last) {
        out = *id;
        return 1;
    }
    // The last key is not a well-formed id, so string order says nothing
    // about the numbers: take the highest of all.
    long long best = -1;
    r = isamfirst(db, f.indiviID);
    while (r == 1) {
        if (ReadRecordBuffer(db, f.indiviID, buf) != 1)
            return -1;
        best = std::max(best, lenientId(buf.field(kIndividualId)));
        r = isamnext(db, f.indiviID);
    }
    if (r != kIsamAfterLast)
        return -1;
    if (best < 0)
        best = 0;
    out = best > kMaxIndividualId ? kMaxIndividualId + 1 : IndividualId(best);
    return 1;
}

int NewIndividualId(IndividualId& out)
{
    IndividualId high = 0;
    int r = HighestIndividualId(high);
    if (r == kIsamBeforeFirst) {
        out = 0;
        return 1;
    }
    if (r != 1)
        return -1;
    if (high >= kMaxIndividualId) {
        userMessages().showMessage(
            "No new individual can be added: the ids have reached 99999999, the highest "
            "number the id index can keep in order.",
            LoadString(kMsgCaptionWarning), {Buttons::Ok, Icon::Warning, 0});
        return 0;
    }
    out = high + 1;
    return 1;
}

}  // namespace kinfold::genealogy
