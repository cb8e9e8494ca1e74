// GEDCOM export.
#include "gedcom/export.h"

#include "btree/ascii.h"
#include "btree/fileio.h"
#include "gedcom/charset.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/schema.h"
#include "genealogy/strings.h"
#include "isam/isamtools.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <tuple>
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

// The id of `s` when it is an id in its stored form ("%8ld": blanks, then
// digits without a leading zero), -1 for the empty text, -2 for anything
// else.
int32_t storedId(std::string_view s)
{
    if (s.empty())
        return -1;
    if (s.size() != 8)
        return -2;
    size_t i = 0;
    while (i < 8 && s[i] == ' ')
        ++i;
    if (i == 8 || (s[i] == '0' && i != 7))
        return -2;
    int32_t v = 0;
    for (; i < 8; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -2;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The stored form of `id` ("%8ld"), the empty text for -1.
std::string idText(int32_t id)
{
    if (id < 0)
        return {};
    char digits[16];
    size_t n = size_t(std::to_chars(digits, digits + sizeof digits, id).ptr - digits);
    std::string s(n < 8 ? 8 - n : 0, ' ');
    s.append(digits, n);
    return s;
}

// Every record of `db` in the order of `ix`; false when one cannot be read.
template <class Visit>
bool scan(ISAMDB* db, ISAMINDEX* ix, Visit&& visit)
{
    RecordReader rec;
    int r = isam::isamfirst(db, ix);
    for (; r == 1; r = isam::isamnext(db, ix))
        if (rec.read(db, ix) != 1 || !visit(rec))
            return false;
    return r == isam::kIsamAfterLast || r == isam::kIsamBeforeFirst;
}

}  // namespace

// The relations, marriages and sexes of a whole family, by id.  The stored
// form of ids sorts as their numbers do, so the index orders hold here too.
struct Exporter::Preloaded {
    struct Relation {
        int32_t child, father, mother;  // -1 for no father or mother
    };
    std::vector<Relation> byChild;                     // RelatiID order
    std::vector<Relation> byFather;                    // FathrIdv order: father, child
    std::vector<Relation> byMother;                    // MothrIdv order: mother, child
    std::vector<std::pair<int32_t, int32_t>> spouses;  // IdvSpous order: individual, spouse
    std::vector<std::pair<int32_t, bool>> males;       // IndiviID order: id, male
    // Where the entries of each id start in the tables above (an id's
    // entries end where the next id's start): made when the ids are dense
    // enough that a table of every id from 0 to the largest costs no more
    // than a few times the tables themselves, so that a lookup is one step
    // instead of a binary search through memory far apart.
    int32_t largest = -1;
    bool direct = false;
    std::vector<uint32_t> childAt, fatherAt, motherAt, spouseAt, maleAt;

    // The data-file address of each individual's record and its id, in an
    // open-addressing table (the walk in name order asks it in no order).
    static constexpr uint32_t kNoAddress = UINT32_MAX;
    std::vector<std::pair<uint32_t, int32_t>> ids;

    static int32_t childOf(const Relation& r) { return r.child; }
    static int32_t fatherOf(const Relation& r) { return r.father; }
    static int32_t motherOf(const Relation& r) { return r.mother; }
    template <class P>
    static int32_t firstOf(const P& p)
    {
        return p.first;
    }

    // The entries of `id` in `v` (sorted by `key`), with `at` its table of
    // starts when `direct`.
    template <class T, class Key>
    auto range(const std::vector<T>& v, const std::vector<uint32_t>& at, int32_t id, Key key) const
    {
        if (direct) {
            if (id < 0 || id > largest)
                return std::pair{v.end(), v.end()};
            return std::pair{v.begin() + at[size_t(id)], v.begin() + at[size_t(id) + 1]};
        }
        auto lo = std::lower_bound(v.begin(), v.end(), id, [&](const T& e, int32_t k) { return key(e) < k; });
        auto hi = std::upper_bound(lo, v.end(), id, [&](int32_t k, const T& e) { return k < key(e); });
        return std::pair{lo, hi};
    }

    template <class T, class Key>
    std::vector<uint32_t> starts(const std::vector<T>& v, Key key) const
    {
        std::vector<uint32_t> at(size_t(largest) + 2);
        size_t i = 0;
        for (int32_t k = 0; k <= largest + 1; ++k) {
            while (i < v.size() && key(v[i]) < k)
                ++i;
            at[size_t(k)] = uint32_t(i);
        }
        return at;
    }

    void makeDirect()
    {
        auto largestOf = [&](const auto& v, auto key) {
            for (const auto& e : v)
                largest = std::max(largest, key(e));
        };
        largestOf(byChild, childOf);
        largestOf(byChild, fatherOf);
        largestOf(byChild, motherOf);
        largestOf(spouses, [](const auto& e) { return std::max(e.first, e.second); });
        largestOf(males, firstOf<std::pair<int32_t, bool>>);
        size_t entries = byChild.size() + spouses.size() + males.size();
        if (largest < 0 || size_t(largest) > 4 * entries + 1024)
            return;
        childAt = starts(byChild, childOf);
        fatherAt = starts(byFather, fatherOf);
        motherAt = starts(byMother, motherOf);
        spouseAt = starts(spouses, firstOf<std::pair<int32_t, int32_t>>);
        maleAt = starts(males, firstOf<std::pair<int32_t, bool>>);
        direct = true;
    }

    void addAddress(uint32_t address, int32_t id)
    {
        size_t mask = ids.size() - 1;
        for (size_t i = slot(address);; i = (i + 1) & mask) {
            if (ids[i].first == kNoAddress)
                ids[i] = {address, id};
            if (ids[i].first == address)
                return;
        }
    }
    // The id of the individual whose record is at `address`, -1 when none
    // was noted there.
    int32_t idAt(uint32_t address) const
    {
        if (ids.empty() || address == kNoAddress)
            return -1;
        size_t mask = ids.size() - 1;
        for (size_t i = slot(address);; i = (i + 1) & mask) {
            if (ids[i].first == address)
                return ids[i].second;
            if (ids[i].first == kNoAddress)
                return -1;
        }
    }
    size_t slot(uint32_t address) const
    {
        return size_t((uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 32) & (ids.size() - 1);
    }
};

// The rows of the work table while they are kept in memory: every id in
// its stored form, -1 for an empty field.  The stored form sorts as the
// numbers do and the empty text before every id, so sorting the numbers
// gives the order of ExprtRef's indexes.
struct Exporter::MemoryRows {
    struct Row {
        int32_t ref, father, mother;
    };
    std::vector<Row> rows;   // in the order added
    std::vector<bool> held;  // ids of the individual rows
    // Made for the writing: the rows in the orders of "FamlyIdx,U" (father,
    // mother, individual) and "MFamIdx,U" (mother, father, individual), each
    // row once, as the unique indexes keep them.
    std::vector<Row> byFather, byMother;
};

// A walk of one table in the order of an index whose leading key fields
// hold ids, for a run of seeks with increasing keys: each seek moves on from
// where the last one stopped instead of searching the index again.  Exact
// while every key it meets is an id in its stored form or empty; at the
// first other key, or a record that cannot be read, it is no longer
// `usable` (its place in the order is not the number's) and the caller
// searches the index from then on.
class Exporter::OrderedWalk {
public:
    OrderedWalk(ISAMDB* db, ISAMINDEX* ix, int field, int field2 = -1)
        : m_db(db), m_ix(ix), m_field(field), m_field2(field2)
    {
        load(isam::isamfirst(db, ix));
    }

    bool usable() const { return m_usable; }
    const RecordReader& record() const { return m_rec; }
    int32_t key() const { return m_key; }
    // Moves to the first record whose key is not below (k, k2) and tells
    // whether its key is (k, k2); k2 is left out for a walk of one field.
    bool seek(int32_t k, int32_t k2 = -1)
    {
        while (m_usable && !m_atEnd && std::pair{m_key, m_key2} < std::pair{k, k2})
            next();
        return m_usable && !m_atEnd && m_key == k && m_key2 == k2;
    }
    void next() { load(isam::isamnext(m_db, m_ix)); }
    bool atEnd() const { return m_atEnd; }

private:
    void load(int r)
    {
        if (r != 1) {
            m_atEnd = true;
            m_usable = r == isam::kIsamAfterLast || r == isam::kIsamBeforeFirst;
            return;
        }
        if (m_rec.read(m_db, m_ix) != 1) {
            m_usable = false;
            return;
        }
        m_key = storedId(m_rec.field(m_field));
        m_key2 = m_field2 < 0 ? -1 : storedId(m_rec.field(m_field2));
        if (m_key == -2 || m_key2 == -2)
            m_usable = false;
    }

    ISAMDB* m_db;
    ISAMINDEX* m_ix;
    int m_field, m_field2;
    RecordReader m_rec;
    bool m_atEnd = false, m_usable = true;
    int32_t m_key = -1, m_key2 = -1;
};

Exporter::Exporter(const FamilyDatabase& family, ExprtRef& work, unsigned limit, Progress& progress)
    : m_family(family), m_work(work), m_limit(limit), m_progress(progress)
{}

Exporter::~Exporter() = default;

bool Exporter::preload()
{
    auto pre = std::make_unique<Preloaded>();
    std::vector<std::pair<uint32_t, int32_t>> addresses;
    bool ok = scan(m_family.relationships(), m_family.relatiID, [&](const RecordReader& r) {
        int32_t child = storedId(r.field(genealogy::kRelIndividualId));
        int32_t father = storedId(r.field(genealogy::kFatherId));
        int32_t mother = storedId(r.field(genealogy::kMotherId));
        // One record per child, in increasing order.
        if (child < 0 || father < -1 || mother < -1 ||
            (!pre->byChild.empty() && pre->byChild.back().child >= child))
            return false;
        pre->byChild.push_back({child, father, mother});
        return true;
    });
    ok = ok && scan(m_family.spouses(), m_family.idvSpous, [&](const RecordReader& r) {
             int32_t a = storedId(r.field(genealogy::kSpsIndividualId));
             int32_t b = storedId(r.field(genealogy::kSpouseId));
             if (a < 0 || b < 0 || (!pre->spouses.empty() && pre->spouses.back() > std::pair{a, b}))
                 return false;
             pre->spouses.emplace_back(a, b);
             return true;
         });
    ok = ok && scan(m_family.individuals(), m_family.indiviID, [&](const RecordReader& r) {
             int32_t id = storedId(r.field(genealogy::kIndividualId));
             if (id < 0 || (!pre->males.empty() && pre->males.back().first > id))
                 return false;
             if (pre->males.empty() || pre->males.back().first != id)  // the first of equal ids answers
                 pre->males.emplace_back(id, genealogy::IsMale(r.field(genealogy::kSex)));
             uint32_t address = 0;
             if (isam::isamrecaddr(m_family.individuals(), m_family.indiviID, &address) == 1)
                 addresses.emplace_back(address, id);
             return true;
         });
    if (!ok)
        return false;
    size_t slots = 16;
    while (slots < 2 * addresses.size())
        slots *= 2;
    pre->ids.assign(slots, {Preloaded::kNoAddress, -1});
    for (const auto& [address, id] : addresses)
        pre->addAddress(address, id);
    std::vector<std::pair<uint32_t, int32_t>>().swap(addresses);
    pre->byFather = pre->byChild;
    std::sort(pre->byFather.begin(), pre->byFather.end(), [](const auto& a, const auto& b) {
        return a.father != b.father ? a.father < b.father : a.child < b.child;
    });
    pre->byMother = pre->byChild;
    std::sort(pre->byMother.begin(), pre->byMother.end(), [](const auto& a, const auto& b) {
        return a.mother != b.mother ? a.mother < b.mother : a.child < b.child;
    });
    pre->makeDirect();
    m_pre = std::move(pre);
    return true;
}

bool Exporter::relationOf(const std::string& id, std::string& father, std::string& mother)
{
    int32_t k = m_pre ? storedId(id) : -2;
    if (k < 0) {
        if (!findExact(m_family.relationships(), m_family.relatiID, id) ||
            m_rec.read(m_family.relationships(), m_family.relatiID) != 1)
            return false;
        father = m_rec.field(genealogy::kFatherId);
        mother = m_rec.field(genealogy::kMotherId);
        return true;
    }
    int32_t f, m;
    if (!relationOf(k, f, m))
        return false;
    father = idText(f);
    mother = idText(m);
    return true;
}

bool Exporter::relationOf(int32_t id, int32_t& father, int32_t& mother)
{
    auto [lo, hi] = m_pre->range(m_pre->byChild, m_pre->childAt, id, Preloaded::childOf);
    if (lo == hi)
        return false;
    father = lo->father;
    mother = lo->mother;
    return true;
}

bool Exporter::sexOf(const std::string& id, bool& male)
{
    int32_t k = m_pre ? storedId(id) : -2;
    if (k < 0) {
        if (!findExact(m_family.individuals(), m_family.indiviID, id) ||
            m_rec.read(m_family.individuals(), m_family.indiviID) != 1)
            return false;
        male = genealogy::IsMale(m_rec.field(genealogy::kSex));
        return true;
    }
    return sexOf(k, male);
}

bool Exporter::sexOf(int32_t id, bool& male)
{
    auto [lo, hi] =
        m_pre->range(m_pre->males, m_pre->maleAt, id, Preloaded::firstOf<std::pair<int32_t, bool>>);
    if (lo == hi)
        return false;
    male = lo->second;
    return true;
}

void Exporter::childrenOf(const std::string& parent, bool fatherSide, std::vector<std::string>& out)
{
    out.clear();
    int32_t k = m_pre ? storedId(parent) : -2;
    if (k < 0) {
        ISAMDB* db = m_family.relationships();
        ISAMINDEX* ix = fatherSide ? m_family.fathrIdv : m_family.mothrIdv;
        int lead = fatherSide ? genealogy::kFatherId : genealogy::kMotherId;
        if (findKey(db, ix, parent) < 0)
            return;
        while (!checkCancel() && m_rec.read(db, ix) == 1 && equalNoCase(m_rec.field(lead), parent)) {
            out.emplace_back(m_rec.field(genealogy::kRelIndividualId));
            if (isam::isamnext(db, ix) != 1)
                break;
        }
        return;
    }
    std::vector<int32_t> children;
    childrenOf(k, fatherSide, children);
    for (int32_t c : children)
        out.push_back(idText(c));
}

void Exporter::childrenOf(int32_t parent, bool fatherSide, std::vector<int32_t>& out)
{
    out.clear();
    auto [lo, hi] = fatherSide ? m_pre->range(m_pre->byFather, m_pre->fatherAt, parent, Preloaded::fatherOf)
                               : m_pre->range(m_pre->byMother, m_pre->motherAt, parent, Preloaded::motherOf);
    for (auto it = lo; it != hi && !checkCancel(); ++it)
        out.push_back(it->child);
}

void Exporter::spousesOf(const std::string& id, std::vector<std::string>& out)
{
    out.clear();
    int32_t k = m_pre ? storedId(id) : -2;
    if (k < 0) {
        ISAMDB* db = m_family.spouses();
        ISAMINDEX* ix = m_family.idvSpous;
        if (findKey(db, ix, id) < 0)
            return;
        while (!checkCancel() && m_rec.read(db, ix) == 1 &&
               equalNoCase(m_rec.field(genealogy::kSpsIndividualId), id)) {
            out.emplace_back(m_rec.field(genealogy::kSpouseId));
            if (isam::isamnext(db, ix) != 1)
                break;
        }
        return;
    }
    std::vector<int32_t> spouses;
    spousesOf(k, spouses);
    for (int32_t sp : spouses)
        out.push_back(idText(sp));
}

void Exporter::spousesOf(int32_t id, std::vector<int32_t>& out)
{
    out.clear();
    auto [lo, hi] =
        m_pre->range(m_pre->spouses, m_pre->spouseAt, id, Preloaded::firstOf<std::pair<int32_t, int32_t>>);
    for (auto it = lo; it != hi && !checkCancel(); ++it)
        out.push_back(it->second);
}

bool Exporter::checkCancel()
{
    if (!m_cancelled && m_progress.cancelRequested())
        m_cancelled = true;
    return m_cancelled;
}

namespace {

bool emptyId(const std::string& id)
{
    return trimId(id).empty();
}

bool emptyId(int32_t id)
{
    return id < 0;
}

template <class Id>
Id noId()
{
    return Id(-1);
}

template <>
std::string noId<std::string>()
{
    return {};
}

}  // namespace

template <class Id>
int Exporter::gather(const Id& startId, unsigned startGeneration, bool startSiblings)
{
    // One frame per pending call of the recursive rule; `stage` says where
    // the call goes on when the frame is on top again.
    enum Stage { kEnter, kFather, kMother, kFatherSiblings, kMotherSiblings, kSpouses, kDone };
    struct Frame {
        Frame(Id i, unsigned g, bool s) : id(std::move(i)), generation(g), siblings(s) {}
        Id id;
        unsigned generation;
        bool siblings;
        Stage stage = kEnter;
        bool hasRelation = false;
        Id father = noId<Id>(), mother = noId<Id>();
        std::vector<Id> pending;  // children or spouses still to visit
        size_t next = 0;
        bool isMale = false, found = false;
    };
    std::vector<Frame> stack;
    stack.emplace_back(startId, startGeneration, startSiblings);
    int firstResult = 0;

    while (!stack.empty()) {
        Frame& f = stack.back();
        switch (f.stage) {
        case kEnter: {
            if (f.generation >= m_limit || emptyId(f.id) || m_cancelled || held(f.id) || lost(f.id)) {
                stack.pop_back();
                continue;
            }
            m_progress.recordDone(++m_gathered);
            checkCancel();
            f.hasRelation = relationOf(f.id, f.father, f.mother);
            // A record that cannot be added is missing from the file, and
            // the export is not called complete; the rules still follow its
            // relatives.
            if (!addRow(f.id, f.father, f.mother))
                noteLost(f.id);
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
            const Id& parent = fatherSide ? f.father : f.mother;
            if (f.next == 0 && f.pending.empty() && f.siblings && !emptyId(parent))
                childrenOf(parent, fatherSide, f.pending);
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
                spousesOf(f.id, f.pending);
                if (!f.pending.empty())
                    f.found = sexOf(f.id, f.isMale);
            }
            if (f.next < f.pending.size() && !m_cancelled) {
                const Id& sp = f.pending[f.next++];
                // One couple record per couple, whichever side meets it
                // first; both sides agree on its order.
                if (f.found && firstMeeting(f.id, sp)) {
                    auto [husband, wife] = coupleOrder(f.id, true, f.isMale, sp);
                    addRow(noId<Id>(), husband, wife);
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

int Exporter::GatherIndividual(const std::string& startId, unsigned startGeneration, bool startSiblings)
{
    // Every id the preloaded tables hold is in its stored form: the walk
    // goes on numbers.
    if (m_pre && m_rows)
        if (int32_t k = storedId(startId); k >= 0)
            return gather<int32_t>(k, startGeneration, startSiblings);
    return gather<std::string>(startId, startGeneration, startSiblings);
}

void Exporter::GatherAll()
{
    ISAMDB* db = m_family.individuals();
    ISAMINDEX* ix = m_family.indiviNM;
    RecordReader rec;
    for (int r = isam::isamfirst(db, ix); r == 1 && !m_cancelled; r = isam::isamnext(db, ix)) {
        uint32_t address = 0;
        if (m_pre && m_rows && isam::isamrecaddr(db, ix, &address) == 1) {
            if (int32_t id = m_pre->idAt(address); id >= 0) {
                gather<int32_t>(id, 0, true);
                continue;
            }
        }
        if (rec.read(db, ix) != 1)
            break;
        GatherIndividual(std::string(rec.field(genealogy::kIndividualId)), 0, true);
    }
}

void Exporter::keepRowsInMemory()
{
    if (!m_rows)
        m_rows = std::make_unique<MemoryRows>();
}

bool Exporter::held(const std::string& id) const
{
    if (!m_rows)
        return m_work.holds(id);
    return held(storedId(id));
}

bool Exporter::held(int32_t id) const
{
    return id >= 0 && size_t(id) < m_rows->held.size() && m_rows->held[size_t(id)];
}

bool Exporter::lost(int32_t id) const
{
    return !m_lost.empty() && m_lost.count(idText(id)) != 0;
}

bool Exporter::addRow(int32_t ref, int32_t father, int32_t mother)
{
    m_rows->rows.push_back({ref, father, mother});
    if (ref >= 0) {
        std::vector<bool>& held = m_rows->held;
        if (size_t(ref) >= held.size())
            held.resize(std::max(size_t(ref) + 1, held.size() * 2));
        held[size_t(ref)] = true;
    }
    return true;
}

void Exporter::noteLost(int32_t id)
{
    noteLost(idText(id));
}

bool Exporter::addRow(const std::string& exportRef, const std::string& fatherRef,
                      const std::string& motherRef)
{
    if (m_rows) {
        int32_t ref = storedId(exportRef), father = storedId(fatherRef), mother = storedId(motherRef);
        if (ref != -2 && father != -2 && mother != -2)
            return addRow(ref, father, mother);
        spillRows();
    }
    return m_work.add(exportRef, fatherRef, motherRef);
}

void Exporter::noteLost(const std::string& id)
{
    m_lost.insert(id);
    if (!m_lostReason && isam::isamerrno)
        m_lostReason = isam::isamerrno;
}

// The rows go to ExprtRef in the order they were added, as if they had been
// added there from the start.
void Exporter::spillRows()
{
    std::unique_ptr<MemoryRows> rows = std::move(m_rows);
    for (const MemoryRows::Row& r : rows->rows) {
        std::string ref = idText(r.ref);
        if (!m_work.add(ref, idText(r.father), idText(r.mother)) && !ref.empty())
            noteLost(ref);
    }
}

bool Exporter::firstMeeting(int32_t x, int32_t y)
{
    if (!m_couplePairs.insert(uint64_t(uint32_t(x)) << 32 | uint32_t(y)).second)
        return false;
    m_couplePairs.insert(uint64_t(uint32_t(y)) << 32 | uint32_t(x));
    return true;
}

bool Exporter::firstMeeting(const std::string& a, const std::string& b)
{
    int32_t x = storedId(a), y = storedId(b);
    if (x >= 0 && y >= 0)
        return firstMeeting(x, y);
    if (!m_couples.insert(coupleKey(a, b)).second)
        return false;
    m_couples.insert(coupleKey(b, a));
    return true;
}

void Exporter::markWritten(std::string_view id)
{
    int32_t k = storedId(id);
    if (k < 0) {
        m_writtenIds.insert(std::string(id));
        return;
    }
    if (size_t(k) >= m_writtenNumbers.size())
        m_writtenNumbers.resize(std::max(size_t(k) + 1, m_writtenNumbers.size() * 2));
    m_writtenNumbers[size_t(k)] = true;
}

bool Exporter::written(std::string_view id) const
{
    int32_t k = storedId(id);
    if (k < 0)
        return m_writtenIds.count(std::string(id)) != 0;
    return writtenNumber(k);
}

bool Exporter::writtenNumber(int32_t id) const
{
    return id >= 0 && size_t(id) < m_writtenNumbers.size() && m_writtenNumbers[size_t(id)];
}

bool Exporter::haveChild(const std::string& father, const std::string& mother)
{
    int32_t f = m_pre ? storedId(father) : -2, m = m_pre ? storedId(mother) : -2;
    if (f >= 0 && m >= 0)
        return haveChild(f, m);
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

bool Exporter::haveChild(int32_t father, int32_t mother)
{
    auto [lo, hi] = m_pre->range(m_pre->byFather, m_pre->fatherAt, father, Preloaded::fatherOf);
    return std::any_of(lo, hi, [&](const auto& r) { return r.mother == mother; });
}

// A couple is written once, as husband and wife in this order: the order of
// their children's father-and-mother record when they have children, so
// that the couple and its children make one family; else the man first when
// the sexes differ; else (two men, two women, or a partner with no record)
// the one stored first, by id.
template <class Id>
std::pair<Id, Id> Exporter::coupleOrder(const Id& a, bool aFound, bool aMale, const Id& b)
{
    if (haveChild(a, b))
        return {a, b};
    if (haveChild(b, a))
        return {b, a};
    bool bMale = false;
    bool bFound = sexOf(b, bMale);
    if (aFound && bFound && aMale != bMale)
        return aMale ? std::pair{a, b} : std::pair{b, a};
    if (aFound != bFound)  // the one with a record decides by its sex
        return (aFound ? aMale : !bMale) ? std::pair{a, b} : std::pair{b, a};
    // Numbers, or "%8ld" texts, whose string order is the ids' order.
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

void Exporter::writeIndividual(GedcomWriter& w, const RecordReader& r, const std::string& id,
                               std::string_view fatherRef, std::string_view motherRef, OrderedWalk* events)
{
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
    writeEvents(w, id, events);
    if (std::string_view notes = r.field(genealogy::kNotes); !notes.empty())
        w.note(1, notes);
    writeSpouseFamilies(w, id);
    if (!fatherRef.empty() || !motherRef.empty())
        w.line("1 FAMC " + familyId(fatherRef, motherRef));
    markWritten(id);
    ++m_individuals;
}

// Events, in tag order; the tag without the blanks that pad it to four
// characters (the divorce's "DIV " is written DIV).  The events of `id` are
// the run of IdvMD from its first key not below `id` while MDINDIVIDUALID is
// `id` exactly: found by a search, or by the walk `events` while it can
// tell.
void Exporter::writeEvents(GedcomWriter& w, const std::string& id, OrderedWalk* events)
{
    auto writeOne = [&](const RecordReader& e) {
        std::string_view date = e.field(genealogy::kMdDate), place = e.field(genealogy::kMdPlace);
        std::string_view tag = trimBlanks(e.field(genealogy::kMiscDataKey));
        if (!isTag(tag)) {
            // Not a tag a line can carry: kept as an event of that type.
            w.field(1, "EVEN", "");
            w.field(2, "TYPE", e.field(genealogy::kMiscDataKey));
        } else {
            w.field(1, tag, "");
        }
        if (!date.empty())
            w.field(2, "DATE", date);
        if (!place.empty())
            w.field(2, "PLAC", place);
    };
    int32_t k = events ? storedId(id) : -2;
    if (k >= 0 && events->usable()) {
        events->seek(k);
        while (events->usable() && !events->atEnd() && events->key() == k) {
            writeOne(events->record());
            events->next();
        }
        return;
    }
    if (findKey(m_family.events(), m_family.idvMD, id) >= 0) {
        while (m_rec.read(m_family.events(), m_family.idvMD) == 1 &&
               m_rec.field(genealogy::kMdIndividualId) == id) {
            writeOne(m_rec);
            if (isam::isamnext(m_family.events(), m_family.idvMD) != 1)
                break;
        }
    }
}

// One FAMS line per distinct partner: first as husband, then as wife.
void Exporter::writeSpouseFamilies(GedcomWriter& w, const std::string& id)
{
    if (m_rows) {
        int32_t k = storedId(id);
        const std::vector<MemoryRows::Row>* sides[] = {&m_rows->byFather, &m_rows->byMother};
        for (int side = 0; side < 2; ++side) {
            auto self = [side](const MemoryRows::Row& r) { return side == 0 ? r.father : r.mother; };
            auto other = [side](const MemoryRows::Row& r) { return side == 0 ? r.mother : r.father; };
            const auto& v = *sides[side];
            auto it = std::lower_bound(v.begin(), v.end(), k,
                                       [&](const MemoryRows::Row& r, int32_t x) { return self(r) < x; });
            for (bool first = true; it != v.end() && self(*it) == k; ++it) {
                if (!first && other(*it) == other(it[-1]))
                    continue;
                first = false;
                std::string partner = idText(other(*it));
                w.line("1 FAMS " + (side == 0 ? familyId(id, partner) : familyId(partner, id)));
            }
        }
        return;
    }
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
}

// A HUSB, WIFE or CHIL line is written only for an individual whose INDI
// record is in the file; a group left with none of them is met by no FAMS or
// FAMC line either and is not written.  The marriage is the SpouseDB record
// (husband, wife), found by a search or by the walk `spouses` while it can
// tell.
void Exporter::writeFamily(GedcomWriter& w, const std::string& father, const std::string& mother,
                           const std::vector<std::string>& children, OrderedWalk* spouses)
{
    if (father.empty() && mother.empty())
        return;  // individuals without father and mother
    bool husband = !father.empty() && written(father);
    bool wife = !mother.empty() && written(mother);
    if (!husband && !wife && children.empty())
        return;
    m_progress.recordDone(m_gathered + ++m_written);
    w.line("0 " + familyId(father, mother) + " FAM");
    if (husband)
        w.line("1 HUSB @" + std::string(trimId(father)) + "@");
    if (wife)
        w.line("1 WIFE @" + std::string(trimId(mother)) + "@");
    const RecordReader* marriage = nullptr;
    if (husband && wife) {
        int32_t f = spouses ? storedId(father) : -2, m = spouses ? storedId(mother) : -2;
        if (f >= 0 && m >= 0 && spouses->usable()) {
            if (spouses->seek(f, m))
                marriage = &spouses->record();
        } else if (findKey(m_family.spouses(), m_family.idvSpous, father, mother) == isam::kIsamFoundEqual &&
                   m_rec2.read(m_family.spouses(), m_family.idvSpous) == 1) {
            marriage = &m_rec2;
        }
    }
    if (marriage) {
        std::string_view date = marriage->field(genealogy::kDateMarried),
                         place = marriage->field(genealogy::kPlaceMarried);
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
}

void Exporter::writeFamilies(GedcomWriter& w)
{
    ISAMDB* db = m_work.db;
    ISAMINDEX* ix = m_work.famlyIdx;
    std::string father, mother;
    std::vector<std::string> children;
    bool have = false;
    for (int r = isam::isamfirst(db, ix); r == 1; r = isam::isamnext(db, ix)) {
        if (m_rec.read(db, ix) != 1)
            break;
        std::string_view f = m_rec.field(ExprtRef::kFatherRef), m = m_rec.field(ExprtRef::kMotherRef);
        if (!have || f != father || m != mother) {
            if (have)
                writeFamily(w, father, mother, children, nullptr);
            have = true;
            father = f;
            mother = m;
            children.clear();
        }
        std::string_view child = m_rec.field(ExprtRef::kExportRef);
        if (!child.empty() && written(child))
            children.emplace_back(child);
    }
    if (have)
        writeFamily(w, father, mother, children, nullptr);
}

// The file from the rows in memory: individuals by id, each with its record
// of IndiviDB (the first of equal ids, as a search finds it) and its events,
// then the families in the order of "FamlyIdx,U"; the same lines as from
// ExprtRef.
void Exporter::writeFromRows(GedcomWriter& w)
{
    using Row = MemoryRows::Row;
    MemoryRows& mem = *m_rows;
    // What only the gathering asked goes before the writing needs its own.
    m_pre.reset();
    std::unordered_set<uint64_t>().swap(m_couplePairs);
    std::vector<bool>().swap(mem.held);
    auto byFather = [](const Row& a, const Row& b) {
        return std::tie(a.father, a.mother, a.ref) < std::tie(b.father, b.mother, b.ref);
    };
    auto byMother = [](const Row& a, const Row& b) {
        return std::tie(a.mother, a.father, a.ref) < std::tie(b.mother, b.father, b.ref);
    };
    auto same = [](const Row& a, const Row& b) {
        return a.ref == b.ref && a.father == b.father && a.mother == b.mother;
    };
    std::vector<Row> byRef;
    for (const Row& r : mem.rows)
        if (r.ref >= 0)
            byRef.push_back(r);
    std::sort(byRef.begin(), byRef.end(), [](const Row& a, const Row& b) { return a.ref < b.ref; });
    mem.byFather = std::move(mem.rows);
    std::sort(mem.byFather.begin(), mem.byFather.end(), byFather);
    mem.byFather.erase(std::unique(mem.byFather.begin(), mem.byFather.end(), same), mem.byFather.end());
    mem.byMother = mem.byFather;
    std::sort(mem.byMother.begin(), mem.byMother.end(), byMother);

    OrderedWalk people(m_family.individuals(), m_family.indiviID, genealogy::kIndividualId);
    OrderedWalk events(m_family.events(), m_family.idvMD, genealogy::kMdIndividualId);
    for (const Row& row : byRef) {
        std::string id = idText(row.ref);
        const RecordReader* person = nullptr;
        if (people.usable()) {
            if (people.seek(row.ref))
                person = &people.record();
        } else if (findExact(m_family.individuals(), m_family.indiviID, id) &&
                   m_rec2.read(m_family.individuals(), m_family.indiviID) == 1) {
            person = &m_rec2;
        }
        if (!person)
            continue;  // an id with no individual writes nothing
        m_progress.recordDone(m_gathered + ++m_written);
        writeIndividual(w, *person, id, idText(row.father), idText(row.mother), &events);
    }

    OrderedWalk spouses(m_family.spouses(), m_family.idvSpous, genealogy::kSpsIndividualId,
                        genealogy::kSpouseId);
    std::vector<std::string> children;
    const std::vector<Row>& fams = mem.byFather;
    for (size_t i = 0; i < fams.size();) {
        size_t end = i;
        children.clear();
        for (; end < fams.size() && fams[end].father == fams[i].father && fams[end].mother == fams[i].mother;
             ++end)
            if (fams[end].ref >= 0 && writtenNumber(fams[end].ref))
                children.push_back(idText(fams[end].ref));
        writeFamily(w, idText(fams[i].father), idText(fams[i].mother), children, &spouses);
        i = end;
    }
}

void Exporter::WriteGedcom(GedcomWriter& w, std::string_view submitter)
{
    writeHeader(w, submitter);
    if (!m_cancelled && m_rows) {
        writeFromRows(w);
    } else if (!m_cancelled) {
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
            writeIndividual(w, m_rec2, id, rec.field(ExprtRef::kFatherRef), rec.field(ExprtRef::kMotherRef),
                            nullptr);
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
        // Everyone is gathered: the tables are read once, in order, instead
        // of once per individual in name order.
        if (ex.preload())
            ex.keepRowsInMemory();
        ex.GatherAll();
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
