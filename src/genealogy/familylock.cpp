// The family lock on flock(2).
#include "familylock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "btree/fileio.h"
#include "isam/filenames.h"

namespace kinfold::genealogy {

namespace {

// An empty directory becomes "./", which also gives back() a character to look at; "fam" becomes
// "fam/" and "fam/" stays as it is.
std::string withSlash(const std::string& dir)
{
    std::string d = dir.empty() ? std::string("./") : dir;
    if (d.back() != '/')
        d += '/';
    return d;
}

}  // namespace

// The source gives up its descriptor, so its destructor cannot close the one this object now owns.
FamilyLock::FamilyLock(FamilyLock&& other) noexcept : m_fd(other.m_fd), m_access(other.m_access)
{
    other.m_fd = -1;
}

FamilyLock& FamilyLock::operator=(FamilyLock&& other) noexcept
{
    // Without this test, assigning a lock to itself would release it.
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_access = other.m_access;
        other.m_fd = -1;
    }
    return *this;
}

FamilyLock::Result FamilyLock::acquire(const std::string& dir, FamilyAccess access)
{
    // Released here as well as in acquireFile, so that a NoDatabase result also leaves no old lock
    // held.
    release();
    std::string file = FamilyDataFile(dir);
    if (file.empty())
        return Result::NoDatabase;
    return acquireFile(file, access);
}

FamilyLock::Result FamilyLock::acquireFile(const std::string& path, FamilyAccess access)
{
    release();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? Result::NoDatabase : Result::Failed;
    // LOCK_NB makes flock fail with EWOULDBLOCK on a conflicting lock instead of waiting for its
    // holder.
    int op = (access == FamilyAccess::Write ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    }
    // Set only once the lock is granted, so held() is false after every other result.
    m_fd = fd;
    m_access = access;
    return Result::Acquired;
}

void FamilyLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool FamilyLock::covers(const std::string& dir, FamilyAccess access) const
{
    // An exclusive lock also covers a Read request, but a shared one does not cover Write.
    if (m_fd < 0 || (access == FamilyAccess::Write && m_access != FamilyAccess::Write))
        return false;
    std::string file = FamilyDataFile(dir);
    struct stat locked {
    }, current{};
    if (file.empty() || ::fstat(m_fd, &locked) != 0 || ::stat(file.c_str(), &current) != 0)
        return false;
    // Device and inode identify the file itself: if another file has taken the name since the lock
    // was acquired, the inodes differ and the answer is false.
    return locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
}

FamilyLock& familyLock()
{
    static FamilyLock lock;
    return lock;
}

std::string FamilyDataFile(const std::string& dir)
{
    auto names = isam::buildFileNames(withSlash(dir) + "IndiviDB");
    if (!names)
        return {};
    // The name the program writes first; a search in any letter case only
    // when it is not there.
    io::FileSystem& fs = io::fileSystem();
    if (fs.exists(names->data))
        return names->data;
    std::string file = isam::existingFileName(names->data);
    return file != names->data && fs.exists(file) ? file : std::string();
}

std::string FamilyInUseText(const std::string& dir)
{
    std::string d = dir;
    // Stops at one character, so the root directory stays "/".
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return "The family database in " + d + " is open in another Kinfold program.";
}

}  // namespace kinfold::genealogy
