// A family database in a temporary directory for tests of GEDCOM exchange
// and the relationship finder: opened as the program's family, filled record
// by record, closed and removed afterwards.
#pragma once

#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "isam/isam.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kinfold::test {

class GedcomFamilyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_tmp.path();
        ASSERT_FALSE(m_dir.empty()) << "no temporary directory";
        openFamily();
    }

    void TearDown() override
    {
        genealogy::CloseFamily();
        genealogy::family().databaseOpen = false;
        // Each test starts with a fresh ISAM level and buffer pool.
        isam::isamexit();
    }

    // Opens (creating when new) the family database of the directory.
    void openFamily()
    {
        genealogy::SetDBPath(m_dir);
        ASSERT_TRUE(genealogy::OpenFamilyTables()) << "the family tables cannot be created in " << m_dir;
        genealogy::family().databaseOpen = true;
    }

    // Closes the family and opens the one of directory `dir` (created when
    // new) as the program's family.
    void switchTo(const std::string& dir)
    {
        genealogy::CloseFamily();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        genealogy::SetDBPath(dir);
        ASSERT_TRUE(genealogy::OpenFamilyTables());
        genealogy::family().databaseOpen = true;
    }

    static std::string id(int n) { return genealogy::FormatIndividualId(n); }

    // Adds individual `n` with the given fields (13, in field order after
    // the id: surname, name, dates and places, notes, sex).
    void person(int n, const std::string& surname, const std::string& name, const std::string& sex = "",
                std::map<int, std::string> more = {})
    {
        std::vector<std::string> f(13);
        f[0] = id(n);
        f[1] = surname;
        f[2] = name;
        f[12] = sex;
        for (auto& [i, v] : more)
            f[size_t(i)] = v;
        add(genealogy::family().individuals(), f);
    }
    // A child's father and mother (-1 for none).
    void parents(int child, int father, int mother)
    {
        add(genealogy::family().relationships(),
            {id(child), father < 0 ? "" : id(father), mother < 0 ? "" : id(mother), ""});
    }
    void marry(int a, int b, const std::string& date = "", const std::string& place = "")
    {
        add(genealogy::family().spouses(), {id(b), id(a), date, place, ""});
        add(genealogy::family().spouses(), {id(a), id(b), date, place, ""});
    }
    void event(int n, const std::string& tag, const std::string& date, const std::string& place = "")
    {
        add(genealogy::family().events(), {id(n), tag, date, place});
    }

    static void add(isam::ISAMDB* db, const std::vector<std::string>& values)
    {
        std::vector<const char*> v;
        for (const std::string& s : values)
            v.push_back(s.c_str());
        v.push_back(nullptr);
        ASSERT_EQ(isam::isamadd(db, nullptr, v.data()), 1) << isam::isamerrmsg(isam::isamerrno);
    }

    // Every record of a table in the order of an index, fields joined by "|".
    static std::vector<std::string> rows(isam::ISAMDB* db, isam::ISAMINDEX* ix)
    {
        std::vector<std::string> out;
        std::vector<char> buf(40000);
        int n = isam::isamfieldcount(db);
        std::vector<char*> fields(size_t(n) + 1);
        for (int r = isam::isamfirst(db, ix); r == 1; r = isam::isamnext(db, ix)) {
            if (isam::isamread(db, ix, fields.data(), buf.data(), int(buf.size())) != 1)
                break;
            std::string row;
            for (int i = 0; i < n; ++i)
                row += (i ? "|" : "") + std::string(fields[size_t(i)] ? fields[size_t(i)] : "");
            out.push_back(row);
        }
        return out;
    }

    static std::string readFile(const std::string& path)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return {};
        std::string s;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
        return s;
    }

    static void writeFile(const std::string& path, const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    TempDir m_tmp;
    std::string m_dir;  // m_tmp's directory, without a trailing "/"
};

}  // namespace kinfold::test
