// The single-instance lock on flock(2).
#include "app/instancelock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kinfold::app {

InstanceLock::Result InstanceLock::acquire(const std::string& path)
{
    // A flock belongs to the open file, so taking the same path again while the old descriptor is
    // open would report our own lock as another's.
    release();
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // Private to the user: nobody else can hold our lock file.
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once because close may overwrite errno, which tells a busy lock from any other
        // failure.
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::HeldByAnother : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceLock::release()
{
    // The destructor and acquire both come here with or without a lock, so -1 must be harmless.
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::string defaultLockPath()
{
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/kinfold.lock";
    return "/tmp/kinfold-" + std::to_string(::getuid()) + "/kinfold.lock";
}

}  // namespace kinfold::app
