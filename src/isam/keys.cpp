// Index definitions, key building and the order of index-file entries.
#include "keys.h"

#include "btree/coding.h"
#include "isam/freespace.h"

#include <cmath>
#include <cstring>

namespace kinfold::isam {

namespace {

// asciiLower as a table, for the compare routine's inner loop.
constexpr std::array<uint8_t, 256> kLower = [] {
    std::array<uint8_t, 256> t{};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // All 256 entries are filled, so any byte can index the table without a range check.
    for (int c = 0; c < 256; ++c)
        t[std::size_t(c)] = asciiLower(uint8_t(c));
    return t;
}();

// memcmp promises only the sign of its result, not its size; this brings it to the -1, 0 or 1 that
// the other comparisons return.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Raw byte order, shorter first: the fallback for keys that do not have the
// shape their first byte promises.
int compareRaw(const uint8_t* x, std::size_t xn, const uint8_t* y, std::size_t yn)
{
    std::size_t n = xn < yn ? xn : yn;
    // With one side empty there are no common bytes to look at, and the lengths alone decide
    // below.
    if (n > 0) {
        int c = std::memcmp(x, y, n);
        if (c != 0)
            return sign(c);
    }
    return xn < yn ? -1 : (xn > yn ? 1 : 0);
}

// Length of the zero-terminated string at p within n bytes, and the size of
// its part (terminator included, or n when the terminator is missing).
std::size_t partStringLength(const uint8_t* p, std::size_t n, std::size_t* size)
{
    const void* z = std::memchr(p, 0, n);
    // For the four bytes "AB", zero, "C" the length is 2 and the size 3; without any zero byte
    // both are n.
    std::size_t len = z ? std::size_t(static_cast<const uint8_t*>(z) - p) : n;
    *size = z ? len + 1 : n;
    return len;
}

// Bytes compare as unsigned values, so those from 0x80 up come after ASCII. With fold set, both
// sides are lowered first and "Name" equals "NAME".
int compareStrings(const uint8_t* x, std::size_t xl, const uint8_t* y, std::size_t yl, bool fold)
{
    std::size_t n = xl < yl ? xl : yl;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t a = fold ? asciiLower(x[i]) : x[i];
        uint8_t b = fold ? asciiLower(y[i]) : y[i];
        if (a != b)
            return a < b ? -1 : 1;
    }
    // The shorter string meets its zero byte first, and zero is the smallest.
    return xl < yl ? -1 : (xl > yl ? 1 : 0);
}

// Floating-point order made total: NaN after every number, NaNs equal.
template <typename T>
int compareFloat(T a, T b)
{
    // With plain < and > a NaN would seem equal to every number, which would leave the tree
    // without a consistent order.
    bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn)
        return an == bn ? 0 : (an ? 1 : -1);
    // Zero and minus zero compare equal here, although their stored bytes differ.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The caller must have checked that n bytes remain on both sides. Numbers are decoded before
// comparing because their bytes are stored low end first: as Int16, 1 is 01 00 and 256 is 00 01,
// so a byte comparison would put 256 first.
int compareFixed(FieldType type, const uint8_t* x, const uint8_t* y, std::size_t n)
{
    switch (type) {
    case FieldType::Int16: {
        int a = getI16le(x), b = getI16le(y);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case FieldType::UInt16: {
        unsigned a = getU16le(x), b = getU16le(y);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case FieldType::Int32: {
        int32_t a = getI32le(x), b = getI32le(y);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case FieldType::Float: {
        float a, b;
        uint32_t ua = getU32le(x), ub = getU32le(y);
        // The bits are copied, not converted: the integer only serves to put the stored
        // little-endian bytes into the machine's own order.
        std::memcpy(&a, &ua, 4);
        std::memcpy(&b, &ub, 4);
        return compareFloat(a, b);
    }
    case FieldType::Double: {
        double a, b;
        uint64_t ua = uint64_t(getU32le(x)) | (uint64_t(getU32le(x + 4)) << 32);
        uint64_t ub = uint64_t(getU32le(y)) | (uint64_t(getU32le(y + 4)) << 32);
        std::memcpy(&a, &ua, 8);
        std::memcpy(&b, &ub, 8);
        return compareFloat(a, b);
    }
    default:
        return n ? sign(std::memcmp(x, y, n)) : 0;
    }
}

// Steps through both keys in the order of the definition's fields, with i and j as separate
// positions because strings may take different room. The definition's parts are not needed:
// buildKey has already cut the strings, and each one ends at its own zero byte.
int compareIndexKeys(const uint8_t* x, std::size_t xn, const uint8_t* y, std::size_t yn,
                     const KeyDefinition& def, const FieldList& fields)
{
    // Both keys have their first byte, and it is equal.
    std::size_t i = 1, j = 1;
    for (std::size_t k = 0; k < def.fields.size(); ++k) {
        std::size_t xr = xn - i, yr = yn - j;
        // A key that stops after fewer fields comes before every longer key that agrees with it so
        // far. buildKey makes such keys when a value is null, so a search with only the leading
        // fields lands ahead of the entries that start with them.
        if (xr == 0)
            return yr > 0 ? -1 : 0;
        if (yr == 0)
            return 1;
        int field = def.fields[k];
        FieldType type = fields.types[std::size_t(field)];
        if (isStringType(type)) {
            // One pass over both strings: the first difference decides; a
            // string ends at its zero byte or at the end of its key.
            const uint8_t* fold = type != FieldType::CString ? kLower.data() : nullptr;
            const uint8_t* a = x + i;
            const uint8_t* b = y + j;
            std::size_t n = 0;
            std::size_t both = xr < yr ? xr : yr;
            // Eight bytes at a time while both strings agree and neither
            // ends; the bytewise loop below then decides from the first
            // word that differs or holds a zero byte.
            constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
            while (n + 8 <= both) {
                uint64_t wa, wb;
                std::memcpy(&wa, a + n, 8);
                std::memcpy(&wb, b + n, 8);
                // The second test is nonzero exactly when wa holds a zero byte: 00 minus 01
                // borrows and sets the high bit, while ~wa masks out bytes whose high bit was
                // already set. Testing wa alone is enough, as the words are equal by then.
                // Stepping over a shared zero would compare bytes of the next field as if they
                // belonged to this string.
                if (wa != wb || ((wa - kOnes) & ~wa & kHighs) != 0)
                    break;
                n += 8;
            }
            for (;; ++n) {
                uint8_t ca, cb;
                if (n < both) {
                    ca = a[n];
                    cb = b[n];
                    // Equal bytes need no folding. A shared zero ends both strings, and the
                    // comparison moves on to the next field.
                    if (ca == cb) {
                        if (ca == 0)
                            break;
                        continue;
                    }
                } else {
                    // Past the end of a key its string reads as if a zero followed, so a string
                    // cut off by the key's end orders like a terminated one.
                    ca = n < xr ? a[n] : 0;
                    cb = n < yr ? b[n] : 0;
                }
                // Folding happens only where the bytes differ. "Smith" and "SMITH" leave the
                // eight-byte loop at once and are then found equal here letter by letter, unless
                // the field is a CString, for which case counts.
                if (fold) {
                    ca = fold[ca];
                    cb = fold[cb];
                }
                if (ca != cb)
                    return ca < cb ? -1 : 1;
                if (ca == 0)
                    break;
            }
            // Skips the string and its zero byte, or just what is left of the key when no zero was
            // there.
            i += n < xr ? n + 1 : xr;
            j += n < yr ? n + 1 : yr;
        } else {
            std::size_t n = std::size_t(fixedFieldSize(fields, field));
            // Too few bytes remain for the field in at least one key, so the value cannot be
            // decoded and the remaining bytes decide.
            if (xr < n || yr < n)
                return compareRaw(x + i, xr, y + j, yr);
            int c = compareFixed(type, x + i, y + j, n);
            if (c != 0)
                return c;
            i += n;
            j += n;
        }
    }
    // Every key field is equal.  Well-formed keys are used up here; bytes
    // beyond the key fields (a damaged entry) order by length, so that keys
    // compare equal only when they are equally long.
    std::size_t xr = xn - i, yr = yn - j;
    return xr < yr ? -1 : (xr > yr ? 1 : 0);
}

}  // namespace

bool isStringType(FieldType type)
{
    return type == FieldType::String || type == FieldType::CString;
}

// Gives the bytes a field takes in a key, or 0 for the string types, whose length varies. buildKey
// writes by this size and compareIndexKeys steps by it, so a change here would misread keys
// already stored.
int fixedFieldSize(const FieldList& fields, int field)
{
    switch (fields.types[std::size_t(field)]) {
    case FieldType::Int16:
    case FieldType::UInt16:
        return 2;
    case FieldType::Int32:
    case FieldType::Float:
        return 4;
    case FieldType::Double:
        return 8;
    case FieldType::Binary: {
        // A Binary field takes one byte when the list has no lengths or names a length of 0, so it
        // never takes up no room.
        uint16_t n = fields.binaryLengths.empty() ? 1 : fields.binaryLengths[std::size_t(field)];
        return n ? n : 1;
    }
    default:
        return 0;
    }
}

// Scans in field order ignoring case, so the first of several equal names wins.
int findField(const FieldList& fields, std::string_view name)
{
    for (int f = 0; f < fields.fieldCount(); ++f)
        if (equalNoCase(fields.names[std::size_t(f)], name))
            return f;
    return -1;
}

bool isUniqueIndexName(std::string_view name)
{
    // The mark may stand anywhere in the name, as in "NAME,U" or "A,u,B". Writing i + 1 < size
    // keeps an empty name from wrapping the unsigned bound.
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == ',' && (name[i + 1] == 'U' || name[i + 1] == 'u'))
            return true;
    return false;
}

namespace {

// A decimal number of at most 16 bits, nothing else.
std::optional<uint16_t> parseDecimal16(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
        // Checking after each digit keeps v small enough that the next step cannot overflow 32
        // bits. 65535 passes, 65536 is refused, and leading zeros do no harm.
        if (v > 0xFFFF)
            return std::nullopt;
    }
    return uint16_t(v);
}

}  // namespace

// Accepts a field name alone, "NAME:5" for the first five bytes, or "NAME:2,5" for five bytes from
// offset 2. A result whose part has length 0 means the whole field.
std::optional<ResolvedSpec> resolveKeySpec(std::string_view spec, const FieldList& fields,
                                           bool strictSuffix)
{
    // The whole text first: a field may carry a colon in its own definition
    // ("PHOTO,B:16").
    if (int f = findField(fields, spec); f >= 0)
        return ResolvedSpec{f, {}};
    // The last colon is taken so that a name with a colon of its own can still carry a suffix:
    // "PHOTO,B:16:4,8" splits into "PHOTO,B:16" and "4,8".
    std::size_t colon = spec.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view suffix = spec.substr(colon + 1);
    KeyPart part;
    if (std::size_t comma = suffix.find(','); comma != std::string_view::npos) {
        auto o = parseDecimal16(suffix.substr(0, comma));
        auto n = parseDecimal16(suffix.substr(comma + 1));
        if (!o || !n)
            return std::nullopt;
        part = {*o, *n};
    } else {
        auto n = parseDecimal16(suffix);
        if (!n)
            return std::nullopt;
        part = {0, *n};
    }
    // A length of 0 keeps the suffix as part of the name, which names no field.
    if (part.length == 0)
        return std::nullopt;
    int f = findField(fields, spec.substr(0, colon));
    if (f < 0)
        return std::nullopt;
    // Only strict callers have a suffix on a non-string field refused. Otherwise it resolves, and
    // buildKey still stores the full value, since it applies parts to strings only.
    if (strictSuffix && !isStringType(fields.types[std::size_t(f)]))
        return std::nullopt;
    return ResolvedSpec{f, part};
}

// Writes the form resolveKeySpec reads: offset 2 and length 5 give "NAME:2,5", offset 0 is left
// out, and with length 0 the name stands alone.
std::string keySpecText(std::string_view fieldName, KeyPart part)
{
    std::string s(fieldName);
    if (part.length > 0) {
        s += ':';
        if (part.offset > 0)
            s += std::to_string(part.offset) + ",";
        s += std::to_string(part.length);
    }
    return s;
}

// Lays out the tag byte, then the name and each specification with a zero after it. "NAME" with
// "A" and "B:5" takes 1 + 5 + 2 + 4 = 12 bytes. No text may hold a zero byte itself, because
// parseCatalogueEntry splits there.
std::optional<std::vector<uint8_t>> buildCatalogueEntry(std::string_view name,
                                                        const std::vector<std::string>& specs,
                                                        std::size_t capacity)
{
    std::vector<uint8_t> key;
    key.push_back(kCatalogueByte);
    key.insert(key.end(), name.begin(), name.end());
    key.push_back(0);
    for (const std::string& s : specs) {
        key.insert(key.end(), s.begin(), s.end());
        key.push_back(0);
    }
    if (key.size() > capacity)
        return std::nullopt;
    return key;
}

std::optional<CatalogueText> parseCatalogueEntry(const uint8_t* key, std::size_t length)
{
    // The shortest entry accepted is the tag and one zero, which reads as an empty name without
    // specifications.
    if (length < 2 || key[0] != kCatalogueByte)
        return std::nullopt;
    const uint8_t* p = key + 1;
    const uint8_t* end = key + length;
    const void* z = std::memchr(p, 0, std::size_t(end - p));
    if (!z)
        return std::nullopt;
    CatalogueText t;
    t.name.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(z) - p);
    p = static_cast<const uint8_t*>(z) + 1;
    // One specification per zero byte; bytes after the last zero belong to none.
    while (p < end) {
        z = std::memchr(p, 0, std::size_t(end - p));
        if (!z)
            break;
        t.specs.emplace_back(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(z) - p);
        p = static_cast<const uint8_t*>(z) + 1;
    }
    return t;
}

std::optional<KeyDefinition> defineIndex(int number, const CatalogueText& text,
                                         const FieldList& fields)
{
    KeyDefinition def;
    def.number = number;
    def.name = text.name;
    def.unique = isUniqueIndexName(text.name);
    // Index 0 covers every field in record order and ignores any specifications in the text.
    if (number == 0) {
        for (int f = 0; f < fields.fieldCount(); ++f)
            def.fields.push_back(f);
        return def;
    }
    def.specs = text.specs;
    bool anyPart = false;
    std::vector<KeyPart> parts;
    for (const std::string& s : text.specs) {
        auto r = resolveKeySpec(s, fields, false);
        // One specification that names no field rejects the whole definition, so no index is
        // defined with a key field missing.
        if (!r)
            return std::nullopt;
        def.fields.push_back(r->field);
        parts.push_back(r->part);
        anyPart = anyPart || r->part.length > 0;
    }
    // Parts are kept only if at least one field is cut. They then run parallel to def.fields, with
    // length 0 for whole fields, which lets buildKey use one position for both.
    if (anyPart)
        def.parts = std::move(parts);
    return def;
}

// Returns the key's length including its first byte, or -1 when it does not fit, in which case buf
// may be partly written. With byFieldNumber, values is a whole record indexed by field; otherwise
// it holds one value per key field, in key order.
int buildKey(const KeyDefinition& def, const FieldList& fields, const char* const* values,
             bool byFieldNumber, uint8_t* buf, std::size_t capacity)
{
    if (capacity < 1)
        return -1;
    std::size_t n = 0;
    buf[n++] = uint8_t(def.number & 0xFF);
    for (std::size_t k = 0; k < def.fields.size(); ++k) {
        int field = def.fields[k];
        const char* v = values[byFieldNumber ? std::size_t(field) : k];
        // A null value ends the key, even if later fields have values, because a gap could not be
        // told apart from the field that follows.
        if (!v)
            break;
        if (isStringType(fields.types[std::size_t(field)])) {
            std::size_t len = std::strlen(v);
            const char* from = v;
            if (!def.parts.empty() && def.parts[k].length > 0) {
                KeyPart p = def.parts[k];
                // For "Johnson" with offset 2 and length 3, len goes from 7 to 5 and then 3, and
                // "hns" is stored. An offset at or past the end stores an empty string, which
                // still gets its zero byte.
                if (p.offset >= len) {
                    len = 0;
                } else {
                    from = v + p.offset;
                    len -= p.offset;
                    if (len > p.length)
                        len = p.length;
                }
            }
            if (n + len + 1 > capacity)
                return -1;
            std::memcpy(buf + n, from, len);
            n += len;
            buf[n++] = 0;
        } else {
            std::size_t size = std::size_t(fixedFieldSize(fields, field));
            if (n + size > capacity)
                return -1;
            // The value must point to at least size bytes in the little-endian form that
            // compareFixed decodes; no terminator is looked for or added.
            std::memcpy(buf + n, v, size);
            n += size;
        }
    }
    return int(n);
}

// The first byte decides before anything else and also picks the rule for the rest. An empty key
// comes before all others, and a key of one byte before every longer key with the same first byte,
// so it can mark the start of that group.
int compareEntries(const uint8_t* x, uint16_t xLength, const uint8_t* y, uint16_t yLength,
                   const KeyOrder* order)
{
    if (xLength == 0 || yLength == 0)
        return xLength == yLength ? 0 : (xLength == 0 ? -1 : 1);
    if (x[0] != y[0])
        return x[0] < y[0] ? -1 : 1;
    if (xLength == 1)
        return yLength == 1 ? 0 : -1;
    if (yLength == 1)
        return 1;
    switch (x[0]) {
    case kCatalogueByte: {
        std::size_t xs, ys;
        std::size_t xl = partStringLength(x + 1, xLength - 1u, &xs);
        std::size_t yl = partStringLength(y + 1, yLength - 1u, &ys);
        // Only the names count, without regard to case: two catalogue entries for one name compare
        // equal even when their specifications differ.
        return compareStrings(x + 1, xl, y + 1, yl, true);
    }
    case kAddressEntryTag:
    case kSizeEntryTag: {
        std::span<const uint8_t> xs(x, xLength), ys(y, yLength);
        if (int c = compareFreeSpaceKeys(xs, ys))
            return c;
        // Equal numbers: only keys of one length may compare equal.
        return compareRaw(x, xLength, y, yLength);
    }
    default: {
        const KeyDefinition* def = order ? order->byNumber[x[0]] : nullptr;
        // Without a definition the bytes after the number are compared raw. That can differ from
        // the field order, for numbers and for letter case, so an index's entries need the same
        // definition at hand whenever they are searched or inserted.
        if (!def || !order->fields)
            return compareRaw(x + 1, xLength - 1u, y + 1, yLength - 1u);
        return compareIndexKeys(x, xLength, y, yLength, *def, *order->fields);
    }
    }
}

}  // namespace kinfold::isam
