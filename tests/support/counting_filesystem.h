// A file system for tests that passes everything to the real one and counts
// the bytes read from index files: a test sees whether an open read them.
#pragma once

#include "forwarding_filesystem.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kinfold::test {

// A file system that passes everything to the real one and counts the bytes
// read from index files.
class CountingFileSystem : public ForwardingFileSystem {
public:
    int open(const std::string& path, io::OpenMode mode) override
    {
        int h = real().open(path, mode);
        if (h >= 0 && endsWithNoCase(path, ".idx"))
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

    int64_t indexBytesRead = 0;

private:
    std::vector<int> m_index;
};

}  // namespace kinfold::test
