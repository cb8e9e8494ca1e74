// The file-system seam of the storage levels.  The block file, the data files
// and the work tables reach the operating system only through FileSystem, so
// a test can swap in FaultyFileSystem and make a chosen read, write, seek,
// sync or open fail, and so prove every failure path.
//
// Handles are small non-negative ints (the operating-system descriptors of the
// real implementation); -1 is "no file".  Every operation is positional: one
// call moves one buffer, which is also what keeps a record to one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kinfold::io {

enum class OpenMode {
    ReadWrite,      // existing file, read and write
    ReadOnly,       // existing file, read only
    CreateTruncate  // create, or empty an existing file; read and write
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // -1 when the file cannot be opened or created.
    virtual int open(const std::string& path, OpenMode mode) = 0;
    virtual bool close(int handle) = 0;
    // Bytes transferred, fewer at end of file or on a short transfer; -1 on
    // failure (a failed seek counts as failure).
    virtual int64_t readAt(int handle, uint64_t offset, void* buf, size_t n) = 0;
    virtual int64_t writeAt(int handle, uint64_t offset, const void* buf, size_t n) = 0;
    // Writes the pieces one after the other from `offset` on, as one
    // transfer where the system allows it.  Bytes written, counted from the
    // first piece: fewer than all of them when a piece failed or fell short
    // (the pieces before it are written, none after it is tried); -1 when
    // nothing was written.  The default writes each piece with writeAt, so a
    // file system that only overrides writeAt sees one call per piece.
    struct Piece {
        const void* data;
        size_t size;
    };
    virtual int64_t writePiecesAt(int handle, uint64_t offset, const Piece* pieces, size_t count);
    // Puts everything written through the handle on the disk (fsync).
    virtual bool sync(int handle) = 0;
    // Length of the file in bytes, -1 on failure.
    virtual int64_t size(int handle) = 0;
    // Cuts the file to the given length.
    virtual bool truncate(int handle, uint64_t length) = 0;
    virtual bool remove(const std::string& path) = 0;
    // Renames without replacing: fails when `to` exists.
    virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Renames, replacing `to` when it exists, in one step where the system
    // allows it, so that `to` names the old file or the new one, never
    // neither.  The default, for file systems without such a rename,
    // removes `to` first.
    virtual bool renameReplace(const std::string& from, const std::string& to)
    {
        if (exists(to) && !remove(to))
            return false;
        return renameNoReplace(from, to);
    }
    // Puts the directory's entries on the disk (fsync of the directory), so
    // that files created, removed or renamed in it stay so after a power
    // loss.  A file system without directories of its own has nothing to do.
    virtual bool syncDirectory(const std::string& /*dir*/) { return true; }

    // ---- Shared mappings of a file's end ----------------------------------
    // A writer that appends many records in a row may copy them into a
    // shared, writable mapping of the file instead of writing each with
    // writeAt: a byte copied there is in the system's page cache at once, so
    // it outlives a kill of the process just as a finished write does, and
    // a sync puts it on the disk with the rest.  The defaults say "not
    // supported", so a file system that does not opt in (the test file
    // systems, any wrapper) keeps seeing every write as writeAt.

    // Gives the file real space for the bytes [offset, offset + n), growing
    // its length to at least offset + n; the new bytes read as zeros.  True
    // only when the space is there, so a full disk is a failed call here and
    // never a fault when a mapped byte is first written.
    virtual bool reserve(int /*handle*/, uint64_t /*offset*/, uint64_t /*n*/) { return false; }
    // Maps [offset, offset + n) of the file shared and writable; offset is a
    // multiple of mapAlignment().  The bytes must lie within the file's
    // length (reserve them first).  nullptr when it cannot.
    virtual void* map(int /*handle*/, uint64_t /*offset*/, size_t /*n*/) { return nullptr; }
    // Ends a mapping made by map (the same address and size).  Bytes copied
    // into it stay in the file.
    virtual bool unmap(void* /*address*/, size_t /*n*/) { return false; }
    // The alignment map needs for its offsets (the system's page size).
    virtual size_t mapAlignment() { return 4096; }
};

// The process-wide file system: the real one unless a test installed another.
FileSystem& fileSystem();
// Installs `fs` (not owned); nullptr restores the real file system.
void setFileSystem(FileSystem* fs);

// The real POSIX file system.
FileSystem& realFileSystem();

// A file system for tests that passes everything to the real one, except the
// operations a rule picks out.  A rule fires on the `skip`+1-th matching call
// and then `count` times (count < 0: for ever).  Paths match when they end
// with `pathSuffix` (empty matches every file).
class FaultyFileSystem : public FileSystem {
public:
    // OpenForWriting matches the opens in ReadWrite and CreateTruncate mode
    // (and Open every open), so that a rule can play a folder that may be
    // read but not written.  Sync also matches syncDirectory (by its path).
    // Reserve and Map match the calls of a file system that allows mapping
    // (allowMapping); Unmap is never refused.
    enum class Op {
        Open,
        OpenForWriting,
        Read,
        Write,
        Seek,
        Sync,
        Close,
        Remove,
        Rename,
        Truncate,
        Reserve,
        Map
    };
    enum class Effect {
        Fail,   // the call returns its failure value
        Short   // reads and writes move `shortBy` bytes fewer (at least 0)
    };
    struct Rule {
        Op op;
        std::string pathSuffix = {};
        int skip = 0;
        int count = 1;
        Effect effect = Effect::Fail;
        size_t shortBy = 1;
        // Paths match only when they also begin with this (empty: every path).
        std::string pathPrefix = {};
    };

    explicit FaultyFileSystem(FileSystem& inner = realFileSystem()) : m_inner(inner) {}

    void addRule(const Rule& r) { m_rules.push_back({r, 0}); }
    void clearRules() { m_rules.clear(); }
    // How many faults have fired so far.
    int fired() const { return m_fired; }
    // Passes reserve, map and unmap on to the inner file system, so writes
    // may go through a mapping; off by default, so that every write is seen
    // (and may be failed) as writeAt.
    void allowMapping(bool allow) { m_mapping = allow; }

    int open(const std::string& path, OpenMode mode) override;
    bool close(int handle) override;
    int64_t readAt(int handle, uint64_t offset, void* buf, size_t n) override;
    int64_t writeAt(int handle, uint64_t offset, const void* buf, size_t n) override;
    bool sync(int handle) override;
    int64_t size(int handle) override;
    bool truncate(int handle, uint64_t length) override;
    bool remove(const std::string& path) override;
    bool renameNoReplace(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override;
    bool renameReplace(const std::string& from, const std::string& to) override;
    bool syncDirectory(const std::string& dir) override;
    bool reserve(int handle, uint64_t offset, uint64_t n) override;
    void* map(int handle, uint64_t offset, size_t n) override;
    bool unmap(void* address, size_t n) override;
    size_t mapAlignment() override { return m_inner.mapAlignment(); }

private:
    struct Active {
        Rule rule;
        int seen;
    };
    // The rule that fires for this call, or nullptr.
    const Rule* match(Op op, const std::string& path);
    std::string pathOf(int handle) const;

    FileSystem& m_inner;
    std::vector<Active> m_rules;
    std::vector<std::pair<int, std::string>> m_paths;
    int m_fired = 0;
    bool m_mapping = false;
};

// Installs a file system for the lifetime of a scope (tests).
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& fs) { setFileSystem(&fs); }
    ~ScopedFileSystem() { setFileSystem(nullptr); }
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

}  // namespace kinfold::io
