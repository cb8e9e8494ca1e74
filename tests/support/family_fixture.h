// Family databases for tests: a temporary directory, file snapshots, and a
// builder that writes individuals, links, marriages and events through the
// data layer.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/schema.h"
#include "isam/isam.h"
#include "tempdir.h"

namespace kinfold::test {

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every file of a directory by name, with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().filename().string()] = readBytes(e.path().string());
    return files;
}

inline std::vector<std::string> fileNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot(dir))
        names.push_back(name);
    return names;
}

// Adds a record of text values (one per field, in field order) to a table.
inline int addRecord(isam::ISAMDB* db, const std::vector<std::string>& values)
{
    std::vector<const char*> v;
    for (const std::string& s : values)
        v.push_back(s.c_str());
    v.push_back(nullptr);
    return isam::isamadd(db, nullptr, v.data());
}

// Creates a table of any field list under `base` and adds the records.
inline bool makeTable(const std::string& base, std::initializer_list<const char*> fields,
                      const std::vector<std::vector<std::string>>& records)
{
    std::vector<const char*> f(fields);
    f.push_back(nullptr);
    isam::ISAMDB* db = isam::isamcreate(base.c_str(), 512, f.data());
    if (!db)
        return false;
    bool ok = true;
    for (const auto& r : records)
        ok = addRecord(db, r) == 1 && ok;
    return isam::isamclose(db) == 1 && ok;
}

inline std::string idText(genealogy::IndividualId id)
{
    return genealogy::FormatIndividualId(id);
}

// A family database in the 2.x layout: John (0) married Mary (1) and later
// Kate (3); Ann (2) is John and Mary's child.  The marriage dates belong to
// the individuals and there is no surname.  One spouse record names no
// individual (77).  No event table.
inline std::vector<std::string> person2x(genealogy::IndividualId id, const char* name,
                                         const char* married, const char* place, const char* sex)
{
    return {idText(id), name, "b", "bp", "c", "cp", married, place, "d", "dp", "u", "up", "n",
            sex};
}

inline bool build2xFamily(const std::string& dir)
{
    return makeTable(dir + "IndiviDB",
                     {"INDIVIDUALID", "NAME", "DATEBORN", "PLACEBORN", "DATECHRISTENED",
                      "PLACECHRISTENED", "DATEMARRIED", "PLACEMARRIED", "DATEDIED", "PLACEDIED",
                      "DATEBURIED", "PLACEBURIED", "NOTES", "SEX"},
                     {person2x(0, "John Smith", "1900", "London", "M"),
                      person2x(1, "Mary Jones", "1901", "Leeds", "F"),
                      person2x(2, "Ann Smith", "", "", "F"),
                      person2x(3, "Kate Hill", "1920", "York", "F")}) &&
           makeTable(dir + "RelatiDB", {"RELINDIVIDUALID", "FATHERID", "MOTHERID"},
                     {{idText(2), idText(0), idText(1)}}) &&
           makeTable(dir + "SpouseDB", {"SPOUSEID", "SPSINDIVIDUALID"},
                     {{idText(1), idText(0)},
                      {idText(0), idText(1)},
                      {idText(0), idText(77)},
                      {idText(3), idText(0)},
                      {idText(0), idText(3)}});
}

// Opens (creating) the family database of a directory and writes records
// into its tables in their current layout; closes it at the end.
class FamilyBuilder {
public:
    explicit FamilyBuilder(const std::string& dir)
    {
        genealogy::SetDBPath(dir);
        m_open = genealogy::OpenFamilyTables() == 1;
    }
    ~FamilyBuilder() { close(); }

    bool open() const { return m_open; }

    void close()
    {
        if (m_open)
            genealogy::CloseFamily();
        m_open = false;
    }

    bool individual(genealogy::IndividualId id, const std::string& surname,
                    const std::string& name, const std::string& sex,
                    const std::string& notes = "")
    {
        return individualText(idText(id), surname, name, sex, notes);
    }

    // An individual whose INDIVIDUALID is the text as given.
    bool individualText(const std::string& id, const std::string& surname,
                        const std::string& name, const std::string& sex,
                        const std::string& notes = "")
    {
        std::vector<std::string> r(genealogy::kIndividualFieldCount);
        r[genealogy::kIndividualId] = id;
        r[genealogy::kSurname] = surname;
        r[genealogy::kName] = name;
        r[genealogy::kDateBorn] = "born " + name;
        r[genealogy::kNotes] = notes;
        r[genealogy::kSex] = sex;
        return add(genealogy::kIndividualTable, r);
    }

    // A RelatiDB record; a parent of nullopt is stored empty, a position of
    // nullopt is stored empty.
    bool parents(genealogy::IndividualId child, std::optional<genealogy::IndividualId> father,
                 std::optional<genealogy::IndividualId> mother,
                 std::optional<int> childPos = std::nullopt)
    {
        return add(genealogy::kRelationshipTable,
                   {idText(child), father ? idText(*father) : "", mother ? idText(*mother) : "",
                    childPos ? genealogy::FormatPosition(*childPos) : ""});
    }

    // Both records of a marriage.
    bool marriage(genealogy::IndividualId a, genealogy::IndividualId b, const std::string& date,
                  const std::string& place, std::optional<int> posOfBForA = std::nullopt,
                  std::optional<int> posOfAForB = std::nullopt)
    {
        auto pos = [](std::optional<int> p) {
            return p ? genealogy::FormatPosition(*p) : std::string();
        };
        return add(genealogy::kSpouseTable, {idText(b), idText(a), date, place, pos(posOfBForA)}) &&
               add(genealogy::kSpouseTable, {idText(a), idText(b), date, place, pos(posOfAForB)});
    }

    bool event(genealogy::IndividualId id, const std::string& tag, const std::string& date,
               const std::string& place)
    {
        return add(genealogy::kEventTable, {idText(id), tag, date, place});
    }

    bool add(int table, const std::vector<std::string>& values)
    {
        return m_open && addRecord(genealogy::family().tables[size_t(table)], values) == 1;
    }

private:
    bool m_open = false;
};

}  // namespace kinfold::test
