// Every test program keeps what the program caches (the stamps of the
// families it checked) in a folder of the build, never in the user's cache
// folder: XDG_CACHE_HOME is set before main, and the programs the tests start
// inherit it.
#include <stdlib.h>

namespace {

struct TestCacheFolder {
    TestCacheFolder() { ::setenv("XDG_CACHE_HOME", KINFOLD_TEST_CACHE, 1); }
} g_testCacheFolder;

}  // namespace
