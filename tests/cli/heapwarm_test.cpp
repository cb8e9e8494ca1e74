// WarmHeap: making heap pages present ahead of use changes no byte of what
// the program holds and leaves the allocator able to give and take memory,
// whatever size it is asked for.
#include "heapwarm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using kinfold::cli::WarmHeap;

TEST(CliHeapWarm, KeepsWhatIsHeldAndTheAllocatorWorking)
{
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"nothing", 0},
        {"one byte", 1},
        {"one piece", 32 << 10},
        {"what a view takes", 192 << 10},
        {"more than it ever takes", std::size_t(64) << 20},
        {"the largest size", SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks held across the call, small and large, with their bytes.
        std::vector<std::string> held;
        for (std::size_t n : {std::size_t(24), std::size_t(5000), std::size_t(300000)})
            held.emplace_back(n, char('a' + n % 26));
        WarmHeap(c.bytes);
        for (const std::string& h : held)
            EXPECT_EQ(h, std::string(h.size(), char('a' + h.size() % 26)));
        // New blocks of every kind are given, written and taken back.
        for (std::size_t n : {std::size_t(16), std::size_t(40000), std::size_t(1) << 20}) {
            auto* p = static_cast<unsigned char*>(std::malloc(n));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5a, n);
            EXPECT_EQ(p[n - 1], 0x5a);
            std::free(p);
        }
    }
}
