// Model-based randomized test of the record operations: a table with a field
// of every type and six indexes (unique and not, several fields, partial
// string keys, "S" against "C" strings) runs a long mixed sequence of
// operations, and after every step the results, the error number and the
// position of every index agree with a simple in-memory model.
//
// The model keeps the ordered entries of every index (by the typed values of
// the key fields, an independent reimplementation of the key order) and, per
// index, its state, the entry its cursor is on and its mark.  Record
// addresses are learned from the level (after an add, update or undo) and
// checked where they are predictable.
//
// KINFOLD_ISAM_MODEL_SEED and KINFOLD_ISAM_MODEL_STEPS choose another run.
#include "isamtestutil.h"

#include "isam/isamtools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>

namespace kinfold::isam::test {
namespace {

// ---- Records -------------------------------------------------------------------

const std::vector<std::string> kFieldDefs = {"NAME",    "CODE,C",  "TAG",     "SMALL,I", "COUNT,U",
                                             "LONG,L",  "RATIO,F", "VALUE,D", "BLOB,B3", "NOTE"};
// The enumerators follow the order of kFieldDefs, since they index the field arrays passed to and
// returned by the level. kFieldCount, 10, is therefore the number of fields.
enum Field { kName, kCode, kTag, kSmall, kCount, kLong, kRatio, kValue, kBlob, kNote, kFieldCount };
// The smallest space a record can take, 29 bytes: 2 for the length word, one zero byte for each of
// the four strings, and 2 + 2 + 4 + 4 + 8 + 3 for the fields of fixed width. A spare piece shorter
// than this cannot hold a record, so the checks on lengths let up to 28 spare bytes stay with a
// record.
constexpr int kMinimumSpace = 2 + 1 + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 3 + 1;

struct Values {
    std::string name, code, tag;
    int16_t small = 0;
    uint16_t count = 0;
    int32_t longValue = 0;
    float ratio = 0;
    double value = 0;
    std::array<char, 3> blob{};
    std::string note;

    // The pointers lead into this object, so they hold only while it lives and its strings are not
    // changed. The order is that of kFieldDefs, and the null at the end closes the list.
    std::vector<const char*> pointers() const
    {
        return {name.c_str(),
                code.c_str(),
                tag.c_str(),
                reinterpret_cast<const char*>(&small),
                reinterpret_cast<const char*>(&count),
                reinterpret_cast<const char*>(&longValue),
                reinterpret_cast<const char*>(&ratio),
                reinterpret_cast<const char*>(&value),
                blob.data(),
                note.c_str(),
                nullptr};
    }
    // The payload as the data file stores it (T bytes).
    std::string encoded() const
    {
        // Strings are stored with their zero byte and numbers as their bytes in memory, without
        // padding between fields. A record with four empty strings thus encodes to 4 + 23 = 27
        // bytes.
        std::string p;
        auto str = [&](const std::string& s) { p += s, p += '\0'; };
        auto bin = [&](const void* v, std::size_t n) { p.append(static_cast<const char*>(v), n); };
        str(name), str(code), str(tag);
        bin(&small, 2), bin(&count, 2), bin(&longValue, 4), bin(&ratio, 4), bin(&value, 8), bin(blob.data(), 3);
        str(note);
        return p;
    }
};

// The cast to uint8_t is needed because std::tolower is undefined for negative values other than
// EOF, which a plain char may hold.
bool equalNoCaseAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

// The same record in the eyes of isamfindrec: "S" strings without regard to
// case, "C" strings exactly, everything else byte for byte.
bool sameRecord(const Values& a, const Values& b)
{
    // Comparing numbers by their bytes differs from the key order below: a NaN equals a NaN of the
    // same bits, while 0.0 and -0.0 are different records although they give equal keys.
    return equalNoCaseAscii(a.name, b.name) && a.code == b.code && equalNoCaseAscii(a.tag, b.tag) &&
           equalNoCaseAscii(a.note, b.note) && std::memcmp(&a.small, &b.small, 2) == 0 &&
           std::memcmp(&a.count, &b.count, 2) == 0 && std::memcmp(&a.longValue, &b.longValue, 4) == 0 &&
           std::memcmp(&a.ratio, &b.ratio, 4) == 0 && std::memcmp(&a.value, &b.value, 8) == 0 && a.blob == b.blob;
}

bool isStringField(int f) { return f == kName || f == kCode || f == kTag || f == kNote; }

// Meant for fields that are not strings; the 4 at the end covers LONG and RATIO.
int fixedWidth(int f) { return f == kBlob ? 3 : f == kValue ? 8 : (f == kSmall || f == kCount) ? 2 : 4; }

// The fields a read into a buffer of `size` bytes gives of a record with this
// payload and length word: the whole record when it fits, else size - 1 bytes
// and a zero byte (a string may end on that zero; the fields after a cut one
// are absent).
std::vector<std::optional<std::string>> decodeAsRead(const std::string& payload, int size, int16_t length)
{
    std::vector<std::optional<std::string>> out(kFieldCount);
    if (size == 0)
        return out;
    // The test is against the length word, not the payload, which may be shorter. With a payload
    // of 100, a length of 110 and a buffer of 105 the read is not whole, yet min(104, 100) still
    // yields the full payload and no zero is added.
    bool whole = size >= length;
    std::size_t avail = whole ? payload.size() : std::min<std::size_t>(std::size_t(size - 1), payload.size());
    // With a payload of 100 and a buffer of 100, 99 bytes are kept and the added zero takes the
    // place of the last string's own terminator, so the note still decodes completely.
    bool zeroAdded = !whole && std::size_t(size - 1) < payload.size();
    std::string data = payload.substr(0, avail);
    if (zeroAdded)
        data += '\0';
    std::size_t pos = 0;
    for (int f = 0; f < kFieldCount; ++f) {
        if (isStringField(f)) {
            // The search runs over the data with the added zero, so a cut string ends there, and a
            // string that would start exactly at the cut comes out empty. When no zero is left,
            // this field and those after it stay absent.
            std::size_t z = pos < data.size() ? data.find('\0', pos) : std::string::npos;
            if (z == std::string::npos)
                break;
            out[std::size_t(f)] = data.substr(pos, z - pos);
            pos = z + 1;
        } else {
            std::size_t n = std::size_t(fixedWidth(f));
            // Measured against avail and not data.size(), because the added zero byte must not
            // count as part of a number or blob.
            if (pos + n > avail)
                break;
            out[std::size_t(f)] = data.substr(pos, n);
            pos += n;
        }
    }
    return out;
}

// ---- Keys of the model ------------------------------------------------------------

struct KeyValue {
    // How the value orders: Folded without regard to case, Exact and Bytes by unsigned bytes,
    // Integer and Real by value. Only the member that belongs to the kind is looked at.
    enum Kind { Folded, Exact, Integer, Real, Bytes } kind;
    std::string text;
    int64_t integer = 0;
    double real = 0;
};

// Both values must be of the same kind, as the kind of the first alone picks the comparison. That
// holds where both come from the same key part of one index.
int compareValue(const KeyValue& a, const KeyValue& b)
{
    switch (a.kind) {
    case KeyValue::Folded: {
        std::string x = a.text, y = b.text;
        for (char& c : x)
            c = char(std::tolower(uint8_t(c)));
        for (char& c : y)
            c = char(std::tolower(uint8_t(c)));
        int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case KeyValue::Exact:
    case KeyValue::Bytes: {
        int c = a.text.compare(b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case KeyValue::Integer:
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    case KeyValue::Real: {
        // NaN needs a place of its own, since comparisons with it are all false and would make it
        // equal to every number. Here two NaNs are equal and a NaN sorts after any number,
        // infinity included.
        bool an = std::isnan(a.real), bn = std::isnan(b.real);
        if (an || bn)
            return an == bn ? 0 : (an ? 1 : -1);
        return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
    }
    }
    return 0;
}

using Key = std::vector<KeyValue>;

// Key order: part by part; a key ended early orders before the longer ones.
int compareKey(const Key& a, const Key& b)
{
    // Parts are compared only as far as both keys go. A probe with just the first part of a key
    // therefore sorts before the full keys that start with it, and a lower-bound search with it
    // finds the first of them.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = compareValue(a[i], b[i]))
            return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Which bytes of a field make up a key part: "NAME:1,2" becomes {kName, 1, 2}, and "note:3"
// becomes {kNote, 0, 3}.
struct KeyField {
    Field field;
    int offset = 0;
    int length = 0;  // 0: the whole value
};

KeyValue keyValue(const Values& v, const KeyField& k)
{
    // An offset at or past the end gives an empty part instead of letting substr throw, and substr
    // itself clips a length that runs over. With offset 1 and length 2, "smith" gives "mi", "Jo"
    // gives "o" and "j" gives an empty string.
    auto part = [&](const std::string& s) {
        if (k.length == 0)
            return s;
        if (std::size_t(k.offset) >= s.size())
            return std::string();
        return s.substr(std::size_t(k.offset), std::size_t(k.length));
    };
    switch (k.field) {
    case kName: return {KeyValue::Folded, part(v.name)};
    case kCode: return {KeyValue::Exact, part(v.code)};
    case kTag: return {KeyValue::Folded, part(v.tag)};
    case kNote: return {KeyValue::Folded, part(v.note)};
    // Widening to 64 bits lets signed and unsigned fields share one comparison: a SMALL of -1
    // stays -1, while a COUNT of 0xFFFF is 65535 and sorts after 0x7FFF.
    case kSmall: return {KeyValue::Integer, {}, v.small};
    case kCount: return {KeyValue::Integer, {}, v.count};
    case kLong: return {KeyValue::Integer, {}, v.longValue};
    // A float converts to double exactly, so its order is kept.
    case kRatio: return {KeyValue::Real, {}, 0, double(v.ratio)};
    case kValue: return {KeyValue::Real, {}, 0, v.value};
    case kBlob: return {KeyValue::Bytes, std::string(v.blob.data(), 3)};
    default: return {};
    }
}

// An entry of the index file as the model sees it.  Catalogue entries have
// number 0 and the index name in `name`.
struct Entry {
    int number = 0;
    std::string name;
    Key key;
    // The record's address, or the index's number in a catalogue entry. It is signed, so a probe
    // with the lowest int32_t sorts ahead of the entries that have the same key.
    int32_t address = 0;
};

// Orders by index number, then key, then address. The entries of one index therefore form one
// unbroken run, with the catalogue ahead of them, and records with equal keys stand in address
// order. A result of 0 means the same entry, which remove and replace rely on.
int compareEntry(const Entry& a, const Entry& b)
{
    if (a.number != b.number)
        return a.number < b.number ? -1 : 1;
    int c = a.number == 0 ? compareValue({KeyValue::Folded, a.name}, {KeyValue::Folded, b.name})
                          : compareKey(a.key, b.key);
    if (c)
        return c;
    return a.address < b.address ? -1 : (a.address > b.address ? 1 : 0);
}

// A cursor or a mark: a new handle's "before the first entry", on an entry,
// or past every entry of every index (after the last entry, or on a
// free-space entry: the two look alike to every index).
struct Position {
    // Fresh comes only with a new handle or a reopen. The entry is a copy and has meaning only for
    // On, so inserting into or erasing from the list cannot leave a position dangling.
    enum Kind { Fresh, On, End } kind = Fresh;
    Entry entry;
};

// ---- The model --------------------------------------------------------------------

struct IndexModel {
    std::string name;
    std::vector<std::string> specs;
    std::vector<KeyField> keyFields;
    bool unique = false;
    // Also the position in Model::indexes, because definitions are appended in the order in which
    // the indexes are added.
    int number = 0;  // 0: the "Physical Index"
    ISAMINDEX* handle = nullptr;
    // Kept apart from the cursor, since the cursor alone does not settle it: on another index's
    // entry, an index can be before its first record or after its last, depending on the way it
    // got there.
    int state = kIsamBeforeFirst;
    Position cursor;
    std::optional<Position> mark;
    uint32_t address = 0;  // "Physical Index"

    bool physical() const { return number == 0; }
    Key keyOf(const Values& v) const
    {
        // The parts are in the order of the index's definition; for the "Physical Index" the key
        // is empty.
        Key k;
        for (const KeyField& f : keyFields)
            k.push_back(keyValue(v, f));
        return k;
    }
};

struct RecordModel {
    Values values;
    // Can exceed the encoded size of the values by the spare bytes the record keeps, and it
    // decides whether an update fits in place.
    int16_t length = 0;  // the length word
};

class Model {
public:
    std::vector<IndexModel> indexes;  // fixed order: Physical, then the six in adding order
    // Decides which unique index is the first to refuse a record, and so which indexes had already
    // been changed by then.
    std::vector<int> listOrder;       // positions in `indexes`, in the level's list order
    std::map<uint32_t, RecordModel> records;
    // The order is that of compareEntry. The searches below walk the list from the front and stop
    // at the first match, so they give wrong answers if an entry is out of place.
    std::vector<Entry> entries;  // sorted

    IndexModel& byName(const std::string& n)
    {
        for (IndexModel& i : indexes)
            if (i.name == n)
                return i;
        // The failure is recorded and the first index returned, so that the caller still gets a
        // valid reference.
        ADD_FAILURE() << "no index " << n;
        return indexes[0];
    }

    // Not for the "Physical Index": its number 0 would make the result look like a catalogue
    // entry. Callers skip it or handle it on its own.
    Entry entryOf(const IndexModel& i, const Values& v, uint32_t address) const
    {
        return {i.number, {}, i.keyOf(v), int32_t(address)};
    }

    // First entry not less than `probe` (its address included), or nullopt.
    std::optional<Entry> lowerBound(const Entry& probe) const
    {
        for (const Entry& e : entries)
            if (compareEntry(e, probe) >= 0)
                return e;
        return std::nullopt;
    }
    // Looks for the first entry strictly greater, so it also works when the given entry is no
    // longer in the list.
    std::optional<Entry> after(const Entry& e) const
    {
        for (const Entry& x : entries)
            if (compareEntry(x, e) > 0)
                return x;
        return std::nullopt;
    }
    std::optional<Entry> before(const Entry& e) const
    {
        std::optional<Entry> last;
        for (const Entry& x : entries) {
            if (compareEntry(x, e) >= 0)
                break;
            last = x;
        }
        return last;
    }

    void insert(const Entry& e)
    {
        // When nothing is greater, find_if gives the end and the entry is appended. Positions hold
        // copies of entries, so none needs adjusting.
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return compareEntry(x, e) > 0; });
        entries.insert(it, e);
    }

    // Removes an entry; every cursor and mark on it moves to the entry that
    // followed it.
    void remove(const Entry& e)
    {
        // The entry must exist; if it does not, the model and the steps disagree and the assertion
        // records a fatal failure.
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return compareEntry(x, e) == 0; });
        ASSERT_NE(it, entries.end());
        entries.erase(it);
        auto follow = [&](Position& p) {
            // The entry has been erased by now, so its lower bound is the one that followed. That
            // may belong to the next index, which retake then reads as the state after the last
            // record.
            if (p.kind == Position::On && compareEntry(p.entry, e) == 0)
                moveTo(p, lowerBound(e));
        };
        // The cursors of the other indexes count too: one that ran past its own last record may
        // stand on an entry of this index.
        for (IndexModel& i : indexes) {
            follow(i.cursor);
            if (i.mark)
                follow(*i.mark);
        }
    }

    static void moveTo(Position& p, const std::optional<Entry>& e)
    {
        if (e)
            p = {Position::On, *e};
        else
            p = {Position::End, {}};
    }

    // A replacement through the handle of index `i`: identical entries leave
    // the tree alone and only move that handle's cursor past the entry.
    void replace(IndexModel& i, const Entry& from, const Entry& to)
    {
        // Equal means that neither address nor key changed in the order's eyes. A folded key going
        // from "Smith" to "SMITH" at the same address is such a case; the list keeps the old
        // spelling, which compares the same.
        if (compareEntry(from, to) == 0) {
            if (i.cursor.kind == Position::On && compareEntry(i.cursor.entry, from) == 0)
                moveTo(i.cursor, after(from));
            return;
        }
        // The cursor is moved between the two steps, so it goes to the old successor even if the
        // new entry lands in front of that. In both branches a cursor that was on the old entry
        // ends up on what came after it.
        remove(from);
        insert(to);
    }

    // The state an index takes from its cursor after a change.
    static void retake(IndexModel& i)
    {
        // Meant for a cursor that went forward: an entry of any other index counts as being after
        // the last record. The same cursor after a step back from the first record means before
        // the first, so calling this there can change the state.
        if (i.cursor.kind == Position::Fresh)
            i.state = kIsamBeforeFirst;
        else if (i.cursor.kind == Position::End)
            i.state = kIsamAfterLast;
        else
            i.state = i.cursor.entry.number == i.number ? kIsamOnRecord : kIsamAfterLast;
    }

    // The record the index is on (state 1).
    uint32_t currentAddress(const IndexModel& i) const
    {
        // Ask only in the state on a record. In other states the cursor may be on another index's
        // entry or on none.
        return i.physical() ? i.address : uint32_t(i.cursor.entry.address);
    }

    // Storage order.
    std::optional<uint32_t> physicalAfter(std::optional<uint32_t> from) const
    {
        // upper_bound needs no record at the given address, so stepping on works after the record
        // there has been erased, as stepDelete requires.
        auto it = from ? records.upper_bound(*from) : records.begin();
        if (it == records.end())
            return std::nullopt;
        return it->first;
    }
    void physicalNext(IndexModel& p) const
    {
        // After the last record it stays there; before the first, the search starts at the lowest
        // address. The address is set to 0 when no record follows.
        if (p.state == kIsamAfterLast)
            return;
        auto next = physicalAfter(p.state == kIsamBeforeFirst ? std::nullopt : std::optional<uint32_t>(p.address));
        p.state = next ? kIsamOnRecord : kIsamAfterLast;
        p.address = next ? *next : 0;
    }

    // The list order after an open: the catalogue (names without regard to
    // case) pushed one by one onto the head.
    void orderAfterOpen()
    {
        listOrder.clear();
        for (std::size_t i = 0; i < indexes.size(); ++i)
            listOrder.push_back(int(i));
        // Pushing onto the head reverses the catalogue, hence the descending sort: "Physical
        // Index", "ByTag,U", "ByPart", "ByNumbers", "ByName", "ByCode,U", "ByBlob".
        std::sort(listOrder.begin(), listOrder.end(), [&](int a, int b) {
            return compareValue({KeyValue::Folded, indexes[std::size_t(a)].name},
                                {KeyValue::Folded, indexes[std::size_t(b)].name}) > 0;
        });
    }

    void catalogue()
    {
        // Only the entries with number 0 are replaced, so the keys of the records stay. The last
        // of them by name is "Physical Index", which is where a step back from the first record of
        // index 1 lands.
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.number == 0; }),
                      entries.end());
        for (const IndexModel& i : indexes)
            insert(Entry{0, i.name, {}, i.number});
    }
};

// ---- The run ------------------------------------------------------------------------

class ModelRun {
public:
    ModelRun(std::string base, unsigned long seed) : m_base(std::move(base)), m_rng(seed), m_seed(seed) {}

    void setUp()
    {
        m_db = isamcreate(m_base.c_str(), 512, CList(kFieldDefs));
        ASSERT_NE(m_db, nullptr) << isamerrmsg(isamerrno);
        m.indexes.clear();
        IndexModel physical;
        physical.name = "Physical Index";
        m.indexes.push_back(physical);
        // The "Physical Index" has to be in the vector first, because the numbers given to the
        // others are taken from its size.
        addIndexDefinitions();
        m.catalogue();
        for (IndexModel& i : m.indexes) {
            if (!i.physical()) {
                ASSERT_EQ(isamaddindex(m_db, i.name.c_str(), CList(i.specs)), 1) << i.name << ": " << isamerrmsg(isamerrno);
            }
        }
        m.listOrder.clear();
        // The index added last stands at the head of the list, so the order starts as the reverse
        // of the adding order.
        for (int i = int(m.indexes.size()) - 1; i >= 0; --i)
            m.listOrder.push_back(i);
        lookUpHandles();
        // Each index was put on its first record after it was filled (there
        // is none yet), and every fill walked the "Physical Index" to its end.
        for (IndexModel& i : m.indexes) {
            i.state = kIsamAfterLast;
            i.cursor = {Position::End, {}};
        }
        verifyPositions("set-up");
    }

    void run(int steps, int checkEvery, int reopenEvery)
    {
        // The run stops at the first failure, since from there on the model and the database may
        // differ and later messages would only be consequences. Steps count from 1 again in each
        // run.
        for (m_step = 1; m_step <= steps && !::testing::Test::HasFatalFailure(); ++m_step) {
            oneStep();
            if (::testing::Test::HasFailure())
                return;
            verifyPositions("after the step");
            if (m_step % checkEvery == 0)
                check();
            if (m_step % reopenEvery == 0)
                reopen();
            if (::testing::Test::HasFailure())
                return;
        }
    }

    // Closes, deletes the index file, opens with the "Physical Index" alone,
    // adds records, then rebuilds the index file and its indexes.
    void fallbackAndRebuild(const std::string& indexFile)
    {
        SCOPED_TRACE("fallback and rebuild");
        ASSERT_EQ(isamclose(m_db), 1);
        ASSERT_EQ(std::remove(indexFile.c_str()), 0);
        m_db = isamopen(m_base.c_str());
        ASSERT_NE(m_db, nullptr);
        // The open succeeds and still sets the error number, which is how a caller learns that
        // only the "Physical Index" is there.
        EXPECT_EQ(isamerrno, kIsamIndexCorrupt);
        EXPECT_EQ(strings(isamindexnames(m_db)), std::vector<std::string>{"Physical Index"});
        EXPECT_EQ(isamindex(m_db, "ByName"), nullptr);
        EXPECT_EQ(isamerrno, kIsamIndexCorrupt);
        ISAMINDEX* physical = isamindex(m_db, "physical index");
        ASSERT_NE(physical, nullptr);

        // Records can be added (at the end of the data file) but not deleted.
        for (int k = 0; k < 5; ++k) {
            // With only the "Physical Index" open nothing refuses a duplicate, and the unique
            // indexes built further down need distinct codes and tags.
            Values v = uniqueValues();
            ASSERT_EQ(isamadd(m_db, physical, v.pointers().data()), 1) << isamerrmsg(isamerrno);
            uint32_t a = 0;
            ASSERT_EQ(isamrecaddr(m_db, physical, &a), 1);
            int16_t length = 0;
            ASSERT_EQ(isamreclen(m_db, physical, &length), 1);
            // Only the record is noted here. The index entries follow after the rebuild, when the
            // old ones have been dropped.
            m.records[a] = {v, length};
        }
        EXPECT_EQ(isamdelete(m_db, physical), -1);
        EXPECT_EQ(isamerrno, kIsamCbtError);

        { std::ofstream junk(indexFile); junk << "junk"; }
        // The stream above is closed by the end of its block, so the junk file is complete by now.
        // The last argument decides what happens to it: 0 refuses, and 1 in the next call replaces
        // it.
        ASSERT_EQ(isamnewindexfile(m_db, 512, 0), -1) << "a file of that name exists: no overwrite";
        EXPECT_EQ(isamerrno, kIsamIndexFileExists);
        ASSERT_EQ(isamnewindexfile(m_db, 512, 1), 1) << isamerrmsg(isamerrno);
        EXPECT_EQ(strings(isamindexnames(m_db)), std::vector<std::string>{"Physical Index"});
        // Clearing first drops the keys from before the fallback; catalogue alone would keep them.
        m.entries.clear();
        m.catalogue();
        for (std::size_t i = 1; i < m.indexes.size(); ++i) {
            IndexModel& x = m.indexes[i];
            ASSERT_EQ(isamaddindex(m_db, x.name.c_str(), CList(x.specs)), 1) << x.name << ": " << isamerrmsg(isamerrno);
        }
        // The same numbers as before, and the same keys.
        for (auto& [address, r] : m.records)
            for (IndexModel& x : m.indexes)
                if (!x.physical())
                    m.insert(m.entryOf(x, r.values, address));
        m.listOrder.clear();
        for (int i = int(m.indexes.size()) - 1; i >= 0; --i)
            m.listOrder.push_back(i);
        lookUpHandles();
        for (IndexModel& x : m.indexes) {
            // These are new handles, so marks set through the old ones are gone.
            x.mark.reset();
            if (x.physical()) {
                x.state = kIsamAfterLast;
                x.address = 0;
                continue;
            }
            Position& c = x.cursor;
            // Building an index leaves it on its first record. The probe has an empty key and the
            // lowest address, so it sorts ahead of that index's entries and its lower bound is the
            // first of them.
            Model::moveTo(c, m.lowerBound(Entry{x.number, {}, {}, std::numeric_limits<int32_t>::min()}));
            Model::retake(x);
        }
        verifyPositions("after the rebuild");
        check();
    }

    void closeReopenCheck()
    {
        ASSERT_EQ(isamclose(m_db), 1);
        // The database is already closed, so reopen is told not to close it again.
        reopen(false);
        check();
    }

    ISAMDB* db() const { return m_db; }
    std::size_t records() const { return m.records.size(); }

private:
    void addIndexDefinitions()
    {
        auto add = [&](std::string name, std::vector<std::string> specs, std::vector<KeyField> fields) {
            IndexModel i;
            i.name = std::move(name);
            i.specs = std::move(specs);
            i.keyFields = std::move(fields);
            // An index is unique by the ",U" in its name, which is also part of the name given to
            // isamindex.
            i.unique = i.name.find(",U") != std::string::npos;
            i.number = int(m.indexes.size());
            m.indexes.push_back(std::move(i));
        };
        add("ByName", {"NAME", "SMALL,I"}, {{kName}, {kSmall}});
        add("ByCode,U", {"CODE,C"}, {{kCode}});
        // Covers a part from the middle of a string and one from its start, and names a field in
        // lower case that is defined as "NOTE".
        add("ByPart", {"NAME:1,2", "note:3"}, {{kName, 1, 2}, {kNote, 0, 3}});
        add("ByNumbers", {"VALUE,D", "COUNT,U", "LONG,L"}, {{kValue}, {kCount}, {kLong}});
        add("ByBlob", {"BLOB,B3", "RATIO,F"}, {{kBlob}, {kRatio}});
        // A folded unique key, against the exact one of "ByCode,U": the tags "abc" and "ABC"
        // clash, the codes "a" and "A" do not.
        add("ByTag,U", {"TAG"}, {{kTag}});
    }

    void lookUpHandles()
    {
        for (IndexModel& i : m.indexes) {
            i.handle = isamindex(m_db, i.name.c_str());
            ASSERT_NE(i.handle, nullptr) << i.name;
        }
    }

    void reopen(bool close = true)
    {
        if (close) {
            ASSERT_EQ(isamclose(m_db), 1) << isamerrmsg(isamerrno);
        }
        m_db = isamopen(m_base.c_str());
        ASSERT_NE(m_db, nullptr) << isamerrmsg(isamerrno);
        // A null check alone would not do, as an open that falls back to the "Physical Index" also
        // returns a database.
        ASSERT_EQ(isamerrno, 0) << isamerrmsg(isamerrno);
        lookUpHandles();
        m.orderAfterOpen();
        std::vector<std::string> expected;
        for (int i : m.listOrder)
            expected.push_back(m.indexes[std::size_t(i)].name);
        EXPECT_EQ(strings(isamindexnames(m_db)), expected);
        for (IndexModel& i : m.indexes) {
            // Cursors and marks belong to the handles and do not survive a close.
            i.state = kIsamBeforeFirst;
            i.cursor = {};
            i.mark.reset();
            i.address = 0;
        }
        verifyPositions("after reopening");
    }

    void check()
    {
        IsamCheckReport r = isamcheck(m_db);
        for (const std::string& p : r.problems)
            ADD_FAILURE() << where() << "isamcheck: " << p;
    }

    std::string where() const
    {
        // Seed and step are what it takes to repeat a failure. The standard leaves the algorithm
        // of uniform_int_distribution to the library, so the same seed may give another run with
        // another standard library.
        return "seed " + std::to_string(m_seed) + ", step " + std::to_string(m_step) + " (" + m_what + "): ";
    }

    // ---- Values ----

    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    template <typename T>
    T pickFrom(std::initializer_list<T> items)
    {
        return *(items.begin() + pick(int(items.size())));
    }
    std::string letters(const char* alphabet, int minLength, int maxLength)
    {
        std::string s;
        // Both bounds are included: 3 and 5 give 3 + pick(3), that is 3, 4 or 5.
        int n = minLength + pick(maxLength - minLength + 1);
        for (int k = 0; k < n; ++k)
            s += alphabet[pick(int(std::strlen(alphabet)))];
        return s;
    }

    // The values come from small sets, so equal keys, names that differ only in case, and refusals
    // by the unique indexes happen often. The numbers include the ends of their ranges, both zeros
    // and NaN, where the key order is easiest to get wrong.
    Values randomValues()
    {
        Values v;
        v.name = pickFrom<std::string>({"smith", "Smith", "SMITH", "Smyth", "jones", "Jo", "j", "", "brown", "Brownlee"});
        v.code = letters("aAbBcC", 1, 4);
        v.tag = letters("aAbBcCdDeE", 3, 5);
        v.small = pickFrom<int16_t>({-32768, -2, -1, 0, 1, 2, 32767});
        v.count = pickFrom<uint16_t>({0, 1, 2, 0x7FFF, 0x8000, 0xFFFF});
        v.longValue = pickFrom<int32_t>({std::numeric_limits<int32_t>::min(), -70000, -1, 0, 1, 70000});
        v.ratio = pickFrom<float>({-0.5f, 0.0f, -0.0f, 0.25f, 1e10f, std::numeric_limits<float>::quiet_NaN()});
        v.value = pickFrom<double>({-1e300, -1.0, 0.0, 2.5, std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN()});
        v.blob = {pickFrom<char>({0, 0x7F, char(0x80), char(0xFF)}), pickFrom<char>({0, 'a'}), char(pick(3))};
        v.note = letters("xyzXYZ", 0, 40);
        if (pick(20) == 0)
            v.note = letters("n", 300, 400);  // a big record
        return v;
    }

    // Values no unique index has yet (for the adds of the fallback).
    Values uniqueValues()
    {
        for (;;) {
            Values v = randomValues();
            // The random codes and tags consist of letters only, so a leading number keeps these
            // apart from them. The counter goes up on each try, so a clash with an earlier value
            // is not met twice.
            v.code = std::to_string(m_uniqueCounter) + "x";
            v.tag = std::to_string(m_uniqueCounter++) + "q";
            bool clash = false;
            for (auto& [a, r] : m.records)
                clash = clash || r.values.code == v.code || equalNoCaseAscii(r.values.tag, v.tag);
            if (!clash)
                return v;
        }
    }

    // The index through which a step works: any, the "Physical Index" less often.
    IndexModel& someIndex() { return m.indexes[std::size_t(pick(int(m.indexes.size())))]; }

    // The first unique index in list order that refuses `v` (other than the
    // record at `self`), or -1.
    int refusingIndex(const Values& v, std::optional<uint32_t> self, const Values* old)
    {
        // Gives a position in listOrder, not in indexes: callers treat the positions before it as
        // already changed when the refusal came.
        for (std::size_t li = 0; li < m.listOrder.size(); ++li) {
            IndexModel& x = m.indexes[std::size_t(m.listOrder[li])];
            if (!x.unique)
                continue;
            Key k = x.keyOf(v);
            // An update that leaves this key as it was is not checked against the other records.
            if (old && compareKey(k, x.keyOf(*old)) == 0)
                continue;
            for (auto& [a, r] : m.records)
                if ((!self || a != *self) && compareKey(x.keyOf(r.values), k) == 0)
                    return int(li);
        }
        return -1;
    }

    // ---- Steps ----

    void expectResult(int rc, int expected, int16_t error = 0)
    {
        // Has to come before any further call to the level, since it reads the global isamerrno.
        // Without a third argument it expects 0, so a successful call must also leave the error
        // number clear.
        EXPECT_EQ(rc, expected) << where() << isamerrmsg(isamerrno);
        EXPECT_EQ(isamerrno, error) << where();
    }

    void oneStep()
    {
        // Adds outweigh deletes until the table has grown to a few hundred
        // records, so the index file's tree has several levels.
        int r = pick(100);
        // While there are fewer than 500 records, a third of the other draws become adds too: 22%
        // + 78% / 3 = 48% adds, against about 7% deletes. From 500 on it is 22% against 10%.
        if (r < 22 || (m.records.size() < kGrowTo && pick(3) == 0))
            stepAdd();
        else if (r < 42)
            stepUpdate();
        else if (r < 52)
            stepDelete();
        else if (r < 60)
            stepFind();
        else if (r < 65)
            stepFindRec();
        else if (r < 87)
            stepMove();
        else if (r < 92)
            stepMark();
        else
            stepRead();
    }

    void stepAdd()
    {
        Values v = randomValues();
        if (pick(8) == 0 && !m.records.empty()) {
            // A copy of a record, refused by a unique index.
            auto it = m.records.begin();
            std::advance(it, pick(int(m.records.size())));
            v = it->second.values;
        }
        // One time in eight no index is passed, so none is put on the new record by the add.
        int passed = pick(8) == 0 ? -1 : pick(int(m.indexes.size()));
        m_what = "add through " + (passed < 0 ? std::string("no index") : m.indexes[std::size_t(passed)].name);
        int refused = refusingIndex(v, std::nullopt, nullptr);
        ISAMINDEX* h = passed < 0 ? nullptr : m.indexes[std::size_t(passed)].handle;
        int rc = isamadd(m_db, h, v.pointers().data());
        if (refused >= 0) {
            expectResult(rc, -1, kIsamCbtError);
            // The indexes ahead of the refusing one had taken the record before it was undone.
            // Their cursors are where they were, but the state is taken anew, which turns before
            // the first record into after the last if prev had left the cursor on a lower entry.
            for (int li = 0; li < refused; ++li) {
                IndexModel& x = m.indexes[std::size_t(m.listOrder[std::size_t(li)])];
                if (!x.physical())
                    Model::retake(x);
            }
            return;
        }
        expectResult(rc, 1);
        uint32_t address = 0;
        // Codes are unique, so the find can only hit the new record. It moves that index, hence
        // the model moves its cursor as well.
        if (passed < 0) {
            // Learn the address through the unique code index.
            IndexModel& byCode = m.byName("ByCode,U");
            const char* key[] = {v.code.c_str(), nullptr};
            ASSERT_EQ(isamfind(m_db, byCode.handle, key), kIsamFoundEqual) << where();
            ASSERT_EQ(isamrecaddr(m_db, byCode.handle, &address), 1) << where();
            byCode.cursor = {Position::On, m.entryOf(byCode, v, address)};
            byCode.state = kIsamOnRecord;
            // From here on this index counts as the one passed, so the code below can ask it for
            // the length and set its position.
            passed = int(&byCode - m.indexes.data());
        } else {
            ASSERT_EQ(isamrecaddr(m_db, h, &address), 1) << where();
        }
        ASSERT_EQ(m.records.count(address), 0u) << where() << "address " << address << " is in use";
        ASSERT_GE(address, 4u);
        int16_t length = 0;
        ASSERT_EQ(isamreclen(m_db, m.indexes[std::size_t(passed)].handle, &length), 1) << where();
        int total = int(v.encoded().size());
        // The record may have got more than it needs: with 100 bytes of payload any length from
        // 100 to 128 is accepted.
        EXPECT_GE(length, total) << where();
        EXPECT_LT(length, total + kMinimumSpace) << where();
        m.records[address] = {v, length};
        for (IndexModel& x : m.indexes)
            if (!x.physical())
                m.insert(m.entryOf(x, v, address));
        IndexModel& p = m.indexes[std::size_t(passed)];
        // Only the index passed is put on the new record. The others keep cursor and state, even
        // if the new key sorts right at their position.
        p.state = kIsamOnRecord;
        if (p.physical())
            p.address = address;
        else
            p.cursor = {Position::On, m.entryOf(p, v, address)};
    }

    Values changedValues(const Values& old)
    {
        Values v = old;
        switch (pick(6)) {
        case 0: {  // a little longer or shorter: 1, 2 or 3 bytes
            // Such small changes hit the limits of an update in place, where a few spare bytes
            // either stay with the record or are split off. Shortening an empty note changes
            // nothing and gives an update with identical values.
            int delta = pickFrom<int>({-3, -2, -1, 1, 2, 3});
            if (delta < 0)
                v.note.resize(std::size_t(std::max<int>(0, int(v.note.size()) + delta)));
            else
                v.note += std::string(std::size_t(delta), 'g');
            break;
        }
        case 1: v.note += std::string(std::size_t(20 + pick(200)), 'G'); break;  // grows: moves
        case 2: v.name = randomValues().name; break;
        case 3: v.tag = randomValues().tag; break;
        case 4: v = randomValues(); break;
        default: v.code = randomValues().code; break;  // may hit the unique index
        }
        return v;
    }

    void stepUpdate()
    {
        IndexModel& x = someIndex();
        m_what = "update through " + x.name;
        if (x.state != kIsamOnRecord) {
            Values v = randomValues();
            expectResult(isamupdate(m_db, x.handle, v.pointers().data()), x.state);
            return;
        }
        uint32_t oldAddress = m.currentAddress(x);
        ASSERT_TRUE(m.records.count(oldAddress)) << where();
        // A copy, as the entry in the map is erased further down while the old keys are still
        // needed to find the old entries.
        RecordModel old = m.records[oldAddress];
        Values v = changedValues(old.values);
        int refused = refusingIndex(v, oldAddress, &old.values);
        if (refused >= 0 && int(v.encoded().size()) > old.length) {
            // A refused update that would also move the record: keep it in
            // place so the model knows the intermediate address (the moved
            // case has a test of its own).
            v.note.clear();
            // Still too long without its note, so the step ends without calling the level.
            // Clearing the note does not lift the refusal, as neither unique key uses NOTE.
            if (int(v.encoded().size()) > old.length)
                return;
            refused = refusingIndex(v, oldAddress, &old.values);
        }
        int total = int(v.encoded().size());
        // Judged by the length word, so a record can grow into its own spare bytes without moving.
        bool inPlace = total <= old.length;
        int rc = isamupdate(m_db, x.handle, v.pointers().data());
        // Saved because the two queries below set isamerrno themselves; it is put back before
        // expectResult looks at it.
        int16_t error = isamerrno;

        // After an update, done or refused, the "Physical Index" is on the record, whichever index
        // it went through, so the address can be learned from it.
        IndexModel& physical = m.indexes[0];
        uint32_t finalAddress = 0;
        int16_t finalLength = 0;
        if (rc == 1 || rc == -1) {
            ASSERT_EQ(isamrecaddr(m_db, physical.handle, &finalAddress), 1) << where() << isamerrmsg(isamerrno);
            ASSERT_EQ(isamreclen(m_db, physical.handle, &finalLength), 1) << where();
        }
        isamerrno = error;
        if (refused < 0) {
            expectResult(rc, 1);
            if (inPlace) {
                EXPECT_EQ(finalAddress, oldAddress) << where();
                // Spare bytes are split off only if there are more than the two a length word
                // takes. With an old length of 50, a total of 48 keeps 50, while a total of 47
                // shortens the record to 47.
                EXPECT_EQ(finalLength, total + 2 >= old.length ? old.length : total) << where();
            } else {
                EXPECT_NE(finalAddress, oldAddress) << where();
                EXPECT_GE(finalLength, total) << where();
                EXPECT_LT(finalLength, total + kMinimumSpace) << where();
            }
            // Erased before the check, because after an update in place the final address is the
            // old one.
            m.records.erase(oldAddress);
            ASSERT_EQ(m.records.count(finalAddress), 0u) << where();
            m.records[finalAddress] = {v, finalLength};
            for (int li : m.listOrder) {
                IndexModel& y = m.indexes[std::size_t(li)];
                if (y.physical()) {
                    y.address = finalAddress;
                    y.state = kIsamOnRecord;
                    continue;
                }
                // An index that was on the record moves to the entry after its old one, the index
                // used for the update included. Only the "Physical Index" stays with the record.
                m.replace(y, m.entryOf(y, old.values, oldAddress), m.entryOf(y, v, finalAddress));
                Model::retake(y);
            }
            return;
        }

        // Refused at list position `refused`: the record keeps its old values
        // at a new address (learned from the "Physical Index").
        expectResult(rc, -1, kIsamCbtError);
        uint32_t undoAddress = finalAddress;
        m.records.erase(oldAddress);
        ASSERT_EQ(m.records.count(undoAddress), 0u) << where();
        m.records[undoAddress] = {old.values, finalLength};
        for (int li = 0; li < refused; ++li) {
            IndexModel& y = m.indexes[std::size_t(m.listOrder[std::size_t(li)])];
            if (y.physical())
                continue;
            // First the part of the update that went through: the indexes ahead of the refusal
            // take the new key. The address is still the old one, as moving updates were ruled out
            // above.
            m.replace(y, m.entryOf(y, old.values, oldAddress), m.entryOf(y, v, oldAddress));
            Model::retake(y);
        }
        for (int li = 0; li < int(m.listOrder.size()); ++li) {
            IndexModel& y = m.indexes[std::size_t(m.listOrder[std::size_t(li)])];
            if (y.physical()) {
                y.address = undoAddress;
                y.state = kIsamOnRecord;
                continue;
            }
            // Then the undo: each index goes from the entry it has now, new or old, to the old key
            // at the undo address. The two passes cannot be merged, since each can move a cursor
            // and the moves add up.
            Entry from = li < refused ? m.entryOf(y, v, oldAddress) : m.entryOf(y, old.values, oldAddress);
            m.replace(y, from, m.entryOf(y, old.values, undoAddress));
            Model::retake(y);
        }
    }

    void stepDelete()
    {
        IndexModel& x = someIndex();
        m_what = "delete through " + x.name;
        if (x.state != kIsamOnRecord) {
            expectResult(isamdelete(m_db, x.handle), -1, kIsamNoCurrent);
            return;
        }
        uint32_t address = m.currentAddress(x);
        ASSERT_TRUE(m.records.count(address)) << where();
        // Copied before the record is erased, since the keys to remove are made from it.
        Values old = m.records[address].values;
        expectResult(isamdelete(m_db, x.handle), 1);
        m.records.erase(address);
        for (int li : m.listOrder) {
            IndexModel& y = m.indexes[std::size_t(li)];
            if (y.physical()) {
                // A delete through any index steps the "Physical Index" on from its own place, be
                // it on the deleted record or not. The record is gone from the map by now, so it
                // cannot be found again.
                m.physicalNext(y);
                continue;
            }
            m.remove(m.entryOf(y, old, address));
            Model::retake(y);
        }
    }

    void stepFind()
    {
        IndexModel& x = someIndex();
        m_what = "find through " + x.name;
        Values v = randomValues();
        if (pick(2) == 0 && !m.records.empty()) {
            auto it = m.records.begin();
            std::advance(it, pick(int(m.records.size())));
            v = it->second.values;
        }
        if (x.physical()) {
            expectResult(isamfind(m_db, x.handle, v.pointers().data()), -1, kIsamNotAllowed);
            return;
        }
        // The key values in key order, ended early at times.
        std::vector<const char*> all = v.pointers();
        // Whole field values are passed even for "ByPart", and the level has to cut out the parts
        // itself; the model's probe is cut by keyOf.
        std::vector<const char*> keyValues;
        for (const KeyField& k : x.keyFields)
            keyValues.push_back(all[std::size_t(k.field)]);
        // One time in three the key is ended after 0 to n parts. The entries hold all parts, so a
        // shortened probe is never equal and the expected answer is the greater one.
        std::size_t given = pick(3) == 0 ? std::size_t(pick(int(keyValues.size()) + 1)) : keyValues.size();
        keyValues.resize(given);
        keyValues.push_back(nullptr);
        Key probe = x.keyOf(v);
        probe.resize(given);

        int rc = isamfind(m_db, x.handle, keyValues.data());
        // The lowest address makes this the first of several records with the same key.
        auto e = m.lowerBound(Entry{x.number, {}, probe, std::numeric_limits<int32_t>::min()});
        Model::moveTo(x.cursor, e);
        if (e && e->number == x.number && compareKey(e->key, probe) == 0) {
            x.state = kIsamOnRecord;
            expectResult(rc, kIsamFoundEqual);
            return;
        }
        Model::retake(x);
        expectResult(rc, kIsamFoundGreater);
    }

    void stepFindRec()
    {
        IndexModel& x = someIndex();
        m_what = "findrec through " + x.name;
        Values v = randomValues();
        if (pick(4) != 0 && !m.records.empty()) {
            auto it = m.records.begin();
            std::advance(it, pick(int(m.records.size())));
            v = it->second.values;
            if (pick(3) == 0)
                v.note += "?";  // same keys, not the same record
        }
        int rc = isamfindrec(m_db, x.handle, v.pointers().data());
        if (x.physical()) {
            expectResult(rc, -1, kIsamNotAllowed);
            return;
        }
        Key key = x.keyOf(v);
        auto e = m.lowerBound(Entry{x.number, {}, key, std::numeric_limits<int32_t>::min()});
        // Equal keys do not make equal records, as case, partial strings and fields outside the
        // key can differ. So the run of equal keys is walked in address order until a record
        // matches.
        while (e && e->number == x.number && compareKey(e->key, key) == 0) {
            if (sameRecord(m.records[uint32_t(e->address)].values, v)) {
                Model::moveTo(x.cursor, e);
                x.state = kIsamOnRecord;
                expectResult(rc, kIsamFoundEqual);
                return;
            }
            e = m.after(*e);
        }
        // Without a match the cursor ends on the first entry behind the equal keys, not on the
        // first of them.
        Model::moveTo(x.cursor, e);
        Model::retake(x);
        expectResult(rc, kIsamFoundGreater);
    }

    void stepMove()
    {
        IndexModel& x = someIndex();
        int what = pick(4);
        m_what = std::string(what == 0 ? "first" : what == 1 ? "last" : what == 2 ? "next" : "prev") + " of " + x.name;
        if (x.physical()) {
            if (what == 1 || what == 3) {
                expectResult(what == 1 ? isamlast(m_db, x.handle) : isamprev(m_db, x.handle), -1, kIsamNotAllowed);
                return;
            }
            int rc = what == 0 ? isamfirst(m_db, x.handle) : isamnext(m_db, x.handle);
            // A first is a next from before the first record, so physicalNext serves both.
            if (what == 0)
                x.state = kIsamBeforeFirst;
            m.physicalNext(x);
            expectResult(rc, x.state);
            return;
        }
        Entry runStart{x.number, {}, {}, std::numeric_limits<int32_t>::min()};
        // A probe for the start of the next number. The entry before it is this index's last one,
        // and no index with that number has to exist.
        Entry runEnd{x.number + 1, {}, {}, std::numeric_limits<int32_t>::min()};
        auto stepBack = [&](std::optional<Entry> e) {
            Model::moveTo(x.cursor, e);
            // Going back, an entry of another index means before the first record, where retake
            // would say after the last.
            x.state = e && e->number == x.number ? kIsamOnRecord : kIsamBeforeFirst;
        };
        int rc = 0;
        switch (what) {
        case 0:
            rc = isamfirst(m_db, x.handle);
            Model::moveTo(x.cursor, m.lowerBound(runStart));
            Model::retake(x);
            break;
        case 1:
            rc = isamlast(m_db, x.handle);
            stepBack(m.before(runEnd));
            break;
        case 2:
            rc = isamnext(m_db, x.handle);
            // Before the first record the cursor itself is ignored, as it may be on a lower
            // index's entry; the move goes to the start of the run. After the last record next
            // changes nothing.
            if (x.state == kIsamBeforeFirst) {
                Model::moveTo(x.cursor, m.lowerBound(runStart));
                Model::retake(x);
            } else if (x.state == kIsamOnRecord) {
                Model::moveTo(x.cursor, m.after(x.cursor.entry));
                Model::retake(x);
            }
            break;
        default:
            rc = isamprev(m_db, x.handle);
            // The mirror of next: after the last record it goes to the end of the run, whatever
            // entry the cursor is on, and before the first it changes nothing.
            if (x.state == kIsamAfterLast)
                stepBack(m.before(runEnd));
            else if (x.state == kIsamOnRecord)
                stepBack(m.before(x.cursor.entry));
            break;
        }
        expectResult(rc, x.state);
    }

    void stepMark()
    {
        IndexModel& x = someIndex();
        bool mark = pick(2) == 0;
        m_what = std::string(mark ? "mark" : "tomark") + " of " + x.name;
        if (x.physical()) {
            expectResult(mark ? isammark(m_db, x.handle) : isamtomark(m_db, x.handle), -1, kIsamNotAllowed);
            return;
        }
        if (mark) {
            expectResult(isammark(m_db, x.handle), 1);
            // Only the position is kept, not the state. From now on remove moves the mark along
            // with the entries, so it may later be on another record.
            x.mark = x.cursor;
            return;
        }
        int rc = isamtomark(m_db, x.handle);
        if (!x.mark) {
            // Without a mark the call fails, and cursor and state stay as they were.
            expectResult(rc, -1, kIsamCbtError);
            return;
        }
        x.cursor = *x.mark;
        if (x.cursor.kind == Position::Fresh)
            x.state = kIsamBeforeFirst;
        else if (x.cursor.kind == Position::End)
            x.state = kIsamAfterLast;
        else
            x.state = x.cursor.entry.number < x.number ? kIsamBeforeFirst
                                                       : (x.cursor.entry.number > x.number ? kIsamAfterLast : kIsamOnRecord);
        expectResult(rc, x.state);
    }

    void stepRead()
    {
        IndexModel& x = someIndex();
        m_what = "read through " + x.name;
        // Filled with a pointer that is neither null nor valid, so an element the read leaves
        // unset does not pass for an absent field. The extra element is for the null at the end.
        std::vector<char*> fields(kFieldCount + 1, reinterpret_cast<char*>(1));
        if (x.state != kIsamOnRecord) {
            char buf[8];
            expectResult(isamread(m_db, x.handle, fields.data(), buf, sizeof buf), x.state);
            return;
        }
        const RecordModel& r = m.records[m.currentAddress(x)];
        int total = int(r.values.encoded().size());
        // One time in three the buffer is too small or just fits the payload, from 0 bytes up;
        // otherwise it holds the full length word and up to 2 bytes more.
        int size = pick(3) == 0 ? pick(total + 1) : int(r.length) + pick(3);
        // The extra byte keeps the vector from being empty, so the pointer is usable for a size of
        // 0 too.
        std::vector<char> buf(std::size_t(size) + 1, '#');
        expectResult(isamread(m_db, x.handle, fields.data(), buf.data(), size), 1);

        std::vector<std::optional<std::string>> want = decodeAsRead(r.values.encoded(), size, r.length);
        for (int f = 0; f < kFieldCount; ++f) {
            const char* got = fields[std::size_t(f)];
            const auto& w = want[std::size_t(f)];
            if (!w) {
                EXPECT_EQ(got, nullptr) << where() << "field " << f << " with a buffer of " << size;
                continue;
            }
            ASSERT_NE(got, nullptr) << where() << "field " << f << " with a buffer of " << size;
            if (isStringField(f))
                EXPECT_EQ(std::string(got), *w) << where() << "field " << f << " with a buffer of " << size;
            else
                EXPECT_EQ(std::memcmp(got, w->data(), w->size()), 0) << where() << "field " << f;
        }
        EXPECT_EQ(fields[kFieldCount], nullptr);

        // isamreadfields into buffers of the right size, or one byte short.
        std::vector<std::vector<char>> buffers(kFieldCount, std::vector<char>(r.values.encoded().size() + 16, '#'));
        std::vector<char*> bufferPointers;
        std::vector<int16_t> maxima;
        std::vector<const char*> expected = r.values.pointers();
        for (int f = 0; f < kFieldCount; ++f) {
            bufferPointers.push_back(buffers[std::size_t(f)].data());
            // A string needs its length plus the zero byte; 8 is enough for the widest field of
            // fixed width.
            maxima.push_back(int16_t(isStringField(f) ? std::strlen(expected[std::size_t(f)]) + 1 : 8));
        }
        bool shortOne = pick(4) == 0;
        if (shortOne)
            maxima[kNote] = int16_t(maxima[kNote] - 1);
        int rc = isamreadfields(m_db, x.handle, bufferPointers.data(), maxima.data());
        if (shortOne) {
            expectResult(rc, -1, kIsamFieldTooLong);
            return;
        }
        expectResult(rc, 1);
        EXPECT_EQ(std::string(buffers[kName].data()), r.values.name) << where();
        EXPECT_EQ(std::string(buffers[kNote].data()), r.values.note) << where();
        EXPECT_EQ(std::memcmp(buffers[kValue].data(), &r.values.value, 8), 0) << where();
    }

    // Every index is where the model says: its state, and the record it is on.
    void verifyPositions(const char* when)
    {
        for (IndexModel& x : m.indexes) {
            uint32_t address = 0;
            // The return value is itself the state, so one call checks both state and address
            // without moving the index.
            int rc = isamrecaddr(m_db, x.handle, &address);
            EXPECT_EQ(rc, x.state) << where() << when << ": state of " << x.name;
            if (rc == 1 && x.state == 1) {
                EXPECT_EQ(address, m.currentAddress(x)) << where() << when << ": record of " << x.name;
            }
        }
    }

    static constexpr std::size_t kGrowTo = 500;

    std::string m_base;
    std::mt19937 m_rng;
    unsigned long m_seed;  // the seed of m_rng, named by every failure
    ISAMDB* m_db = nullptr;
    // The expected state of the database. A step changes it after the matching call, or works out
    // the refusal before it.
    Model m;
    int m_step = 0;
    std::string m_what = "set-up";
    int m_uniqueCounter = 0;
};

class IsamModel : public IsamTest {};

TEST_F(IsamModel, RandomOperationsAgreeWithTheModel)
{
    unsigned long seed = envNumber("KINFOLD_ISAM_MODEL_SEED", 20261216);
    int steps = int(envNumber("KINFOLD_ISAM_MODEL_STEPS", 4000));
    std::printf("model run: seed %lu, %d steps (KINFOLD_ISAM_MODEL_SEED, KINFOLD_ISAM_MODEL_STEPS)\n", seed, steps);
    ModelRun run(m_dir / "table", seed);
    run.setUp();
    // An assertion that fails inside a helper only returns from that helper, so the test has to
    // ask for itself before going on.
    ASSERT_FALSE(HasFatalFailure());
    // With the default 4000 steps this makes 20 checks and 5 reopenings.
    run.run(steps, 200, 700);
    ASSERT_FALSE(HasFailure());
    std::printf("model run: %zu records after %d steps\n", run.records(), steps);
    run.closeReopenCheck();
    ASSERT_FALSE(HasFailure());
    run.fallbackAndRebuild(m_dir / "TABLE.IDX");
    ASSERT_FALSE(HasFailure());
    // The reopening interval is far above the default 1000 steps here, so the run keeps using the
    // handles and index file made by the rebuild.
    run.run(steps / 4, 100, 1000000);
    ASSERT_FALSE(HasFailure());
    run.closeReopenCheck();
}

}  // namespace
}  // namespace kinfold::isam::test
