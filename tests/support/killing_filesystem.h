// A file system for crash tests that passes everything to the real one and
// kills the process at a chosen write to an index file or at a chosen rename.
#pragma once

#include "btree/fileio.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kinfold::test {

// A file system that passes everything to the real one and kills the
// process at its `killAt`-th write to an index file (or to the new index
// file a bulk build writes beside it): a re-index stopped in the middle of
// building its indexes, at a chosen place.  With `onlyNewFiles` only the
// writes to the new files count, and `killAtRename` kills the process at
// that rename of a new file over the index file, before (`afterRename`
// false) or after it.  killAt 0 never kills; writes() and renames() then
// count what a whole run does.
class KillingFileSystem : public io::FileSystem {
public:
    explicit KillingFileSystem(int killAt, bool onlyNewFiles = false, int killAtRename = 0,
                               bool afterRename = false)
        : m_killAt(killAt),
          m_onlyNewFiles(onlyNewFiles),
          m_killAtRename(killAtRename),
          m_afterRename(afterRename)
    {}
    int open(const std::string& path, io::OpenMode mode) override
    {
        int h = real().open(path, mode);
        bool newFile = equalNoCaseTail(path, ".idx.new");
        if (h >= 0 && (newFile || (!m_onlyNewFiles && equalNoCaseTail(path, ".idx"))))
            m_indexHandles.push_back(h);
        return h;
    }
    bool close(int handle) override
    {
        std::erase(m_indexHandles, handle);
        return real().close(handle);
    }
    int64_t readAt(int h, uint64_t offset, void* buf, size_t n) override
    {
        return real().readAt(h, offset, buf, n);
    }
    int64_t writeAt(int h, uint64_t offset, const void* buf, size_t n) override
    {
        if (std::find(m_indexHandles.begin(), m_indexHandles.end(), h) != m_indexHandles.end() &&
            ++m_writes == m_killAt)
            ::raise(SIGKILL);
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
        bool kill = ++m_renames == m_killAtRename;
        if (kill && !m_afterRename)
            ::raise(SIGKILL);
        bool done = real().renameReplace(from, to);
        if (kill)
            ::raise(SIGKILL);
        return done;
    }
    bool exists(const std::string& path) override { return real().exists(path); }
    bool syncDirectory(const std::string& dir) override { return real().syncDirectory(dir); }

    int writes() const { return m_writes; }
    int renames() const { return m_renames; }

private:
    static io::FileSystem& real() { return io::realFileSystem(); }
    static bool equalNoCaseTail(const std::string& s, const char* tail)
    {
        size_t n = std::strlen(tail);
        if (s.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
                return false;
        return true;
    }
    int m_killAt;
    bool m_onlyNewFiles;
    int m_killAtRename;
    bool m_afterRename;
    int m_writes = 0;
    int m_renames = 0;
    std::vector<int> m_indexHandles;
};

}  // namespace kinfold::test
