// Shared pieces of the ISAM tests: a temporary directory and a fixture that
// sets the level up and shuts it down around each test.
#pragma once

#include "btree/cbt.h"
#include "isam/isam.h"
#include "isam/isamdb.h"

#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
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

// Every entry of an index file in tree order: the key's bytes in hex (with
// `fold`, ASCII letters made small first) and the record pointer.
inline std::vector<std::string> entriesOf(const std::string& indexPath, bool fold = false)
{
    btree::BTREE* bt = btree::cbtopen(indexPath, detail::compareRoutine, io::OpenMode::ReadOnly);
    EXPECT_NE(bt, nullptr);
    if (!bt)
        return {};
    struct Out {
        bool fold;
        std::vector<std::string> entries;
    } out{fold, {}};
    auto visit = [](void* context, const uint8_t* key, uint16_t length, int32_t rp) {
        auto& o = *static_cast<Out*>(context);
        std::string s;
        for (uint16_t i = 0; i < length; ++i) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", o.fold ? std::tolower(key[i]) : key[i]);
            s += h;
        }
        o.entries.push_back(s + " -> " + std::to_string(rp));
    };
    EXPECT_EQ(btree::cbtwalkleaves(bt, visit, &out), "");
    EXPECT_EQ(btree::cbtclose(bt), 1);
    return out.entries;
}

}  // namespace kinfold::isam::test
