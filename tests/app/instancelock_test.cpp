// The single-instance lock: a second holder is refused, and a holder that
// dies without letting go does not keep the lock.
#include "app/instancelock.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kinfold::app::InstanceLock;
using kinfold::test::TempDir;

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    TempDir dir;
    const std::string path = dir / "run/kinfold.lock";  // the folder is made
    {
        InstanceLock first, second;
        ASSERT_EQ(first.acquire(path), InstanceLock::Result::Acquired);
        EXPECT_EQ(second.acquire(path), InstanceLock::Result::HeldByAnother);
        first.release();
        EXPECT_EQ(second.acquire(path), InstanceLock::Result::Acquired);
    }
}

TEST(InstanceLock, AKilledHolderLeavesNoStuckLock)
{
    TempDir dir;
    const std::string path = dir / "kinfold.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held;
        char ok = held.acquire(path) == InstanceLock::Result::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();  // killed below, never unlocking
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    InstanceLock mine;
    EXPECT_EQ(mine.acquire(path), InstanceLock::Result::HeldByAnother);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(fs::exists(path));  // the file stays, the lock does not
    EXPECT_EQ(mine.acquire(path), InstanceLock::Result::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}
