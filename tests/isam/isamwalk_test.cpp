// Reading the records at many addresses in one pass over the data file: at
// every address, sound or not, it gives what isamread of that one record
// gives.
#include "isamtestutil.h"

#include "btree/fileio.h"
#include "isam/isamtools.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>

namespace kinfold::isam::test {
namespace {

using io::FaultyFileSystem;

// What one read of a record gave: the result, isamerrno, and the first
// fields (nullopt: absent).
struct Read {
    bool ok = false;
    int error = 0;
    std::vector<std::optional<std::string>> fields;
    bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os)
{
    *os << (r.ok ? "ok" : "failed") << " error " << r.error;
    for (const auto& f : r.fields)
        *os << " [" << (f ? f->substr(0, 20) : std::string("absent")) << "]";
}

class IsamSortedReads : public IsamTest {
protected:
    static constexpr int kFields = 4;

    void SetUp() override
    {
        IsamTest::SetUp();
        m_db = isamcreate(path().c_str(), 512, CList{"SURNAME", "NAME", "ID", "NOTE"});
        ASSERT_NE(m_db, nullptr);
        ASSERT_EQ(isamaddindex(m_db, "ByName", CList{"SURNAME", "NAME"}), 1);
        ASSERT_EQ(isamaddindex(m_db, "ById", CList{"ID"}), 1);
        // Notes of up to some kilobytes make a data file of several of the
        // reader's pieces, with records across the seams between them.
        std::mt19937 random(20261216);
        for (int i = 0; i < 400; ++i) {
            std::string note(size_t(random() % 3000), char('a' + i % 26));
            std::string surname = "S" + std::to_string(random() % 50);
            std::string id = std::to_string(i);
            const char* v[] = {surname.c_str(), "Given", id.c_str(), note.c_str(), nullptr};
            ASSERT_EQ(isamadd(m_db, nullptr, v), 1);
        }
        ISAMINDEX* physical = isamindex(m_db, "Physical Index");
        int r = isamfirst(m_db, physical);
        for (int i = 0; r == 1; ++i, r = isamnext(m_db, physical)) {
            uint32_t a = 0;
            ASSERT_EQ(isamrecaddr(m_db, physical, &a), 1);
            m_live.push_back(a);
            // Every seventh record is freed; its address stays in the list.
            if (i % 7 == 3) {
                ASSERT_EQ(isamdelete(m_db, physical), 1);
            }
        }
        ASSERT_EQ(isamclose(m_db), 1);
        m_size = std::filesystem::file_size(dataFile());
        ASSERT_GT(m_size, 600'000u);
        open();
    }

    std::string path() const { return m_dir / "people"; }
    std::string dataFile() const { return m_dir / "PEOPLE.DB"; }

    void open(IsamMode mode = IsamMode::ReadWrite)
    {
        m_db = isamopen(path().c_str(), mode);
        ASSERT_NE(m_db, nullptr);
    }

    // An index's addresses as isamindexaddresses gathers them, with its
    // result and isamerrno.
    struct Gathered {
        int result = 0;
        int error = 0;
        std::vector<uint32_t> addresses;
        bool operator==(const Gathered&) const = default;
    };
    Gathered gathered(const char* name)
    {
        Gathered g;
        g.result = isamindexaddresses(m_db, isamindex(m_db, name), g.addresses);
        g.error = isamerrno;
        return g;
    }

    // Every record's address, the freed ones, and addresses that hold no
    // record: before the data, inside records, at and past the end.
    std::vector<uint32_t> addresses() const
    {
        std::vector<uint32_t> a = m_live;
        for (uint32_t live : m_live)
            if (live % 5 == 0)
                a.push_back(live + 1 + live % 11);
        for (uint64_t odd : {uint64_t(0), uint64_t(1), uint64_t(10), m_size - 2, m_size - 1, m_size,
                             m_size + 100, uint64_t(INT32_MAX), uint64_t(UINT32_MAX)})
            a.push_back(uint32_t(odd));
        std::sort(a.begin(), a.end());
        return a;
    }

    Read fromFields(int result, char* const* fields, int count)
    {
        Read r;
        r.ok = result == 1;
        r.error = isamerrno;
        if (r.ok)
            for (int f = 0; f < count; ++f)
                r.fields.push_back(fields[f] ? std::optional<std::string>(fields[f]) : std::nullopt);
        return r;
    }

    // isamreadat at each address, one by one.
    std::vector<Read> oneByOne(const std::vector<uint32_t>& addresses, int count)
    {
        std::vector<Read> out;
        std::vector<char> buffer(32769);
        char* fields[kFields + 1];
        for (uint32_t a : addresses) {
            int r = isamreadat(m_db, a, fields, buffer.data(), int(buffer.size()));
            Read read = fromFields(r, fields, std::min(count, kFields));
            for (int f = kFields; f < count && r == 1; ++f)
                read.fields.push_back(std::nullopt);
            out.push_back(std::move(read));
        }
        return out;
    }

    // isamreadsorted over the whole list; -1 when it refused the list.
    std::vector<Read> together(const std::vector<uint32_t>& addresses, int count)
    {
        struct Context {
            IsamSortedReads* test;
            int count;
            std::vector<Read> out;
            size_t next = 0;
            bool inOrder = true;
        } c{this, count, {}};
        int r = isamreadsorted(
            m_db, addresses, count,
            [](void* context, size_t position, char* const* fields, const char* end) {
                auto& c = *static_cast<Context*>(context);
                c.inOrder = c.inOrder && position == c.next++;
                Read read = c.test->fromFields(fields ? 1 : -1, fields, c.count);
                // Each string the visit is given ends before `end`.
                for (int f = 0; fields && f < c.count; ++f) {
                    if (fields[f]) {
                        EXPECT_LT(fields[f] + std::strlen(fields[f]), end) << f;
                    }
                }
                c.out.push_back(std::move(read));
            },
            &c);
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(c.inOrder);
        EXPECT_EQ(c.out.size(), addresses.size());
        return c.out;
    }

    ISAMDB* m_db = nullptr;
    std::vector<uint32_t> m_live;
    uint64_t m_size = 0;
};

TEST_F(IsamSortedReads, EveryAddressReadsAsTheRecordAloneReads)
{
    std::vector<uint32_t> sorted = addresses();
    std::vector<uint32_t> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    struct Case {
        const char* name;
        const std::vector<uint32_t>& addresses;
        int count;
    } cases[] = {
        {"ascending, the first three fields", sorted, 3},
        {"ascending, every field and two more", sorted, kFields + 2},
        {"ascending, no field", sorted, 0},
        {"in no order", shuffled, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Read> expected = oneByOne(c.addresses, c.count);
        ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](const Read& r) { return r.ok; }), 250);
        ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](const Read& r) { return !r.ok; }), 40);
        EXPECT_EQ(together(c.addresses, c.count), expected);
    }
}

// A file cut short inside its last record and a length word overwritten
// with zero: the records they spoil fail as they fail alone.
TEST_F(IsamSortedReads, DamagedRecordsFailAsTheyFailAlone)
{
    ASSERT_EQ(isamclose(m_db), 1);
    std::filesystem::resize_file(dataFile(), m_size - 3);
    {
        std::fstream f(dataFile(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(m_live[m_live.size() / 2]));
        f.write("\0\0", 2);
    }
    m_size -= 3;
    open();
    std::vector<uint32_t> a = addresses();
    std::vector<Read> expected = oneByOne(a, 3);
    EXPECT_EQ(together(a, 3), expected);
}

// A piece that cannot be read has its records read one by one; where those
// reads fail too, each fails as the record alone would.
TEST_F(IsamSortedReads, FailedPieceReadsFallBackToSingleRecords)
{
    std::vector<uint32_t> a = addresses();
    std::vector<Read> sound = oneByOne(a, 3);
    struct Case {
        const char* name;
        FaultyFileSystem::Rule rule;
        bool allFail;
    } cases[] = {
        {"the first piece fails", {FaultyFileSystem::Op::Read, ".DB", 0, 1}, false},
        {"the second piece comes back short",
         {FaultyFileSystem::Op::Read, ".DB", 1, 1, FaultyFileSystem::Effect::Short, 100},
         false},
        {"every read fails", {FaultyFileSystem::Op::Read, ".DB", 0, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(isamclose(m_db), 1);
        FaultyFileSystem faulty;
        io::ScopedFileSystem scoped(faulty);
        open();
        faulty.addRule(c.rule);
        std::vector<Read> got = together(a, 3);
        EXPECT_GE(faulty.fired(), 1);
        if (!c.allFail) {
            EXPECT_EQ(got, sound);
        } else {
            ASSERT_EQ(got.size(), a.size());
            for (const Read& r : got)
                EXPECT_EQ(r, (Read{false, kIsamFileError, {}}));
        }
        faulty.clearRules();
        ASSERT_EQ(isamclose(m_db), 1);
        open();
    }
}

// A database open read-only has its index's addresses gathered from its
// index file without the pool; they are those the walk through the pool
// gathers, and those the index gives one at a time, for indexes whose leaves
// lie among each other's in the file; a failed read of the file, or a chain
// the file walk refuses, leaves the answer to the walk through the pool.
TEST_F(IsamSortedReads, AddressesGatheredFromTheIndexFileAreThoseOfThePool)
{
    std::map<std::string, Gathered> expected;
    for (const char* name : {"ByName", "ById"}) {
        ISAMINDEX* index = isamindex(m_db, name);
        Gathered walk{1, 0, {}};
        for (int r = isamfirst(m_db, index); r == 1; r = isamnext(m_db, index)) {
            uint32_t a = 0;
            ASSERT_EQ(isamrecaddr(m_db, index, &a), 1);
            walk.addresses.push_back(a);
        }
        ASSERT_GT(walk.addresses.size(), 300u);
        expected[name] = walk;
        EXPECT_EQ(gathered(name), walk) << name << ", open for writing";
    }
    ASSERT_EQ(isamclose(m_db), 1);
    open(IsamMode::ReadOnly);
    for (const char* name : {"ByName", "ById"})
        EXPECT_EQ(gathered(name), expected[name]) << name << ", open read-only";
    ASSERT_EQ(isamclose(m_db), 1);
    {
        FaultyFileSystem faulty;
        io::ScopedFileSystem scoped(faulty);
        open(IsamMode::ReadOnly);
        faulty.addRule({FaultyFileSystem::Op::Read, ".IDX", 0, 1});
        EXPECT_EQ(gathered("ByName"), expected["ByName"]) << "a failed read of the index file";
        EXPECT_EQ(faulty.fired(), 1);
        ASSERT_EQ(isamclose(m_db), 1);
    }

    // A leaf that names a wrong previous leaf: the index is refused either
    // way.
    std::string file = m_dir / "PEOPLE.IDX";
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t changed = 0;
    for (size_t at = 512; at + 512 <= bytes.size(); at += 512)
        if (bytes.compare(at, 4, "\xFF\xFF\xFF\xFF") == 0 && (bytes[at + 4] || bytes[at + 5]))
            changed = at;
    ASSERT_NE(changed, 0u);
    bytes[changed + 4] = char(bytes[changed + 4] ^ 0x40);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    for (IsamMode mode : {IsamMode::ReadWrite, IsamMode::ReadOnly}) {
        open(mode);
        Gathered refused = gathered("ByName");
        Gathered other = gathered("ById");
        EXPECT_TRUE((refused == Gathered{-1, kIsamCbtError, {}})) << refused.result << " " << refused.error;
        EXPECT_EQ(other, refused) << "one chain through the file holds every index";
        ASSERT_EQ(isamclose(m_db), 1);
    }
    open();
}

}  // namespace
}  // namespace kinfold::isam::test
