// Little-endian encoding helpers for every on-disk format of the program.
// Formats are written and read byte by byte through these, never by copying
// a struct, so layout and host byte order never leak into a file.
#pragma once

#include <cstdint>
#include <cstring>

namespace kinfold {

inline void putU16le(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void putU32le(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void putI16le(uint8_t* p, int16_t v) { putU16le(p, uint16_t(v)); }
inline void putI32le(uint8_t* p, int32_t v) { putU32le(p, uint32_t(v)); }

inline uint16_t getU16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t getU32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline int16_t getI16le(const uint8_t* p) { return int16_t(getU16le(p)); }
inline int32_t getI32le(const uint8_t* p) { return int32_t(getU32le(p)); }

// Big-endian (most significant byte first), used by the free-space map keys.
inline void putU16be(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void putU32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint16_t getU16be(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

inline uint32_t getU32be(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace kinfold
