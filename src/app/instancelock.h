// The single-instance lock.  The first running program holds an exclusive
// flock on a lock file; a second one fails to get it and is refused.  The
// kernel drops the lock when the holder's process ends, however it ends, so a
// crashed program never leaves it stuck (the file itself may stay behind;
// only the lock counts).
#pragma once

#include <string>

namespace kinfold::app {

class InstanceLock {
public:
    enum class Result { Acquired, HeldByAnother, Failed };

    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to take the lock on `path` without waiting; the directory is made
    // when missing.  Failed means the file could not be opened at all.
    Result acquire(const std::string& path);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// $XDG_RUNTIME_DIR/kinfold.lock, else /tmp/kinfold-UID/kinfold.lock.
std::string defaultLockPath();

}  // namespace kinfold::app
