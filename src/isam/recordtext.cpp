// Text form of records and field lists.
#include "recordtext.h"

#include "btree/coding.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace kinfold::isam {

// Renders stored field values as text that fits one tab-separated line. recordText walks the field
// list and hands each value to appendFieldText, which picks the rendering by field type: strings
// pass through appendEscaped, numbers through appendNumber. Because a tab inside a value is
// escaped here, a raw tab in the output is always a column separator; fieldsLine escapes the names
// for the same reason.
void appendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
}

namespace {

template <class T>
void appendNumber(std::string& out, T value)
{
    // to_chars gives the shortest digits that read back as the same value, whatever the locale,
    // and 64 characters hold any type passed here.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace

void appendFieldText(std::string& out, FieldType type, uint16_t binaryLength, const char* value)
{
    if (!value) {
        out += kAbsentText;
        return;
    }
    auto bytes = reinterpret_cast<const uint8_t*>(value);
    switch (type) {
    case FieldType::String:
    case FieldType::CString: appendEscaped(out, value); break;
    case FieldType::Int16: appendNumber(out, getI16le(bytes)); break;
    case FieldType::UInt16: appendNumber(out, getU16le(bytes)); break;
    case FieldType::Int32: appendNumber(out, getI32le(bytes)); break;
    // Kept as float, not widened: 0.1f prints as 0.1, where a double would show the extra digits.
    case FieldType::Float: appendNumber(out, std::bit_cast<float>(getU32le(bytes))); break;
    case FieldType::Double:
        // The low half comes first; the high half is widened before the shift, since shifting 32
        // bits by 32 is undefined.
        appendNumber(out, std::bit_cast<double>(uint64_t(getU32le(bytes)) | (uint64_t(getU32le(bytes + 4)) << 32)));
        break;
    case FieldType::Binary:
        for (uint16_t i = 0; i < binaryLength; ++i) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += kHex[bytes[i] >> 4];
            out += kHex[bytes[i] & 15];
        }
        break;
    }
}

std::string recordText(const FieldList& fields, std::span<char* const> pointers)
{
    std::string out;
    for (int i = 0; i < fields.fieldCount(); ++i) {
        if (i > 0)
            out += '\t';
        // A pointer list shorter than the field list yields absent fields, so the column count
        // stays the same.
        const char* value = size_t(i) < pointers.size() ? pointers[size_t(i)] : nullptr;
        appendFieldText(out, fields.types[size_t(i)], fields.binaryLengths[size_t(i)], value);
    }
    return out;
}

std::string fieldsLine(const FieldList& fields)
{
    std::string out = "fields";
    for (int i = 0; i < fields.fieldCount(); ++i) {
        out += '\t';
        appendEscaped(out, fields.names[size_t(i)]);
    }
    return out;
}

}  // namespace kinfold::isam
