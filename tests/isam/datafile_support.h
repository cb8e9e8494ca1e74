// Small fixtures for data-file tests: temporary files, hex bytes, blocks.
#pragma once

#include "isam/datafile.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kinfold::test {

using Bytes = std::vector<uint8_t>;

// "0a 00 41" -> {0x0a, 0x00, 0x41}; spaces are ignored.
inline Bytes hex(std::string_view text)
{
    Bytes out;
    int nibble = -1;
    for (char c : text) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (v < 0)
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(uint8_t(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A block: its length word, then `payload`.
inline Bytes block(int16_t word, const Bytes& payload)
{
    return Bytes{uint8_t(uint16_t(word)), uint8_t(uint16_t(word) >> 8)} + payload;
}
inline Bytes liveBlock(const Bytes& payload) { return block(int16_t(payload.size()), payload); }
// A free block of `size` bytes, its payload filled with 0xEE.
inline Bytes freeBlock(uint16_t size) { return block(int16_t(-int(size)), Bytes(size, 0xEE)); }

inline Bytes headerOf(std::vector<std::string_view> definitions)
{
    auto h = isam::encodeHeader(definitions);
    EXPECT_TRUE(h.has_value());
    return h.value_or(Bytes{});
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes `bytes` to `path` and opens it as a data file.
inline isam::DataFile openBytes(const std::string& path, const Bytes& bytes)
{
    writeFile(path, bytes);
    auto f = isam::openDataFile(path);
    EXPECT_TRUE(f.has_value()) << "isamerrno " << isam::isamerrno;
    return f ? std::move(*f) : isam::DataFile{};
}

// Closes the data file when the test ends.
struct Closer {
    isam::DataFile& file;
    ~Closer()
    {
        if (file.handle >= 0)
            (void)isam::closeDataFile(file);
    }
};

}  // namespace kinfold::test
