// The real POSIX file system and the fault-injecting one used by tests.
#include "fileio.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

namespace kinfold::io {

// Pieces land back to back because each one starts at `offset` plus the bytes written so far.
int64_t FileSystem::writePiecesAt(int handle, uint64_t offset, const Piece* pieces, size_t count)
{
    uint64_t done = 0;
    for (size_t i = 0; i < count; ++i) {
        int64_t r = writeAt(handle, offset + done, pieces[i].data, pieces[i].size);
        if (r > 0)
            done += uint64_t(r);
        // Going on after a short piece would leave a gap in the file. With pieces of 10, 20 and 5
        // bytes and only 12 of the second written, the loop stops and returns 22.
        if (r != int64_t(pieces[i].size))
            break;
    }
    // An empty list is not a failure and gives 0.
    return done == 0 && count > 0 ? -1 : int64_t(done);
}

namespace {

// Holds no fields: a handle is the descriptor itself, so one instance can serve the whole process.
class PosixFileSystem final : public FileSystem {
public:
    int open(const std::string& path, OpenMode mode) override
    {
        // Close-on-exec keeps the descriptor out of programs the process may start.
        int flags = O_CLOEXEC;
        switch (mode) {
        case OpenMode::ReadWrite: flags |= O_RDWR; break;
        case OpenMode::ReadOnly: flags |= O_RDONLY; break;
        case OpenMode::CreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        }
        int fd;
        do {
            // The 0644 permissions count only when O_CREAT makes a new file, and the umask narrows
            // them further.
            fd = ::open(path.c_str(), flags, 0644);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? -1 : fd;
    }

    bool close(int handle) override { return ::close(handle) == 0; }

    int64_t readAt(int handle, uint64_t offset, void* buf, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            // pread may deliver less than was asked, so the loop collects the rest. It leaves the
            // descriptor's own file position alone.
            ssize_t r = ::pread(handle, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                // Unlike writeAt, a failure part-way drops the count; `buf` may already be partly
                // filled.
                return -1;
            }
            // Zero means end of file: 100 bytes asked at offset 60 of a 100-byte file give 40.
            if (r == 0)
                break;
            done += size_t(r);
        }
        return int64_t(done);
    }

    int64_t writeAt(int handle, uint64_t offset, const void* buf, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(handle, static_cast<const char*>(buf) + done, n - done, off_t(offset + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                // Bytes already in the file are reported rather than hidden behind -1, so the
                // caller sees a short count.
                return done ? int64_t(done) : -1;
            }
            if (r == 0)
                break;
            done += size_t(r);
        }
        return int64_t(done);
    }

    // One pwritev for up to IOV_MAX pieces; a transfer that falls short is
    // carried on from where it stopped, as writeAt does.
    int64_t writePiecesAt(int handle, uint64_t offset, const Piece* pieces, size_t count) override
    {
        // `done` gives the file position, while `first` and `skip` give the same point as a piece
        // and a byte within it. All three must move together.
        uint64_t done = 0;
        size_t first = 0;
        size_t skip = 0;  // bytes of pieces[first] already written
        std::vector<iovec> iov;
        while (first < count) {
            size_t n = std::min<size_t>(count - first, IOV_MAX);
            iov.resize(n);
            // The list is rebuilt each round from the first unfinished piece, since the last
            // transfer may have stopped anywhere.
            for (size_t i = 0; i < n; ++i) {
                const Piece& p = pieces[first + i];
                iov[i] = {const_cast<void*>(p.data), p.size};
            }
            // Only the front piece can be partly written, so it alone is trimmed.
            iov[0].iov_base = static_cast<char*>(iov[0].iov_base) + skip;
            iov[0].iov_len -= skip;
            ssize_t r = ::pwritev(handle, iov.data(), int(n), off_t(offset + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return done ? int64_t(done) : -1;
            }
            if (r == 0)
                break;
            done += uint64_t(r);
            size_t left = size_t(r);
            // Turns the byte count back into a position. With pieces of 10, 20 and 5 bytes and r =
            // 22, the first piece uses up 10 and the remaining 12 do not fill the second, so
            // `first` is 1 and `skip` becomes 12. An empty piece is passed over even when `left`
            // is 0.
            while (first < count && left >= pieces[first].size - skip) {
                left -= pieces[first].size - skip;
                skip = 0;
                ++first;
            }
            // Added, not assigned, because one piece may be cut short more than once: 3 more bytes
            // after a skip of 12 make it 15.
            skip += left;
        }
        return int64_t(done);
    }

    bool sync(int handle) override { return ::fsync(handle) == 0; }

    int64_t size(int handle) override
    {
        struct stat st;
        if (::fstat(handle, &st) != 0)
            return -1;
        return int64_t(st.st_size);
    }

    bool truncate(int handle, uint64_t length) override { return ::ftruncate(handle, off_t(length)) == 0; }

    bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    bool renameNoReplace(const std::string& from, const std::string& to) override
    {
        // link + unlink refuses an existing target on every file system that
        // supports hard links; fall back to a checked rename elsewhere.
        if (::link(from.c_str(), to.c_str()) == 0)
            return ::unlink(from.c_str()) == 0;
        // Only EEXIST proves that the target is there; other errors, such as missing hard-link
        // support, go on to the fallback.
        if (errno == EEXIST)
            return false;
        struct stat st;
        // rename would silently replace an existing target, so its presence is asked first.
        if (::stat(to.c_str(), &st) == 0)
            return false;
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool renameReplace(const std::string& from, const std::string& to) override
    {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool exists(const std::string& path) override
    {
        struct stat st;
        // Any stat failure counts as absent, including a path whose directory may not be searched.
        return ::stat(path.c_str(), &st) == 0;
    }

    bool syncDirectory(const std::string& dir) override
    {
        int fd;
        do {
            // An empty name stands for the current directory, and O_DIRECTORY refuses a path that
            // is not a directory.
            fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
        bool ok = ::fsync(fd) == 0;
        // Some file systems cannot sync a directory and say so; their entries
        // are as durable as they will get.
        if (!ok && (errno == EINVAL || errno == EROFS))
            ok = true;
        ::close(fd);
        return ok;
    }

    // fallocate gives the blocks now, so a full disk is this call's ENOSPC
    // and not a SIGBUS at the first store into the mapping.  A file system
    // that cannot allocate ahead gets no mapping at all.
    bool reserve(int handle, uint64_t offset, uint64_t n) override
    {
        int r;
        do {
            // Mode 0 keeps the bytes already in the range and lengthens the file when the range
            // ends beyond it.
            r = ::fallocate(handle, 0, off_t(offset), off_t(n));
        } while (r != 0 && errno == EINTR);
        return r == 0;
    }

    void* map(int handle, uint64_t offset, size_t n) override
    {
        // MAP_SHARED carries the stores into the file; a private mapping would keep them in this
        // process.
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, handle, off_t(offset));
        // mmap reports failure with MAP_FAILED, which is not null, so it is translated for callers
        // that test for nullptr.
        if (p == MAP_FAILED)
            return nullptr;
#ifndef MADV_POPULATE_WRITE
// Older system headers lack the name even where the running kernel knows the call.
#define MADV_POPULATE_WRITE 23
#endif
        // One call makes every page of the window present and writable, in
        // place of a fault per page at its first store.  Kernels without it
        // refuse (EINVAL) and the pages come by faults as usual.
        (void)::madvise(p, n, MADV_POPULATE_WRITE);
        return p;
    }

    bool unmap(void* address, size_t n) override
    {
        return ::munmap(address, n) == 0;
    }

    size_t mapAlignment() override
    {
        // The system is asked once and the answer kept; 4096 stands in when sysconf gives no
        // usable value.
        static const size_t page = [] {
            long p = ::sysconf(_SC_PAGESIZE);
            return p > 0 ? size_t(p) : size_t(4096);
        }();
        return page;
    }
};

// Null selects the real file system, so nothing need be installed at start-up.
FileSystem* g_current = nullptr;

}  // namespace

FileSystem& realFileSystem()
{
    // Built on the first call, so it is ready even for initialisers of other static objects.
    static PosixFileSystem fs;
    return fs;
}

FileSystem& fileSystem() { return g_current ? *g_current : realFileSystem(); }

void setFileSystem(FileSystem* fs) { g_current = fs; }

// ---- FaultyFileSystem ------------------------------------------------------

const FaultyFileSystem::Rule* FaultyFileSystem::match(Op op, const std::string& path)
{
    // Rules are tried in the order they were added, and the first to fire ends the search, so
    // later rules do not count that call. A matching rule that does not fire still counts it.
    for (Active& a : m_rules) {
        if (a.rule.op != op)
            continue;
        // The length test comes first because the subtraction would wrap for a path shorter than
        // the suffix.
        if (!a.rule.pathSuffix.empty() &&
            (path.size() < a.rule.pathSuffix.size() ||
             path.compare(path.size() - a.rule.pathSuffix.size(), std::string::npos, a.rule.pathSuffix) != 0))
            continue;
        if (!a.rule.pathPrefix.empty() && path.compare(0, a.rule.pathPrefix.size(), a.rule.pathPrefix) != 0)
            continue;
        // Counts only calls that passed the filters above. With skip 2 and count 1, calls 0 and 1
        // pass, call 2 fires and call 3 passes again.
        int n = a.seen++;
        if (n < a.rule.skip)
            continue;
        if (a.rule.count >= 0 && n >= a.rule.skip + a.rule.count)
            continue;
        ++m_fired;
        // Points into m_rules, so it holds only until rules are added or cleared.
        return &a.rule;
    }
    return nullptr;
}

std::string FaultyFileSystem::pathOf(int handle) const
{
    for (const auto& [h, p] : m_paths)
        if (h == handle)
            return p;
    // A handle not opened through this object has an empty path, which only rules without suffix
    // and prefix can match.
    return {};
}

int FaultyFileSystem::open(const std::string& path, OpenMode mode)
{
    // Refused before the inner open, so a failed CreateTruncate leaves an existing file's contents
    // alone.
    if (match(Op::Open, path))
        return -1;
    if (mode != OpenMode::ReadOnly && match(Op::OpenForWriting, path))
        return -1;
    int h = m_inner.open(path, mode);
    if (h >= 0) {
        // The system reuses descriptor numbers; a stale entry would be found first and give the
        // wrong path.
        std::erase_if(m_paths, [h](const auto& e) { return e.first == h; });
        m_paths.emplace_back(h, path);
    }
    return h;
}

bool FaultyFileSystem::close(int handle)
{
    const Rule* r = match(Op::Close, pathOf(handle));
    // The file is closed even when a rule fires, so an injected failure leaks no descriptor.
    bool ok = m_inner.close(handle);
    std::erase_if(m_paths, [handle](const auto& e) { return e.first == handle; });
    return ok && !r;
}

int64_t FaultyFileSystem::readAt(int handle, uint64_t offset, void* buf, size_t n)
{
    std::string path = pathOf(handle);
    // Reads and writes both ask for Seek first, so one Seek rule counts them together, and it
    // fails the call whatever its effect.
    if (match(Op::Seek, path))
        return -1;
    if (const Rule* r = match(Op::Read, path)) {
        if (r->effect == Effect::Fail)
            return -1;
        // Clamped so the unsigned subtraction cannot wrap: with shortBy 4, 10 bytes become 6 and 3
        // become 0.
        size_t want = n > r->shortBy ? n - r->shortBy : 0;
        return m_inner.readAt(handle, offset, buf, want);
    }
    return m_inner.readAt(handle, offset, buf, n);
}

int64_t FaultyFileSystem::writeAt(int handle, uint64_t offset, const void* buf, size_t n)
{
    std::string path = pathOf(handle);
    if (match(Op::Seek, path))
        return -1;
    if (const Rule* r = match(Op::Write, path)) {
        if (r->effect == Effect::Fail)
            return -1;
        size_t want = n > r->shortBy ? n - r->shortBy : 0;
        // The shortened part really reaches the file; when nothing is left, the inner file system
        // is not called.
        return want ? m_inner.writeAt(handle, offset, buf, want) : 0;
    }
    return m_inner.writeAt(handle, offset, buf, n);
}

bool FaultyFileSystem::sync(int handle)
{
    if (match(Op::Sync, pathOf(handle)))
        return false;
    return m_inner.sync(handle);
}

// No Op covers size or exists, so rules cannot make them fail.
int64_t FaultyFileSystem::size(int handle) { return m_inner.size(handle); }

bool FaultyFileSystem::truncate(int handle, uint64_t length)
{
    if (match(Op::Truncate, pathOf(handle)))
        return false;
    return m_inner.truncate(handle, length);
}

bool FaultyFileSystem::remove(const std::string& path)
{
    if (match(Op::Remove, path))
        return false;
    return m_inner.remove(path);
}

bool FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to)
{
    // Rules see the old name, not the new one, and both kinds of rename share the same Op and
    // count.
    if (match(Op::Rename, from))
        return false;
    return m_inner.renameNoReplace(from, to);
}

bool FaultyFileSystem::exists(const std::string& path) { return m_inner.exists(path); }

bool FaultyFileSystem::renameReplace(const std::string& from, const std::string& to)
{
    if (match(Op::Rename, from))
        return false;
    return m_inner.renameReplace(from, to);
}

bool FaultyFileSystem::syncDirectory(const std::string& dir)
{
    if (match(Op::Sync, dir))
        return false;
    return m_inner.syncDirectory(dir);
}

bool FaultyFileSystem::reserve(int handle, uint64_t offset, uint64_t n)
{
    // With mapping off the rules are not consulted, so such calls use up no skip or count; map
    // does the same.
    if (!m_mapping || match(Op::Reserve, pathOf(handle)))
        return false;
    return m_inner.reserve(handle, offset, n);
}

void* FaultyFileSystem::map(int handle, uint64_t offset, size_t n)
{
    if (!m_mapping || match(Op::Map, pathOf(handle)))
        return nullptr;
    return m_inner.map(handle, offset, n);
}

bool FaultyFileSystem::unmap(void* address, size_t n)
{
    // Ignores m_mapping, so a mapping made earlier can still be ended after mapping is switched
    // off.
    return m_inner.unmap(address, n);
}

}  // namespace kinfold::io
