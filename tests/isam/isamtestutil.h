// Shared pieces of the ISAM tests: a temporary directory and a fixture that
// sets the level up and shuts it down around each test.
#pragma once

#include "isam/isam.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kinfold::isam::test {

using kinfold::test::TempDir;

// Sets the level up with a small pool (so blocks are evicted and re-read) and
// shuts it down after the test, closing whatever the test left open.
class IsamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(isaminit(kPoolBuffers, 512), 1) << isamerrmsg(isamerrno); }
    void TearDown() override { EXPECT_EQ(isamexit(), 1) << isamerrmsg(isamerrno); }

    static constexpr int kPoolBuffers = 16;
    TempDir m_dir;
};

// A null-terminated array of C strings for the list arguments of the level.
class CList {
public:
    CList(std::initializer_list<std::string> items) : m_items(items) { build(); }
    explicit CList(std::vector<std::string> items) : m_items(std::move(items)) { build(); }
    const char* const* get() const { return m_ptrs.data(); }
    operator const char* const*() const { return get(); }

private:
    void build()
    {
        for (const std::string& s : m_items)
            m_ptrs.push_back(s.c_str());
        m_ptrs.push_back(nullptr);
    }
    std::vector<std::string> m_items;
    std::vector<const char*> m_ptrs;
};

// Reads a null-terminated array of strings back.
inline std::vector<std::string> strings(const char* const* list)
{
    std::vector<std::string> v;
    for (; list && *list; ++list)
        v.emplace_back(*list);
    return v;
}

// A seed from the environment variable `name`, or `fallback`.
inline unsigned long envNumber(const char* name, unsigned long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

}  // namespace kinfold::isam::test
