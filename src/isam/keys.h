// Index definitions, keys and the order of the entries of an index file.
//
// One B+tree holds everything of a database's index file; the first byte of
// a key says what the entry is:
//
//   FIRST BYTE   ENTRY                     REST OF THE KEY
//   0x00         catalogue entry           index name, 0, each key field
//                                          specification followed by 0
//   0x01-0xFD    key of index number n     the key parts, in key order
//   0xFE         free-space address entry  block address, 4 bytes, MSB first
//   0xFF         free-space size entry     block size, 2 bytes, MSB first
//
// compareEntries is the order of that tree.  It orders by first byte, then
// catalogue names without regard to ASCII case, free-space entries by their
// bytes read back as little-endian signed numbers (so in byte-reversed
// order: this order is part of the file format), and index keys part by part
// with the rule of each key field's type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "btree/ascii.h"
#include "isam/datafile.h"

namespace kinfold::isam {

inline constexpr uint8_t kCatalogueByte = 0x00;
// Index numbers of added indexes run from 1 to this; 0 is the "Physical Index".
inline constexpr int kMaxIndexNumber = 253;

// The part of a string field a key takes: `length` characters from `offset`.
// length 0 means the whole value.
struct KeyPart {
    uint16_t offset = 0;
    uint16_t length = 0;
    bool operator==(const KeyPart&) const = default;
};

bool isStringType(FieldType type);
// Bytes of a fixed-size field in a record and in a key (0 for strings).
int fixedFieldSize(const FieldList& fields, int field);
// Field number of `name` (a whole definition) without regard to ASCII case,
// or -1.
int findField(const FieldList& fields, std::string_view name);

// An index definition resolved against a field list.
struct KeyDefinition {
    int number = 0;                  // 0 for the "Physical Index"
    std::string name;                // as defined, suffix ",U" included
    bool unique = false;
    std::vector<std::string> specs;  // key field specifications as stored
    std::vector<int> fields;         // K field numbers in key order
    std::vector<KeyPart> parts;      // K parts, or empty when none has a suffix
};

// True when the index name asks for unique keys (a comma followed by U or u).
bool isUniqueIndexName(std::string_view name);

// Resolves a key field specification: "NAME" (the whole text names a field),
// "NAME:n" or "NAME:o,n" (n at least 1) on a string field.  With
// `strictSuffix` (adding an index) a suffix on a field that is not a string
// field is refused; otherwise (reading a catalogue) it is kept and ignored
// when keys are built.  nullopt when the specification names no field.
struct ResolvedSpec {
    int field;
    KeyPart part;
};
[[nodiscard]] std::optional<ResolvedSpec> resolveKeySpec(std::string_view spec, const FieldList& fields,
                                                         bool strictSuffix);

// The text isamkeydefs gives for a key field: its field name, and for a part
// ":n" or ":o,n".
std::string keySpecText(std::string_view fieldName, KeyPart part);

// The catalogue entry of an index, or nullopt when it exceeds `capacity`.
[[nodiscard]] std::optional<std::vector<uint8_t>>
buildCatalogueEntry(std::string_view name, const std::vector<std::string>& specs, std::size_t capacity);

// Name and specifications of a catalogue entry (first byte 0x00 included);
// nullopt when the entry has no terminated name.
struct CatalogueText {
    std::string name;
    std::vector<std::string> specs;
};
[[nodiscard]] std::optional<CatalogueText> parseCatalogueEntry(const uint8_t* key, std::size_t length);

// Resolves a catalogue entry into a definition; nullopt when a specification
// names no field.  Number 0 gets every field in field order.
[[nodiscard]] std::optional<KeyDefinition> defineIndex(int number, const CatalogueText& text,
                                                       const FieldList& fields);

// Builds the key of `def` into buf (capacity bytes) from values given in key
// order (byFieldNumber false) or by field number (true).  A null value ends
// the key.  Returns the key length, or -1 when it does not fit.
[[nodiscard]] int buildKey(const KeyDefinition& def, const FieldList& fields, const char* const* values,
                           bool byFieldNumber, uint8_t* buf, std::size_t capacity);

// What the compare routine needs of the current database: the definition of
// each index number that exists, and the field layout.
struct KeyOrder {
    const FieldList* fields = nullptr;
    std::array<const KeyDefinition*, 256> byNumber{};
};

// The order of the entries of an index file: -1, 0 or 1.  Keys of an index
// number that `order` does not know (or with no order at all) compare as raw
// bytes, so the order stays total even on a damaged file.
int compareEntries(const uint8_t* x, uint16_t xLength, const uint8_t* y, uint16_t yLength,
                   const KeyOrder* order);

}  // namespace kinfold::isam
