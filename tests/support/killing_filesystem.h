// A file system for crash tests that passes everything to the real one and
// kills the process at a chosen write to an index file or at a chosen rename.
#pragma once

#include "forwarding_filesystem.h"

#include <signal.h>

#include <algorithm>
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
class KillingFileSystem : public ForwardingFileSystem {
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
        bool newFile = endsWithNoCase(path, ".idx.new");
        if (h >= 0 && (newFile || (!m_onlyNewFiles && endsWithNoCase(path, ".idx"))))
            m_indexHandles.push_back(h);
        return h;
    }
    bool close(int handle) override
    {
        std::erase(m_indexHandles, handle);
        return real().close(handle);
    }
    int64_t writeAt(int h, uint64_t offset, const void* buf, size_t n) override
    {
        if (std::find(m_indexHandles.begin(), m_indexHandles.end(), h) != m_indexHandles.end() &&
            ++m_writes == m_killAt)
            ::raise(SIGKILL);
        return real().writeAt(h, offset, buf, n);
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

    int writes() const { return m_writes; }
    int renames() const { return m_renames; }

private:
    int m_killAt;
    bool m_onlyNewFiles;
    int m_killAtRename;
    bool m_afterRename;
    int m_writes = 0;
    int m_renames = 0;
    std::vector<int> m_indexHandles;
};

}  // namespace kinfold::test
