// A file system for tests that passes everything to the real one and counts
// the bytes read from index files: a test sees whether an open read them.
#pragma once

#include "btree/fileio.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace kinfold::test {

// A file system that passes everything to the real one and counts the bytes
// read from index files.
class CountingFileSystem : public io::FileSystem {
public:
    int open(const std::string& path, io::OpenMode mode) override
    {
        int h = real().open(path, mode);
        std::string tail = path.size() > 4 ? path.substr(path.size() - 4) : path;
        std::transform(tail.begin(), tail.end(), tail.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (h >= 0 && tail == ".idx")
            m_index.push_back(h);
        return h;
    }
    bool close(int handle) override
    {
        std::erase(m_index, handle);
        return real().close(handle);
    }
    int64_t readAt(int h, uint64_t offset, void* buf, size_t n) override
    {
        int64_t got = real().readAt(h, offset, buf, n);
        if (got > 0 && std::find(m_index.begin(), m_index.end(), h) != m_index.end())
            indexBytesRead += got;
        return got;
    }
    int64_t writeAt(int h, uint64_t offset, const void* buf, size_t n) override
    {
        return real().writeAt(h, offset, buf, n);
    }
    bool sync(int h) override { return real().sync(h); }
    int64_t size(int h) override { return real().size(h); }
    bool truncate(int h, uint64_t length) override { return real().truncate(h, length); }
    bool remove(const std::string& path) override { return real().remove(path); }
    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        return real().renameNoReplace(from, to);
    }
    bool exists(const std::string& path) override { return real().exists(path); }
    bool syncDirectory(const std::string& dir) override { return real().syncDirectory(dir); }

    int64_t indexBytesRead = 0;

private:
    static io::FileSystem& real() { return io::realFileSystem(); }
    std::vector<int> m_index;
};

}  // namespace kinfold::test
