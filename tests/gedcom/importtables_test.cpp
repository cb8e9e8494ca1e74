// The tables an import writes, as files: the records where adding them one
// by one puts them and the index entries that gives, whatever the family
// held before; and a family whose import was killed half-way loses nothing
// it held and is mended by a re-index.
#include "../isam/isamtestutil.h"
#include "../support/gedcom_fixture.h"
#include "../support/killing_filesystem.h"

#include "btree/fileio.h"
#include "gedcom/generate.h"
#include "gedcom/import.h"
#include "genealogy/familycheck.h"
#include "genealogy/familylock.h"
#include "genealogy/reindex.h"
#include "genealogy/schema.h"
#include "isam/filenames.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

using namespace kinfold;
using namespace kinfold::gedcom;

namespace {

class TextOutput final : public GeneratorOutput {
public:
    bool write(std::string_view bytes) override
    {
        text.append(bytes);
        return true;
    }
    std::string text;
};

std::string generated(uint64_t individuals, uint64_t seed)
{
    TextOutput out;
    EXPECT_TRUE(GenerateGedcom(out, individuals, seed).ok);
    return out.text;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImportTables : public test::GedcomFamilyFixture {
protected:
    ImportResult import(const std::string& text)
    {
        NoProgress p;
        return ImportGedcomBytes(genealogy::family(), text, p);
    }

    // Table `t` of the family made again record by record: a new database
    // of the same fields and indexes in `dir`, every record of the table
    // added in storage order with single adds.  Returns the files of both,
    // the family's first, to be compared once the family is closed.
    std::pair<isam::DbFileNames, isam::DbFileNames> singleAddsOf(int t, const std::string& dir)
    {
        SCOPED_TRACE(genealogy::familyTable(t).name);
        const genealogy::TableDef& def = genealogy::familyTable(t);
        isam::ISAMDB* family = genealogy::family().tables[t];
        EXPECT_EQ(isam::isamcheck(family).problems, std::vector<std::string>{});
        std::string base = dir + "/" + def.name;
        isam::ISAMDB* copy = isam::isamcreate(base.c_str(), 512, def.fields);
        EXPECT_NE(copy, nullptr);
        if (!copy)
            return {};
        for (const genealogy::IndexDef& x : def.indexes)
            EXPECT_EQ(isam::isamaddindex(copy, x.name, x.keys), 1);
        isam::ISAMINDEX* physical = isam::isamindex(family, isam::kPhysicalIndexName);
        std::vector<char*> fields(size_t(def.fieldCount) + 1);
        std::vector<char> buffer(40000);
        for (int rc = isam::isamfirst(family, physical); rc == 1; rc = isam::isamnext(family, physical)) {
            EXPECT_EQ(isam::isamread(family, physical, fields.data(), buffer.data(), int(buffer.size())), 1);
            EXPECT_EQ(isam::isamadd(copy, nullptr, fields.data()), 1);
        }
        const isam::DbFileNames copyFiles{copy->dataName, copy->indexPath};
        EXPECT_EQ(isam::isamclose(copy), 1);
        return {{isam::existingFileName(family->dataName), family->indexPath}, copyFiles};
    }
};

}  // namespace

// Into an empty family, into one that holds people already (the keys then
// merge with the index entries there), and a few people into a large family
// (entered one by one): the tables equal those of single adds and pass
// their checks.
TEST_F(ImportTables, ImportedTablesEqualThoseOfSingleAdds)
{
    const std::string large = generated(700, 3);
    const std::string small = generated(4, 5);
    struct Case {
        const char* name;
        std::vector<const std::string*> files;  // imported one after the other
    } cases[] = {
        {"into an empty family", {&large}},
        {"into a family holding people", {&large, &large}},
        {"a few people into a large family", {&large, &small}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        genealogy::CloseFamily();
        for (const auto& e : std::filesystem::directory_iterator(m_dir))
            std::filesystem::remove_all(e.path());
        switchTo(m_dir);
        for (const std::string* file : c.files) {
            ImportResult r = import(*file);
            ASSERT_EQ(r.result, 1);
            EXPECT_EQ(r.enterFailures, 0u);
        }
        EXPECT_EQ(genealogy::FindFamilyDamage(), std::vector<std::string>{});
        test::TempDir copies;
        std::vector<std::pair<isam::DbFileNames, isam::DbFileNames>> files;
        for (int t = 1; t <= 4; ++t)
            files.push_back(singleAddsOf(t, copies.path()));
        genealogy::CloseFamily();
        for (const auto& [own, copy] : files) {
            SCOPED_TRACE(own.data);
            EXPECT_TRUE(fileBytes(own.data) == fileBytes(copy.data));
            EXPECT_EQ(isam::test::entriesOf(own.index, true), isam::test::entriesOf(copy.index, true));
        }
    }
}

namespace {

// Kills the process once `records` records are read.
class KillingProgress final : public Progress {
public:
    explicit KillingProgress(uint64_t records) : m_records(records) {}
    void recordDone(uint64_t done) override
    {
        if (done == m_records)
            ::raise(SIGKILL);
    }
    bool cancelRequested() const override { return false; }

private:
    uint64_t m_records;
};

}  // namespace

// An import killed while it appends records, while it writes a table's
// keys into a new index file, and just before and after a new index file
// takes its table's name: the next open finds what no index lists yet (when
// anything), a re-index mends the family, and everyone who was there before
// the import is there still.
TEST_F(ImportTables, AnImportKilledAnywhereLosesNothingThatWasThere)
{
    const std::string file = generated(700, 11);
    auto before = [&] {
        for (int i = 0; i < 40; ++i)
            person(i, "Before", std::to_string(i), i % 2 ? "F" : "M");
        parents(2, 0, 1);
    };
    auto beforeRows = [&] {
        std::vector<std::string> kept;
        for (const std::string& r : rows(genealogy::family().individuals(), genealogy::family().indiviID))
            if (r.find("|Before|") != std::string::npos)
                kept.push_back(r);
        return kept;
    };
    auto freshFamily = [&] {
        genealogy::CloseFamily();
        for (const auto& e : std::filesystem::directory_iterator(m_dir))
            std::filesystem::remove_all(e.path());
        switchTo(m_dir);
        before();
        genealogy::CloseFamily();
        switchTo(m_dir);
    };
    // What a whole import writes and renames.
    freshFamily();
    const std::vector<std::string> held = beforeRows();
    ASSERT_EQ(held.size(), 40u);
    int writes = 0, renames = 0;
    {
        test::KillingFileSystem counting(0, true);
        io::ScopedFileSystem scope(counting);
        ASSERT_EQ(import(file).result, 1);
        writes = counting.writes();
        renames = counting.renames();
    }
    ASSERT_GE(writes, 4);
    ASSERT_GE(renames, 4);  // one per family table at least

    struct Kill {
        const char* name;
        uint64_t record;
        int write, rename;
        bool after;
        bool damaged;  // the next open must find the family damaged
    } kills[] = {
        {"appending records", 300, 0, 0, false, true},
        {"first write of a new index file", 0, 1, 0, false, true},
        {"a write in the middle", 0, writes / 2, 0, false, true},
        {"before the first rename", 0, 0, 1, false, true},
        {"after the first rename", 0, 0, 1, true, true},
        {"after the last rename", 0, 0, renames, true, false},
    };
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.name);
        freshFamily();
        genealogy::CloseFamily();
        isam::isamexit();
        pid_t pid = ::fork();
        if (pid == 0) {
            test::KillingFileSystem fs(k.write, true, k.rename, k.after);
            io::setFileSystem(&fs);
            genealogy::SetDBPath(m_dir);
            if (!genealogy::OpenFamilyTables())
                ::_exit(1);
            KillingProgress progress(k.record);
            ImportGedcomBytes(genealogy::family(), file, progress);
            ::_exit(2);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);

        switchTo(m_dir);
        if (k.damaged) {
            EXPECT_NE(genealogy::FindFamilyDamage(), std::vector<std::string>{});
        }
        ASSERT_EQ(genealogy::ReindexFamily(), 1);
        EXPECT_EQ(genealogy::FindFamilyDamage(), std::vector<std::string>{});
        EXPECT_EQ(beforeRows(), held);
        for (int t = 1; t <= 4; ++t)
            EXPECT_EQ(isam::isamcheck(genealogy::family().tables[t]).problems, std::vector<std::string>{});
    }
}
