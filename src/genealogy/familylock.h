// One writer per family database: an advisory lock (flock) that every Kinfold
// program takes on the family's individuals data file (IndiviDB's ".DB", in
// any letter case) before it opens the family.  A program that writes takes
// it exclusively, one that only reads takes it shared; a lock held the other
// way by another program is refused, without waiting and without touching a
// file.  No file is added to the family directory.
//
// The lock lives on a descriptor of its own, opened read-only: flock locks
// belong to the open file description, so the record manager's own
// descriptors of the same file never conflict with it, and the lock works on
// files that may not be written.  The kernel drops it when the holder's
// process ends, however it ends, so a crashed program never leaves a family
// locked.  The work tables (CrossRef, ExprtRef) are covered too: only the
// holder of the exclusive lock makes them in the family directory.
//
// A lock follows the file, not its name: when a step replaces IndiviDB.DB by
// a new file (conversion), the new file is locked before it takes the name,
// and the program's lock moves to it (adopt).
#pragma once

#include <string>

namespace kinfold::genealogy {

enum class FamilyAccess {
    Read,   // shared with other readers
    Write,  // exclusive
};

class FamilyLock {
public:
    enum class Result {
        Acquired,
        HeldElsewhere,  // another program holds it the other way
        NoDatabase,     // the directory holds no individuals data file
        Failed,         // the file could not be opened or locked
    };

    FamilyLock() = default;
    ~FamilyLock() { release(); }
    FamilyLock(FamilyLock&& other) noexcept;
    FamilyLock& operator=(FamilyLock&& other) noexcept;
    FamilyLock(const FamilyLock&) = delete;
    FamilyLock& operator=(const FamilyLock&) = delete;

    // Takes the lock of the family database in `dir` (with or without its
    // trailing "/") for `access`, without waiting.  A lock this object held
    // before is released first, whatever the result.
    Result acquire(const std::string& dir, FamilyAccess access);
    // The same on a given data file (a new IndiviDB before it takes the name).
    Result acquireFile(const std::string& path, FamilyAccess access);
    void release();

    bool held() const { return m_fd >= 0; }
    FamilyAccess access() const { return m_access; }
    // Whether this lock is held on the individuals data file now in `dir`
    // (the same file, however the path is spelt) with at least `access`.
    bool covers(const std::string& dir, FamilyAccess access) const;

private:
    int m_fd = -1;
    FamilyAccess m_access = FamilyAccess::Read;
};

// The program's lock on its current family database.  Whoever opens the
// family for the user (the desktop program, a kinfold-cli command) holds it;
// closing the tables (CloseFamily, re-index, conversion) leaves it alone.
FamilyLock& familyLock();

// The individuals data file of the family database in `dir` as it exists, in
// any letter case; empty when there is none.
std::string FamilyDataFile(const std::string& dir);

// "The family database in DIR is open in another Kinfold program."  DIR is
// shown without its trailing "/".
std::string FamilyInUseText(const std::string& dir);

}  // namespace kinfold::genealogy
