// The B+tree engine on one million random 16-byte keys, with the default pool
// of 5 buffers and with 4096 buffers, against SQLite 3 doing the same work on
// the same keys in the same run:
//
//   insert   every key with its number as record pointer
//   find     each key once, in another random order
//   scan     every entry in key order
//   delete   every key, in a third random order
//
//   bench_btree [KEYS] [--kinfold-only] [--no-small] [--block B]    (default 1000000 keys, B 512)
//
// --no-small leaves out the run with 5 buffers (its columns print zeros).
//
// Each phase ends with its changes on the disk: cbtflush for the B+tree,
// COMMIT for SQLite, which does each phase in one transaction on a table
// whose key column is indexed (default page size, cache, journal and
// synchronous settings).  Keys are made before any timing; the files live in
// a temporary directory removed at the end.  The ratio is SQLite's time over
// the B+tree's: above 1 the B+tree is faster.  The headline, printed last,
// is the B+tree with the pool the application makes (sized to the index it
// serves, up to an eighth of memory), beside 4096 fixed buffers with copies
// of clean blocks beneath them (cbtpoolcopies) and without.  Processor
// time is printed too, as it varies less than wall time on a busy machine;
// block reads and writes per key show what each pool costs in transfers.
#include "btree/cbt.h"
#include "btree/fileio.h"
#include "processcounters.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace kinfold::btree;
using kinfold::bench::cpuSeconds;
using kinfold::bench::sysSeconds;
using kinfold::bench::systemCalls;

namespace {

constexpr int kKeyLength = 16;

struct Work {
    std::vector<uint8_t> keys;  // kKeyLength bytes per key
    std::vector<int32_t> findOrder;
    std::vector<int32_t> deleteOrder;
    const uint8_t* key(int32_t i) const { return keys.data() + size_t(i) * kKeyLength; }
};

Work makeWork(int n)
{
    Work w;
    std::mt19937_64 rng(20240601);
    w.keys.resize(size_t(n) * kKeyLength);
    for (size_t i = 0; i < w.keys.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(w.keys.data() + i, &v, 8);
    }
    w.findOrder.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        w.findOrder[size_t(i)] = i;
    w.deleteOrder = w.findOrder;
    std::shuffle(w.findOrder.begin(), w.findOrder.end(), rng);
    std::shuffle(w.deleteOrder.begin(), w.deleteOrder.end(), rng);
    return w;
}

// Unsigned bytes, as SQLite compares BLOBs.
int compareBytes(const uint8_t* a, uint16_t alen, const uint8_t* b, uint16_t blen)
{
    int r = std::memcmp(a, b, std::min(alen, blen));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return alen == blen ? 0 : alen < blen ? -1 : 1;
}

// The real file system, counting the block reads and writes of each phase.
class CountingFileSystem : public kinfold::io::FileSystem {
public:
    int open(const std::string& p, kinfold::io::OpenMode m) override { return real().open(p, m); }
    bool close(int h) override { return real().close(h); }
    int64_t readAt(int h, uint64_t o, void* b, size_t n) override
    {
        ++reads;
        return real().readAt(h, o, b, n);
    }
    int64_t writeAt(int h, uint64_t o, const void* b, size_t n) override
    {
        ++writes;
        return real().writeAt(h, o, b, n);
    }
    // One combined write of neighbouring blocks counts as one transfer.
    int64_t writePiecesAt(int h, uint64_t o, const Piece* p, size_t n) override
    {
        ++writes;
        return real().writePiecesAt(h, o, p, n);
    }
    bool sync(int h) override { return real().sync(h); }
    int64_t size(int h) override { return real().size(h); }
    bool truncate(int h, uint64_t l) override { return real().truncate(h, l); }
    bool remove(const std::string& p) override { return real().remove(p); }
    bool renameNoReplace(const std::string& f, const std::string& t) override { return real().renameNoReplace(f, t); }
    bool exists(const std::string& p) override { return real().exists(p); }

    long reads = 0;
    long writes = 0;

private:
    static kinfold::io::FileSystem& real() { return kinfold::io::realFileSystem(); }
};

CountingFileSystem g_fs;

struct Phase {
    double seconds = 0;
    double cpu = 0;     // user and system time of the process
    double sys = 0;     // system time of the process
    double calls = 0;   // read and write system calls per key
    double reads = 0;   // block reads per key
    double writes = 0;  // block writes per key
};

struct Times {
    Phase insert, find, scan, erase;
};

// Times a phase and counts its block transfers.
class Clock {
public:
    explicit Clock(int keys)
        : m_keys(keys),
          m_reads(g_fs.reads),
          m_writes(g_fs.writes),
          m_cpu(cpuSeconds()),
          m_sys(sysSeconds()),
          m_calls(systemCalls()),
          m_start(std::chrono::steady_clock::now())
    {
    }
    Phase done() const
    {
        Phase p;
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        p.cpu = cpuSeconds() - m_cpu;
        p.sys = sysSeconds() - m_sys;
        p.calls = double(systemCalls() - m_calls) / m_keys;
        p.reads = double(g_fs.reads - m_reads) / m_keys;
        p.writes = double(g_fs.writes - m_writes) / m_keys;
        return p;
    }

private:
    int m_keys;
    long m_reads;
    long m_writes;
    double m_cpu;
    double m_sys;
    long m_calls;
    std::chrono::steady_clock::time_point m_start;
};

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "bench_btree: %s failed (cbterror %d at %d)\n", what, cbterror, cbtlocation);
    std::exit(1);
}

// With `ceiling` the pool starts with `buffers` and grows to `ceiling` as it
// meets new blocks (as the application's pool does).
// With `copies` the pool keeps copies of the clean blocks its buffers let
// go, up to its share of memory (cbtpoolcopies).
Times runBtree(const Work& w, int n, int buffers, uint16_t blockSize, const std::string& file,
               int ceiling = 0, bool copies = false)
{
    Times t;
    if (cbtinitpool(buffers, blockSize) != 1)
        die("cbtinitpool");
    if (ceiling > 0 && cbtpoolceiling(ceiling) != 1)
        die("cbtpoolceiling");
    if (copies && cbtpoolcopies(-1) != 1)
        die("cbtpoolcopies");
    BTREE* bt = cbtcreate(file, compareBytes, blockSize);
    if (!bt)
        die("cbtcreate");
    {
        Clock c(n);
        for (int32_t i = 0; i < n; ++i)
            if (cbtinsert(bt, w.key(i), kKeyLength, i, true) != 1)
                die("cbtinsert");
        if (cbtflush(bt) != 1)
            die("cbtflush");
        t.insert = c.done();
    }
    {
        Clock c(n);
        for (int32_t i : w.findOrder) {
            int32_t rp = 0;
            if (cbtfind(bt, w.key(i), kKeyLength, &rp) != kCbtFoundEqual || rp != i)
                die("cbtfind");
        }
        t.find = c.done();
    }
    {
        // A new handle on the file starts before the first entry.
        Clock c(n);
        BTREE* walker = cbtopen(file, compareBytes);
        if (!walker)
            die("cbtopen");
        int count = 0;
        int32_t rp;
        uint8_t key[kKeyLength];
        while (cbtnext(walker, &rp) == 1) {
            cbtreadkey(walker, key, kKeyLength);
            ++count;
        }
        if (cbtclose(walker) != 1)
            die("cbtclose");
        if (count != n)
            die("scan");
        t.scan = c.done();
    }
    {
        Clock c(n);
        for (int32_t i : w.deleteOrder)
            if (cbtdelete(bt, w.key(i), kKeyLength, i) != 1)
                die("cbtdelete");
        if (cbtflush(bt) != 1)
            die("cbtflush");
        t.erase = c.done();
    }
    if (!cbtcheck(bt).empty())
        die("cbtcheck");
    if (cbtshutdown() != 1)
        die("cbtshutdown");
    return t;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench_btree: sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql);
    return s;
}

Times runSqlite(const Work& w, int n, const std::string& file)
{
    Times t;
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    exec(db, "CREATE TABLE t(k BLOB NOT NULL)");
    exec(db, "CREATE INDEX t_k ON t(k)");
    {
        Clock c(n);
        exec(db, "BEGIN");
        sqlite3_stmt* ins = prepare(db, "INSERT INTO t(rowid, k) VALUES(?, ?)");
        for (int32_t i = 0; i < n; ++i) {
            sqlite3_bind_int(ins, 1, i + 1);
            sqlite3_bind_blob(ins, 2, w.key(i), kKeyLength, SQLITE_STATIC);
            check(sqlite3_step(ins), db, "insert");
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec(db, "COMMIT");
        t.insert = c.done();
    }
    {
        // The rowid is part of every index entry: the search never leaves
        // the index, as the B+tree's gives the record pointer.
        Clock c(n);
        exec(db, "BEGIN");
        sqlite3_stmt* sel = prepare(db, "SELECT rowid FROM t WHERE k = ?");
        for (int32_t i : w.findOrder) {
            sqlite3_bind_blob(sel, 1, w.key(i), kKeyLength, SQLITE_STATIC);
            if (sqlite3_step(sel) != SQLITE_ROW || sqlite3_column_int(sel, 0) != i + 1) {
                std::fprintf(stderr, "bench_btree: sqlite find failed\n");
                std::exit(1);
            }
            sqlite3_reset(sel);
        }
        sqlite3_finalize(sel);
        exec(db, "COMMIT");
        t.find = c.done();
    }
    {
        Clock c(n);
        exec(db, "BEGIN");
        sqlite3_stmt* scan = prepare(db, "SELECT k, rowid FROM t ORDER BY k");
        int count = 0;
        while (sqlite3_step(scan) == SQLITE_ROW) {
            if (sqlite3_column_bytes(scan, 0) == kKeyLength)
                ++count;
        }
        sqlite3_finalize(scan);
        exec(db, "COMMIT");
        if (count != n) {
            std::fprintf(stderr, "bench_btree: sqlite scan found %d rows\n", count);
            std::exit(1);
        }
        t.scan = c.done();
    }
    {
        Clock c(n);
        exec(db, "BEGIN");
        sqlite3_stmt* del = prepare(db, "DELETE FROM t WHERE k = ?");
        for (int32_t i : w.deleteOrder) {
            sqlite3_bind_blob(del, 1, w.key(i), kKeyLength, SQLITE_STATIC);
            check(sqlite3_step(del), db, "delete");
            sqlite3_reset(del);
        }
        sqlite3_finalize(del);
        exec(db, "COMMIT");
        t.erase = c.done();
    }
    sqlite3_close(db);
    return t;
}

void row(const char* phase, int n, const Phase& small, const Phase& large, const Phase& sqlite)
{
    auto rate = [n](double s) { return s > 0 ? double(n) / s / 1000.0 : 0.0; };
    std::printf("%-7s %8.3f s %6.0f k/s  %8.3f s %6.0f k/s", phase, small.seconds, rate(small.seconds), large.seconds,
                rate(large.seconds));
    if (sqlite.seconds > 0)
        std::printf("  %8.3f s %6.0f k/s  %6.2f", sqlite.seconds, rate(sqlite.seconds), sqlite.seconds / large.seconds);
    std::printf("\n");
}

// Processor time (user and system): steadier than wall time on a busy machine.
void cpuRow(const char* phase, const Phase& small, const Phase& large, const Phase& sqlite)
{
    std::printf("%-7s %8.3f s %17.3f s", phase, small.cpu, large.cpu);
    if (sqlite.seconds > 0)
        std::printf("  %17.3f s   %6.2f", sqlite.cpu, large.cpu > 0 ? sqlite.cpu / large.cpu : 0.0);
    std::printf("\n");
}

// System time and read and write system calls per key, beside the ratio of
// processor times.
void sysRow(const char* phase, const Phase& large, const Phase& sized, const Phase& sqlite)
{
    std::printf("%-7s %7.3f s %6.2f c  %7.3f s %6.2f c", phase, large.sys, large.calls, sized.sys,
                sized.calls);
    if (sqlite.seconds > 0)
        std::printf("  %7.3f s %6.2f c   %6.2f %6.2f", sqlite.sys, sqlite.calls,
                    large.cpu > 0 ? sqlite.cpu / large.cpu : 0.0,
                    sized.cpu > 0 ? sqlite.cpu / sized.cpu : 0.0);
    std::printf("\n");
}

// Block reads and writes per key of the B+tree runs.
void transfers(const char* phase, const Phase& small, const Phase& large)
{
    std::printf("%-7s %9.2f r %6.2f w  %10.2f r %6.2f w\n", phase, small.reads, small.writes, large.reads,
                large.writes);
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 1000000;
    bool withSqlite = true;
    bool withSmall = true;
    uint16_t blockSize = 512;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--kinfold-only") {
            withSqlite = false;
        } else if (a == "--no-small") {
            withSmall = false;
        } else if (a == "--block" && i + 1 < argc) {
            blockSize = uint16_t(std::atoi(argv[++i]));
        } else if (!a.empty() && a[0] != '-' && std::atoi(a.c_str()) > 0) {
            n = std::atoi(a.c_str());
        } else {
            std::fprintf(stderr, "usage: bench_btree [KEYS] [--kinfold-only] [--no-small] [--block B]\n");
            return 2;
        }
    }
    auto dir = std::filesystem::temp_directory_path() / ("kinfold-bench-btree-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    kinfold::io::setFileSystem(&g_fs);
    Work w = makeWork(n);
    std::printf("%d random %d-byte keys, %u-byte blocks; SQLite %s, default page size and cache\n\n", n, kKeyLength,
                unsigned(blockSize), sqlite3_libversion());
    Times small{};
    if (withSmall)
        small = runBtree(w, n, 5, blockSize, (dir / "SMALL.IDX").string());
    Times large = runBtree(w, n, 4096, blockSize, (dir / "LARGE.IDX").string());
    // A pool of 16 buffers growing with the blocks it meets up to an eighth
    // of memory (at most 128 MiB of blocks): the application's pool on a
    // family whose index files are that large.
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    long long share = pages > 0 && pageSize > 0 ? (long long)pages * pageSize / 8 : 0;
    int ceiling = int(std::max<long long>(std::min<long long>(share, 128ll << 20) / blockSize, 32768));
    Times sized = runBtree(w, n, 16, blockSize, (dir / "SIZED.IDX").string(), ceiling);
    Times copied = runBtree(w, n, 4096, blockSize, (dir / "COPIES.IDX").string(), 0, true);
    Times lite{};
    if (withSqlite)
        lite = runSqlite(w, n, (dir / "keys.sqlite").string());
    std::printf("%-7s %19s  %19s  %19s  %6s\n", "phase", "B+tree, 5 buffers", "B+tree, 4096 buffers",
                withSqlite ? "SQLite 3" : "", withSqlite ? "ratio" : "");
    row("insert", n, small.insert, large.insert, lite.insert);
    row("find", n, small.find, large.find, lite.find);
    row("scan", n, small.scan, large.scan, lite.scan);
    row("delete", n, small.erase, large.erase, lite.erase);
    std::printf("\nprocessor time\n");
    cpuRow("insert", small.insert, large.insert, lite.insert);
    cpuRow("find", small.find, large.find, lite.find);
    cpuRow("scan", small.scan, large.scan, lite.scan);
    cpuRow("delete", small.erase, large.erase, lite.erase);
    std::printf("\nB+tree with the pool sized to memory (%d buffers at most)\n", ceiling);
    row("insert", n, small.insert, sized.insert, lite.insert);
    row("find", n, small.find, sized.find, lite.find);
    row("scan", n, small.scan, sized.scan, lite.scan);
    row("delete", n, small.erase, sized.erase, lite.erase);
    std::printf(
        "\nsystem time (s) and read and write system calls per key (c); processor-time ratio SQLite / "
        "B+tree\n%-7s %19s  %19s  %19s  %13s\n",
        "phase", "4096 buffers", "sized pool", withSqlite ? "SQLite 3" : "", withSqlite ? "4096  sized" : "");
    sysRow("insert", large.insert, sized.insert, lite.insert);
    sysRow("find", large.find, sized.find, lite.find);
    sysRow("scan", large.scan, sized.scan, lite.scan);
    sysRow("delete", large.erase, sized.erase, lite.erase);
    if (withSqlite) {
        // The headline: the engine with the pool the application makes
        // (sized to the index it serves), beside 4096 fixed buffers with and
        // without copies of clean blocks beneath them (4096 buffers of 512
        // bytes match SQLite's default cache of 2000 KiB).
        std::printf("\nspeed over SQLite (processor time, above 1: the B+tree is faster), system time (s) "
                    "and read and write system calls per key (c)\n%-7s %27s  %27s  %27s  %17s\n",
                    "phase", "application's pool", "4096 buffers + copies", "4096 buffers", "SQLite 3");
        auto cell = [](const Phase& ours, const Phase& theirs) {
            std::printf("  %6.2f %8.3f s %6.2f c", ours.cpu > 0 ? theirs.cpu / ours.cpu : 0.0, ours.sys,
                        ours.calls);
        };
        auto headline = [&](const char* phase, const Phase& app, const Phase& copy, const Phase& fixed,
                            const Phase& lite) {
            std::printf("%-7s", phase);
            cell(app, lite);
            cell(copy, lite);
            cell(fixed, lite);
            std::printf("  %6.3f s %6.2f c\n", lite.sys, lite.calls);
        };
        headline("insert", sized.insert, copied.insert, large.insert, lite.insert);
        headline("find", sized.find, copied.find, large.find, lite.find);
        headline("scan", sized.scan, copied.scan, large.scan, lite.scan);
        headline("delete", sized.erase, copied.erase, large.erase, lite.erase);
    }
    std::printf("\nblock reads (r) and writes (w) per key\n");
    transfers("insert", small.insert, large.insert);
    transfers("find", small.find, large.find);
    transfers("scan", small.scan, large.scan);
    transfers("delete", small.erase, large.erase);
    std::printf("4096 buffers + copies\n");
    transfers("insert", copied.insert, copied.insert);
    transfers("find", copied.find, copied.find);
    transfers("scan", copied.scan, copied.scan);
    transfers("delete", copied.erase, copied.erase);
    std::printf("sized pool\n");
    transfers("insert", sized.insert, sized.insert);
    transfers("find", sized.find, sized.find);
    transfers("scan", sized.scan, sized.scan);
    transfers("delete", sized.erase, sized.erase);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
