// The fixture of the tests that open family databases: a temporary
// directory, recorded user messages, and the family closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "genealogy/convert.h"
#include "genealogy/family.h"
#include "genealogy/usermessages.h"
#include "isam/isam.h"

namespace kinfold::test {

using Records = std::vector<std::vector<std::string>>;

// Every live record of a table in storage order, read from its files alone
// (the table must not be open).  Absent fields read as empty.
inline Records readTable(const std::string& base)
{
    Records out;
    isam::ISAMDB* db = isam::isamopen(base.c_str());
    if (!db)
        return out;
    isam::ISAMINDEX* phys = isam::isamindex(db, isam::kPhysicalIndexName);
    int n = isam::isamfieldcount(db);
    int r = isam::isamfirst(db, phys);
    while (r == 1) {
        int16_t len = 0;
        isam::isamreclen(db, phys, &len);
        std::vector<char> buf(size_t(len) + 2);
        std::vector<char*> f(size_t(n) + 1);
        if (isam::isamread(db, phys, f.data(), buf.data(), int(buf.size())) != 1)
            break;
        std::vector<std::string> rec;
        for (int i = 0; i < n; ++i)
            rec.emplace_back(f[size_t(i)] ? f[size_t(i)] : "");
        out.push_back(std::move(rec));
        r = isam::isamnext(db, phys);
    }
    isam::isamclose(db);
    return out;
}

// The records of an open table in the order of one of its indexes.
inline Records listIndex(isam::ISAMDB* db, isam::ISAMINDEX* index)
{
    Records out;
    int n = isam::isamfieldcount(db);
    int r = isam::isamfirst(db, index);
    while (r == 1) {
        int16_t len = 0;
        isam::isamreclen(db, index, &len);
        std::vector<char> buf(size_t(len) + 2);
        std::vector<char*> f(size_t(n) + 1);
        if (isam::isamread(db, index, f.data(), buf.data(), int(buf.size())) != 1)
            break;
        std::vector<std::string> rec;
        for (int i = 0; i < n; ++i)
            rec.emplace_back(f[size_t(i)] ? f[size_t(i)] : "");
        out.push_back(std::move(rec));
        r = isam::isamnext(db, index);
    }
    return out;
}

class FamilyTest : public ::testing::Test {
protected:
    void SetUp() override { genealogy::SetDBPath(tmp.dir()); }
    void TearDown() override
    {
        genealogy::CloseFamily();
        genealogy::family().databaseOpen = false;
        genealogy::SetConversionClock(nullptr);
        // Every test starts from a record manager with nothing open.
        EXPECT_EQ(isam::isamexit(), 1);
    }

    std::string dir() const { return tmp.dir(); }
    std::string base(const char* table) const { return tmp.dir() + table; }
    bool sawBox(const std::string& text) const
    {
        auto t = messages.texts();
        return std::ranges::find(t, text) != t.end();
    }
    bool sawBoxStarting(const std::string& start) const
    {
        for (const auto& b : messages.boxes)
            if (b.text.starts_with(start))
                return true;
        return false;
    }
    bool sawHint(const std::string& text) const
    {
        return std::ranges::find(messages.hints, text) != messages.hints.end();
    }

    TempDir tmp;
    RecordingMessages messages;
    genealogy::ScopedUserMessages scope{messages};
};

}  // namespace kinfold::test
