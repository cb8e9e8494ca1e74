// The base of the test file systems: every call passes to the real file
// system, so a test's file system overrides only the calls it watches or
// changes.  writePiecesAt keeps the default, which writes piece by piece
// through writeAt, so an override of writeAt sees every write.
#pragma once

#include "btree/fileio.h"

#include <cctype>
#include <cstring>
#include <string>

namespace kinfold::test {

class ForwardingFileSystem : public io::FileSystem {
public:
    int open(const std::string& path, io::OpenMode mode) override { return real().open(path, mode); }
    bool close(int h) override { return real().close(h); }
    int64_t readAt(int h, uint64_t offset, void* buf, size_t n) override
    {
        return real().readAt(h, offset, buf, n);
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
    bool renameReplace(const std::string& from, const std::string& to) override
    {
        return real().renameReplace(from, to);
    }
    bool exists(const std::string& path) override { return real().exists(path); }
    bool syncDirectory(const std::string& dir) override { return real().syncDirectory(dir); }

protected:
    static io::FileSystem& real() { return io::realFileSystem(); }
    // Whether `path` ends in `tail` (lower case) without regard to ASCII case.
    static bool endsWithNoCase(const std::string& path, const char* tail)
    {
        size_t n = std::strlen(tail);
        if (path.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != tail[i])
                return false;
        return true;
    }
};

}  // namespace kinfold::test
