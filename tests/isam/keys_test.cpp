// Index definitions, key building and the order of index-file entries.
#include "isam/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace kinfold::isam;

namespace {

using Bytes = std::vector<uint8_t>;

// Packs the definitions one after another, each with its terminating zero, and passes their number
// along because the block has no end mark of its own.
FieldList fieldList(std::initializer_list<const char*> defs)
{
    std::vector<char> bytes;
    // The + 1 copies the terminator too; without it "NAME" and "CODE,C" would run together as one
    // definition.
    for (const char* d : defs)
        bytes.insert(bytes.end(), d, d + std::strlen(d) + 1);
    auto f = describeFields(bytes, uint16_t(defs.size()));
    EXPECT_TRUE(f.has_value());
    return std::move(*f);
}

// One field of every type.
FieldList everyType()
{
    // The order matters: the comparison test picks fields by position, so 0 is the plain string, 2
    // to 6 the numbers, 7 the three-byte binary field and 8 the one with another letter.
    return fieldList({"NAME", "CODE,C", "SMALL,I", "COUNT,U", "LONG,L", "RATIO,F", "VALUE,D", "BLOB,B3", "NOTE,X"});
}

// Resolves the specifications against the fields and gives back a copy of the definition. The
// number becomes the first byte of keys built from it.
KeyDefinition indexOn(const FieldList& fields, int number, std::vector<std::string> specs)
{
    auto def = defineIndex(number, CatalogueText{"Idx", std::move(specs)}, fields);
    EXPECT_TRUE(def.has_value());
    return *def;
}

// Builds a key from values given in the order of the index's specifications, not of the fields.
// Fewer values than specifications give a key that ends early, which the tests of short keys rely
// on.
Bytes key(const KeyDefinition& def, const FieldList& fields, std::vector<const char*> values)
{
    // The null pointer ends the list for buildKey; the vector is taken by value so that it can be
    // appended here.
    values.push_back(nullptr);
    Bytes buf(512);
    int n = buildKey(def, fields, values.data(), false, buf.data(), buf.size());
    EXPECT_GE(n, 0);
    // A failed build returns a negative number, which would become a huge size if cast, so it
    // yields an empty key after the expectation above has reported it.
    buf.resize(std::size_t(n < 0 ? 0 : n));
    return buf;
}

// Passes a number's own bytes as a key value, in the byte order of the machine. The pointer refers
// to the argument, so callers use named variables that outlive the building of the key.
template <typename T>
const char* raw(const T& v)
{
    return reinterpret_cast<const char*>(&v);
}

int cmp(const Bytes& x, const Bytes& y, const KeyOrder* order)
{
    return compareEntries(x.data(), uint16_t(x.size()), y.data(), uint16_t(y.size()), order);
}

}  // namespace

TEST(Keys, CompareOrdersEntriesOfEveryKindAndType)
{
    FieldList fields = everyType();
    std::vector<KeyDefinition> defs;
    // Indexes are numbered from 1 because a first byte of 0 marks a catalogue entry. Field 0 thus
    // has index 1, and field 8 index 9.
    for (int f = 0; f < fields.fieldCount(); ++f)
        defs.push_back(indexOn(fields, f + 1, {fields.names[std::size_t(f)]}));
    KeyOrder order;
    order.fields = &fields;
    // The order holds pointers into defs, so they are taken only once the vector is complete; a
    // later push_back could move the definitions.
    for (const KeyDefinition& d : defs)
        order.byNumber[std::size_t(d.number)] = &d;
    // Takes the position of the field, not the index number: k(2, ...) builds a key that starts
    // with byte 3.
    auto k = [&](int field, const char* value) { return key(defs[std::size_t(field)], fields, {value}); };

    int16_t minus1 = -1, plus1 = 1;
    // 0xFFFF would be -1 if read as signed and so would come before 1; the U case fails if the
    // signs are mixed up.
    uint16_t big = 0xFFFF, small = 1;
    int32_t lneg = -70000, lpos = 5;
    // Plain < and > are both false for NaN, which would make it equal to every number and leave
    // the entries without a consistent order. The cases therefore fix a place for it, after the
    // numbers.
    float fneg = -0.5f, fpos = 0.25f, fnan = std::numeric_limits<float>::quiet_NaN();
    double dneg = -1e300, dpos = 2.5, dnan = std::numeric_limits<double>::quiet_NaN();
    // Three bytes without a terminator, as the field's length is fixed. 0x80 is greater than 0x7F
    // only when bytes are compared as unsigned.
    const char blobLow[3] = {0x7F, 0, 0}, blobHigh[3] = {char(0x80), 0, 0};

    // The expected value is the order of x against y. The free-space cases agree with reading the
    // bytes low byte first as signed numbers: sizes 00 80 and 00 0A give -32768 and 2560, so the
    // first comes first, and 01 00 and 00 01 give 1 and 256.
    struct Case {
        const char* what;
        Bytes x, y;
        int expected;
    } cases[] = {
        {"catalogue before index keys", Bytes{0, 'Z', 0}, k(0, "a"), -1},
        {"index 1 before index 2", k(0, "zzz"), k(1, "AAA"), -1},
        {"index keys before free-space entries", k(8, "x"), Bytes{0xFE, 0, 0, 0, 1}, -1},
        {"address entries before size entries", Bytes{0xFE, 0x7F, 0, 0, 0}, Bytes{0xFF, 0, 1}, -1},
        {"one-byte key before the keys of its index", Bytes{1}, k(0, ""), -1},
        {"one-byte keys of one index are equal", Bytes{3}, Bytes{3}, 0},
        {"catalogue names ignore case", Bytes{0, 'a', 'b', 0}, Bytes{0, 'A', 'B', 0}, 0},
        {"catalogue names fold to lower case", Bytes{0, '_', 0}, Bytes{0, 'A', 0}, -1},
        {"sizes in byte-reversed order: 0x0080 before 0x000A", Bytes{0xFF, 0x00, 0x80}, Bytes{0xFF, 0x00, 0x0A}, -1},
        {"sizes: 0x0100 before 0x0001", Bytes{0xFF, 0x01, 0x00}, Bytes{0xFF, 0x00, 0x01}, -1},
        {"addresses in byte-reversed order: 0x100 before 0x1", Bytes{0xFE, 0, 0, 1, 0}, Bytes{0xFE, 0, 0, 0, 1}, -1},
        {"S strings ignore case", k(0, "Smith"), k(0, "SMITH"), 0},
        {"S strings: prefix first", k(0, "Smit"), k(0, "smith"), -1},
        {"C strings keep case", k(1, "Smith"), k(1, "SMITH"), 1},
        {"other letters compare as S", k(8, "abc"), k(8, "ABC"), 0},
        {"I is signed", k(2, raw(minus1)), k(2, raw(plus1)), -1},
        {"U is unsigned", k(3, raw(big)), k(3, raw(small)), 1},
        {"L is signed", k(4, raw(lneg)), k(4, raw(lpos)), -1},
        {"F as floating point", k(5, raw(fneg)), k(5, raw(fpos)), -1},
        {"F: NaN after every number", k(5, raw(fnan)), k(5, raw(fpos)), 1},
        {"F: NaN equals NaN", k(5, raw(fnan)), k(5, raw(fnan)), 0},
        {"D as floating point", k(6, raw(dneg)), k(6, raw(dpos)), -1},
        {"D: NaN after every number", k(6, raw(dnan)), k(6, raw(dneg)), 1},
        {"B as unsigned bytes", k(7, blobHigh), k(7, blobLow), 1},
        {"keys of an unknown index compare as bytes", Bytes{200, 'b'}, Bytes{200, 'a', 'z'}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cmp(c.x, c.y, &order), c.expected);
        // Swapping the entries must exactly negate the result; an order that fails this could not
        // be searched reliably.
        EXPECT_EQ(cmp(c.y, c.x, &order), -c.expected);
    }
}

TEST(Keys, MultiFieldKeysCompareFieldByFieldAndAShortKeyComesFirst)
{
    FieldList fields = fieldList({"SURNAME", "NAME", "AGE,I"});
    // The index takes its fields in another order than the record does, so values below are given
    // as surname, age, name.
    KeyDefinition def = indexOn(fields, 1, {"SURNAME", "AGE,I", "NAME"});
    KeyOrder order;
    order.fields = &fields;
    order.byNumber[1] = &def;
    int16_t a30 = 30, a4 = 4;
    Bytes full = key(def, fields, {"Smith", raw(a30), "Ann"});
    // Later fields are chosen to contradict the deciding one. Against "Smyth", 4, "Aaa", both the
    // age 30 and "Ann" would order the full key last, yet the surname puts it first.
    struct Case {
        const char* what;
        Bytes other;
        int expected;  // order of `full` against it
    } cases[] = {
        {"first field decides", key(def, fields, {"Smyth", raw(a4), "Aaa"}), -1},
        {"second field decides", key(def, fields, {"SMITH", raw(a4), "Zed"}), 1},
        {"third field decides", key(def, fields, {"smith", raw(a30), "Bob"}), -1},
        {"equal over every field", key(def, fields, {"SMITH", raw(a30), "ANN"}), 0},
        {"a key ended after the first field orders first", key(def, fields, {"Smith"}), 1},
        {"a key ended after the second field orders first", key(def, fields, {"Smith", raw(a30)}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cmp(full, c.other, &order), c.expected);
        EXPECT_EQ(cmp(c.other, full, &order), -c.expected);
    }
}

TEST(Keys, BuiltKeysHoldTheIndexNumberAndEachPart)
{
    FieldList fields = fieldList({"SURNAME", "AGE,I", "PHOTO,B:2"});
    // The two bytes differ so that their order shows in the key: 0x0102 is expected as 02 01.
    int16_t age = 0x0102;
    const char photo[2] = {'p', 'q'};
    // In "SURNAME:2,3" two characters are skipped and up to three taken: "Abcdefgh" gives "cde",
    // "Abcd" only "cd", and "Ab" nothing but the terminator. An empty string still adds its
    // terminator, while a missing value adds no byte at all.
    struct Case {
        std::vector<std::string> specs;
        std::vector<const char*> values;
        Bytes expected;
    } cases[] = {
        {{"SURNAME"}, {"Abcdefgh"}, Bytes{7, 'A', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0}},
        {{"SURNAME:5"}, {"Abcdefgh"}, Bytes{7, 'A', 'b', 'c', 'd', 'e', 0}},
        {{"SURNAME:2,3"}, {"Abcdefgh"}, Bytes{7, 'c', 'd', 'e', 0}},
        {{"SURNAME:2,3"}, {"Abcd"}, Bytes{7, 'c', 'd', 0}},
        {{"SURNAME:2,3"}, {"Ab"}, Bytes{7, 0}},
        {{"SURNAME:5"}, {""}, Bytes{7, 0}},
        {{"AGE,I", "PHOTO,B:2"}, {raw(age), photo}, Bytes{7, 0x02, 0x01, 'p', 'q'}},
        {{"AGE,I", "SURNAME"}, {raw(age)}, Bytes{7, 0x02, 0x01}},
        {{"SURNAME", "AGE,I"}, {}, Bytes{7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specs[0] + " / " + std::to_string(c.values.size()) + " values");
        KeyDefinition def = indexOn(fields, 7, c.specs);
        EXPECT_EQ(key(def, fields, c.values), c.expected);
    }

    KeyDefinition def = indexOn(fields, 7, {"SURNAME"});
    const char* values[] = {"Abcdefgh", nullptr};
    // The key needs 10 bytes: the index number, eight letters and the terminator. With 9 the build
    // must fail rather than return a shortened key.
    uint8_t buf[9];
    EXPECT_EQ(buildKey(def, fields, values, false, buf, 9), -1) << "one byte short";
    uint8_t exact[10];
    EXPECT_EQ(buildKey(def, fields, values, false, exact, 10), 10);
}

TEST(Keys, KeySpecificationsResolveToFieldsAndParts)
{
    FieldList fields = fieldList({"SURNAME", "AGE,I", "PHOTO,B:4", "CODE,C"});
    // The type suffix belongs to the field's name, so "AGE" finds nothing, and "PHOTO,B:4" is the
    // whole field rather than a part of four bytes. A part of the number field "AGE,I" is refused
    // when adding but accepted when reading.
    struct Case {
        const char* spec;
        bool strict;
        int field;  // -1: names no field
        // Offset, then length; the default stands for the whole field, and "SURNAME:5" gives
        // offset 0 and length 5.
        KeyPart part;
    } cases[] = {
        {"SURNAME", true, 0, {}},
        {"surname", true, 0, {}},
        {"SURNAME:5", true, 0, {0, 5}},
        {"SURNAME:2,3", true, 0, {2, 3}},
        {"CODE,C:1", true, 3, {0, 1}},
        {"SURNAME:0", true, -1, {}},
        {"SURNAME:2,0", true, -1, {}},
        {"SURNAME:x", true, -1, {}},
        {"SURNAME:70000", true, -1, {}},
        {"SURNAME:", true, -1, {}},
        {"PHOTO,B:4", true, 2, {}},
        {"AGE,I:5", true, -1, {}},
        {"AGE,I:5", false, 1, {0, 5}},
        {"AGE", true, -1, {}},
        {"NOPE:3", true, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + (c.strict ? " (adding)" : " (reading)"));
        auto r = resolveKeySpec(c.spec, fields, c.strict);
        if (c.field < 0) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->field, c.field);
        EXPECT_EQ(r->part, c.part);
    }
}

TEST(Keys, IndexNamesAndSpecificationTexts)
{
    // Only a U or u directly after the comma makes an index unique; what follows it does not
    // count, so "A,Ux" is unique and "Idx,Xu" is not.
    struct {
        const char* name;
        bool unique;
    } names[] = {{"FamlyIdx,U", true}, {"FamlyIdx,u", true}, {"A,Ux", true},
                 {"UNIQUE", false},    {"Idx,Xu", false},    {"Idx,", false}};
    for (const auto& n : names)
        EXPECT_EQ(isUniqueIndexName(n.name), n.unique) << n.name;

    // An offset of 0 is left out of the text, giving the same short form that resolveKeySpec reads
    // back as {0, 5}.
    EXPECT_EQ(keySpecText("SURNAME", {0, 5}), "SURNAME:5");
    EXPECT_EQ(keySpecText("SURNAME", {2, 3}), "SURNAME:2,3");
    EXPECT_EQ(keySpecText("SURNAME", {}), "SURNAME");
}

TEST(Keys, CatalogueEntriesHoldNameAndSpecifications)
{
    auto physical = buildCatalogueEntry("Physical Index", {}, 512);
    ASSERT_TRUE(physical);
    const Bytes golden = {0x00, 'P', 'h', 'y', 's', 'i', 'c', 'a', 'l', ' ', 'I', 'n', 'd', 'e', 'x', 0x00};
    EXPECT_EQ(*physical, golden);

    auto entry = buildCatalogueEntry("IndiviNM", {"SURNAME", "NAME:5"}, 512);
    ASSERT_TRUE(entry);
    // The leading zero byte, then "IndiviNM", "SURNAME" and "NAME:5", each with its terminator: 25
    // bytes.
    EXPECT_EQ(entry->size(), 1u + 9 + 8 + 7);
    auto text = parseCatalogueEntry(entry->data(), entry->size());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->name, "IndiviNM");
    EXPECT_EQ(text->specs, (std::vector<std::string>{"SURNAME", "NAME:5"}));

    // The limit counts every byte, including the last terminator, so 24 is too small for this
    // entry.
    EXPECT_FALSE(buildCatalogueEntry("IndiviNM", {"SURNAME", "NAME:5"}, entry->size() - 1));
    const Bytes unterminated = {0x00, 'A', 'B'};
    EXPECT_FALSE(parseCatalogueEntry(unterminated.data(), unterminated.size()));
}

// Strings long enough that their equal stretches span several 8-byte words:
// every pair compares as the lower-cased (S) or unchanged (C) texts do, with
// the first difference or end anywhere within or at the edge of a word, and
// the following field still deciding when the strings are equal.
TEST(Keys, LongStringsCompareAsTheirTextsWhereverTheyDiffer)
{
    FieldList fields = fieldList({"TEXT", "CODE,C", "NEXT"});
    KeyDefinition byText = indexOn(fields, 1, {"TEXT", "NEXT"});
    KeyDefinition byCode = indexOn(fields, 2, {fields.names[1], "NEXT"});
    KeyOrder order;
    order.fields = &fields;
    order.byNumber[1] = &byText;
    order.byNumber[2] = &byCode;
    // Besides lengths around 8 and 16, the texts hold '@' and '[', the neighbours of A to Z that
    // folding must leave alone, and bytes from 0x80 up, which go wrong if compared as signed.
    const std::vector<std::string> texts = {
        "",
        "ABCDEFG",
        "abcdefgh",
        "ABCDEFGH",
        "abcdefghi",
        "abcdefgH0",
        "abcdefgh@",
        "abcdefgh[",
        "       7",
        "       8",
        "      17",
        "Worthington-Smythe",
        "worthington-smythe",
        "Worthington-Smyth",
        "Worthington-SmythX",
        "Worthington-Smythf",
        "abcdefghijklmnopq",
        "abcdefghijklmnoPQ",
        "abcdefghijklmnop",
        "abcdefghijklmnoq",
        "\x80\xff\x7f long bytes beyond ASCII",
        "\x80\xff\x7f long bytes beyond ascii",
    };
    // Folds only A to Z, independently of the locale, so bytes beyond ASCII stay as they are.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return s;
    };
    // Compares as unsigned bytes, a shorter text first.
    auto model = [](const std::string& a, const std::string& b) {
        // Only the common length is compared, which keeps memcmp inside both texts; its result is
        // then reduced to -1 or 1, as its size is unspecified.
        int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    };
    for (const std::string& s : texts) {
        for (const std::string& t : texts) {
            for (const char* next : {"a", "b"}) {
                SCOPED_TRACE("'" + s + "' against '" + t + "', second field " + next);
                int textOrder = model(lower(s), lower(t));
                // For "ABCDEFGH" against "abcdefgh" the folded texts are equal, so the second
                // field gives 0 for "a" and -1 for "b". By code the same pair is already decided,
                // since 'A' is less than 'a'.
                int withNext = textOrder != 0 ? textOrder : model("a", next);
                EXPECT_EQ(cmp(key(byText, fields, {s.c_str(), "a"}), key(byText, fields, {t.c_str(), next}),
                              &order),
                          withNext);
                int codeOrder = model(s, t);
                EXPECT_EQ(cmp(key(byCode, fields, {s.c_str(), "a"}), key(byCode, fields, {t.c_str(), next}),
                              &order),
                          codeOrder != 0 ? codeOrder : model("a", next));
            }
        }
    }
    // A key cut inside its string (no terminator) ends that string there:
    // cuts at and around a word edge order before the whole key.
    Bytes whole = key(byText, fields, {"abcdefghijklmnopq", "a"});
    // The index number takes the first byte, so cuts at 8 and 9 leave 7 and 8 letters, and cuts at
    // 16 and 17 leave 15 and 16 of the 17.
    for (std::size_t cut : {8u, 9u, 16u, 17u}) {
        SCOPED_TRACE(cut);
        Bytes part(whole.begin(), whole.begin() + long(cut));
        EXPECT_EQ(cmp(part, whole, &order), -1);
        EXPECT_EQ(cmp(whole, part, &order), 1);
    }
}
