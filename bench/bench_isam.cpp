// The ISAM record manager on a table shaped like the individuals' table (13
// string fields of realistic lengths, a unique index on the id and one on
// surname + name), against SQLite 3 doing the same work on the same records in
// the same run:
//
//   add      every record
//   find     each record by its id, in random order, and read it
//   scan     every record in name order, read
//   update   10% of the records, each growing by about 20 bytes
//   delete   another 10%
//
//   bench_isam [RECORDS] [--kinfold-only]     (default 200000 records)
//
// --kinfold-only skips SQLite (for profiling the ISAM level alone).
//
// Each phase ends with its changes on the disk: isamflush for the ISAM level,
// COMMIT for SQLite (one transaction per phase, default journal and
// synchronous settings).  The ISAM level runs with the application's pool
// (isaminit's default: 512-byte buffers, growing with the blocks it serves up
// to an eighth of memory) against SQLite's default cache of 2000 KiB.  Records are made before
// any timing; files live in a temporary directory removed at the end.
#include "isam/isam.h"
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

using namespace kinfold::isam;
using kinfold::bench::sysSeconds;
using kinfold::bench::systemCalls;

namespace {

// The field arrays in this program follow this order, and position 12, NOTES, is the field that
// the update phase rewrites. The list of names carries a closing nullptr, hence kFields + 1.
constexpr int kFields = 13;
const char* const kFieldNames[kFields + 1] = {
    "INDIVIDUALID", "SURNAME",    "NAME",          "SEX",       "BIRTHDATE",  "BIRTHPLACE", "CHRISTENDATE",
    "CHRISTENPLACE", "DEATHDATE", "DEATHPLACE", "BURIALDATE", "BURIALPLACE", "NOTES",      nullptr};

// One record in the form isamadd takes it. The pointers in values refer to the strings of this
// same object, so a copied Person would still point into the original; people is therefore filled
// in place and passed on by reference.
struct Person {
    std::vector<std::string> fields;  // kFields values
    std::vector<const char*> values;  // pointers to them, then nullptr

    // Must run again after any change to fields, because assigning a string may move its
    // characters. The closing nullptr marks the end of the list.
    void point()
    {
        values.clear();
        for (const std::string& f : fields)
            values.push_back(f.c_str());
        values.push_back(nullptr);
    }
};

// Strings together count random parts and capitalises the first letter: "ker" and "son" give
// "Kerson". count must be at least 1, since s[0] is rewritten.
std::string syllables(std::mt19937& rng, int count)
{
    static const char* const parts[] = {"ba", "ker", "son", "mil", "ler", "an", "der", "wood", "ham", "ton",
                                        "ri", "chard", "el", "li", "ot", "ma", "ry", "jo", "hn", "ste",
                                        "ven", "ha", "rper", "gr", "een", "whi", "te", "ro", "berts", "ca"};
    std::string s;
    for (int i = 0; i < count; ++i)
        s += parts[rng() % (sizeof parts / sizeof *parts)];
    // This arithmetic holds only for a lower-case letter, so every entry of parts has to start
    // with one.
    s[0] = char(s[0] - 'a' + 'A');
    return s;
}

// Days stop at 28 so that the date exists in every month; years run from 1700 to 1999. The longest
// result, such as "28 NOV 1999", has 11 characters.
std::string date(std::mt19937& rng)
{
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u %s %u", 1 + unsigned(rng() % 28), months[rng() % 12], 1700 + unsigned(rng() % 300));
    return buf;
}

// Gives two or three syllables and a region, for instance "Hamton, Cork, Ireland".
std::string place(std::mt19937& rng)
{
    static const char* const regions[] = {"Illinois, USA", "Yorkshire, England", "Ontario, Canada", "Bavaria, Germany",
                                          "Cork, Ireland", "New South Wales, Australia"};
    return syllables(rng, 2 + int(rng() % 2)) + ", " + regions[rng() % 6];
}

// Builds n records from a generator with a fixed seed, so repeated runs of one build work on the
// same data.
std::vector<Person> makePeople(int n)
{
    std::mt19937 rng(4711);
    // Names are drawn from small pools so that keys repeat in the name index: with 200000 records
    // and 2000 surnames, a surname drawn has about 100 holders.
    std::vector<std::string> surnames, names;
    for (int i = 0; i < 2000; ++i)
        surnames.push_back(syllables(rng, 2 + int(rng() % 2)));
    for (int i = 0; i < 400; ++i)
        names.push_back(syllables(rng, 1 + int(rng() % 3)));
    std::vector<Person> people(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Person& p = people[std::size_t(i)];
        char id[16];
        // The id is the record number padded on the left with blanks to eight places, so that text
        // order equals number order: 9 becomes "       9" and sorts before "      10".
        std::snprintf(id, sizeof id, "%8d", i);
        // Two of three individuals have died. Only they can have death and burial fields, and each
        // burial field is filled for half of them, about a third of all records; the others stay
        // empty strings, not null pointers.
        bool died = rng() % 3 != 0;
        p.fields = {id,
                    surnames[rng() % surnames.size()],
                    names[rng() % names.size()] + " " + names[rng() % names.size()],
                    rng() % 2 ? "M" : "F",
                    date(rng),
                    place(rng),
                    rng() % 2 ? date(rng) : "",
                    rng() % 2 ? place(rng) : "",
                    died ? date(rng) : "",
                    died ? place(rng) : "",
                    died && rng() % 2 ? date(rng) : "",
                    died && rng() % 2 ? place(rng) : "",
                    std::string(rng() % 60, 'n')};
        p.point();
    }
    return people;
}

// Wall-clock and CPU time (user + system) of a phase.  The machine may be
// shared: CPU time is the steadier measure of the work itself, wall-clock
// time also counts waiting for the disk.
struct Cost {
    double wall = 0, cpu = 0;
    double sys = 0;  // system time
    long calls = 0;  // read and write system calls
};

// Takes its readings when constructed, and elapsed() returns the differences from them without
// stopping it. Assigning a new Stopwatch starts the next phase, leaving out whatever was done in
// between.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuNow();
    double sys = sysSeconds();
    long calls = systemCalls();

    // CPU time of the whole process, all threads included, in seconds.
    static double cpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    Cost elapsed() const
    {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                cpuNow() - cpu, sysSeconds() - sys, systemCalls() - calls};
    }
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_isam: %s failed: %s (isamerrno %d)\n", what, isamerrmsg(isamerrno), isamerrno);
    std::exit(1);
}

// The choice of records for each phase, made once and handed to both engines so that they touch
// the same records in the same order.
struct Work {
    std::vector<int> findOrder;    // every record, shuffled
    std::vector<int> updates;      // 10%
    std::vector<int> deletes;      // another 10%
    // Runs parallel to updates: grownNotes[k] is the new text for record updates[k].
    std::vector<std::string> grownNotes;
};

Work makeWork(const std::vector<Person>& people)
{
    Work w;
    std::mt19937 rng(815);
    w.findOrder.resize(people.size());
    for (std::size_t i = 0; i < people.size(); ++i)
        w.findOrder[i] = int(i);
    std::shuffle(w.findOrder.begin(), w.findOrder.end(), rng);
    std::size_t tenth = people.size() / 10;
    // Updates and deletes are neighbouring slices of the shuffled order, so they are random and
    // never overlap. With 200000 records, positions 0 to 19999 are updated and 20000 to 39999
    // deleted.
    w.updates.assign(w.findOrder.begin(), w.findOrder.begin() + std::ptrdiff_t(tenth));
    w.deletes.assign(w.findOrder.begin() + std::ptrdiff_t(tenth), w.findOrder.begin() + std::ptrdiff_t(2 * tenth));
    // The suffix adds 22 bytes. Building the texts here keeps that work out of the timed update
    // loops.
    for (int u : w.updates)
        w.grownNotes.push_back(people[std::size_t(u)].fields[12] + " and twenty bytes more");
    return w;
}

struct Timings {
    Cost add, find, scan, update, remove;
    long scanned = 0;
};

// ---- The ISAM level -------------------------------------------------------------

Timings runIsam(const std::string& dir, std::vector<Person>& people, const Work& w)
{
    Timings t;
    if (isaminit() != 1)
        fail("isaminit");
    std::string base = dir + "/IndiviDB";
    ISAMDB* db = isamcreate(base.c_str(), 512, kFieldNames);
    if (!db)
        fail("isamcreate");
    const char* byId[] = {"INDIVIDUALID", nullptr};
    const char* byName[] = {"SURNAME", "NAME", nullptr};
    // Both indexes exist before the first record is added, so the add phase includes their upkeep,
    // as it does for SQLite.
    if (isamaddindex(db, "IndiviID,U", byId) != 1 || isamaddindex(db, "IndiviNM", byName) != 1)
        fail("isamaddindex");
    ISAMINDEX* idIndex = isamindex(db, "IndiviID,U");
    ISAMINDEX* nameIndex = isamindex(db, "IndiviNM");

    Stopwatch start;
    for (Person& p : people)
        if (isamadd(db, nullptr, p.values.data()) != 1)
            fail("isamadd");
    if (isamflush(db) != 1)
        fail("isamflush");
    // Read after the flush, so that writing the changes out counts towards the phase.
    t.add = start.elapsed();

    char* fields[kFields + 1];
    static char buffer[4096];
    start = Stopwatch();
    for (int i : w.findOrder) {
        // A key is a list of column values closed by nullptr; this index has a single column.
        const char* key[] = {people[std::size_t(i)].values[0], nullptr};
        // Only the result 2 from isamfind is accepted as a hit, whereas the other calls report
        // success with 1. The read then goes through the same index that the find positioned.
        if (isamfind(db, idIndex, key) != 2 || isamread(db, idIndex, fields, buffer, sizeof buffer) != 1)
            fail("isamfind");
    }
    t.find = start.elapsed();

    start = Stopwatch();
    // Any result other than 1 ends the walk. The number of records reached is kept, and main
    // compares it with SQLite's.
    for (int rc = isamfirst(db, nameIndex); rc == 1; rc = isamnext(db, nameIndex)) {
        if (isamread(db, nameIndex, fields, buffer, sizeof buffer) != 1)
            fail("isamread");
        ++t.scanned;
    }
    t.scan = start.elapsed();

    start = Stopwatch();
    for (std::size_t k = 0; k < w.updates.size(); ++k) {
        Person& p = people[std::size_t(w.updates[k])];
        const char* key[] = {p.values[0], nullptr};
        if (isamfind(db, idIndex, key) != 2 || isamread(db, idIndex, fields, buffer, sizeof buffer) != 1)
            fail("isamfind for update");
        std::vector<const char*> values(fields, fields + kFields);
        // Only NOTES is replaced; the other values go back as they were read, so the keys of both
        // indexes stay the same.
        values[12] = w.grownNotes[k].c_str();
        if (isamupdate(db, idIndex, values.data()) != 1)
            fail("isamupdate");
    }
    if (isamflush(db) != 1)
        fail("isamflush");
    t.update = start.elapsed();

    start = Stopwatch();
    for (int d : w.deletes) {
        const char* key[] = {people[std::size_t(d)].values[0], nullptr};
        // isamdelete gets no key: it works on the record that the find has just made current in
        // idIndex.
        if (isamfind(db, idIndex, key) != 2 || isamdelete(db, idIndex) != 1)
            fail("isamdelete");
    }
    if (isamflush(db) != 1)
        fail("isamflush");
    t.remove = start.elapsed();

    // Checks the table after all phases, outside the timings, and stops the program on the first
    // problem, so no figures are printed for a damaged file.
    IsamCheckReport r = isamcheck(db);
    if (!r.problems.empty()) {
        std::fprintf(stderr, "bench_isam: isamcheck: %s\n", r.problems.front().c_str());
        std::exit(1);
    }
    if (isamclose(db) != 1 || isamexit() != 1)
        fail("isamclose");
    return t;
}

// ---- SQLite ---------------------------------------------------------------------------

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench_isam: sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// The caller owns the statement and must finalize it before the database is closed.
sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql);
    return s;
}

// Reads every column of the current row, as the ISAM level's read does.
std::size_t readRow(sqlite3_stmt* s)
{
    // The sum makes use of what was read: a column counts its bytes plus one if it is not NULL, so
    // a note of 5 bytes adds 6 and an empty string adds 1.
    std::size_t n = 0;
    for (int c = 0; c < kFields; ++c)
        n += std::size_t(sqlite3_column_bytes(s, c)) + (sqlite3_column_text(s, c) ? 1 : 0);
    return n;
}

Timings runSqlite(const std::string& dir, const std::vector<Person>& people, const Work& w)
{
    Timings t;
    sqlite3* db = nullptr;
    check(sqlite3_open((dir + "/individuals.sqlite").c_str(), &db), db, "open");
    std::string create = "CREATE TABLE indivi (";
    for (int f = 0; f < kFields; ++f)
        create += std::string(f ? ", " : "") + kFieldNames[f] + " TEXT";
    create += ")";
    exec(db, create.c_str());
    // The ISAM level compares these strings without regard to case.
    exec(db, "CREATE UNIQUE INDEX indiviid ON indivi (INDIVIDUALID COLLATE NOCASE)");
    // SQLite uses an index for a comparison or an ordering only if the collations agree, which is
    // why the queries below repeat COLLATE NOCASE.
    exec(db, "CREATE INDEX indivinm ON indivi (SURNAME COLLATE NOCASE, NAME COLLATE NOCASE)");

    Stopwatch start;
    exec(db, "BEGIN");
    sqlite3_stmt* ins = prepare(db, "INSERT INTO indivi VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const Person& p : people) {
        // Parameters are numbered from 1, fields from 0. SQLITE_STATIC makes SQLite use the
        // caller's bytes without copying them; they must stay unchanged while bound, and people
        // outlives the statement.
        for (int f = 0; f < kFields; ++f)
            sqlite3_bind_text(ins, f + 1, p.values[std::size_t(f)], -1, SQLITE_STATIC);
        check(sqlite3_step(ins), db, "insert");
        // A statement has to be reset before new values can be bound to it.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    t.add = start.elapsed();

    std::size_t bytes = 0;
    start = Stopwatch();
    // One transaction around all the lookups spares SQLite taking and releasing its read lock for
    // each of them.
    exec(db, "BEGIN");
    sqlite3_stmt* sel = prepare(db, "SELECT * FROM indivi WHERE INDIVIDUALID = ? COLLATE NOCASE");
    for (int i : w.findOrder) {
        sqlite3_bind_text(sel, 1, people[std::size_t(i)].values[0], -1, SQLITE_STATIC);
        // A missing record gives SQLITE_DONE, which check would let pass, so an error code is
        // handed over instead to end the run.
        if (sqlite3_step(sel) != SQLITE_ROW)
            check(SQLITE_ERROR, db, "find");
        bytes += readRow(sel);
        sqlite3_reset(sel);
    }
    exec(db, "COMMIT");
    t.find = start.elapsed();

    start = Stopwatch();
    exec(db, "BEGIN");
    sqlite3_stmt* scan =
        prepare(db, "SELECT * FROM indivi ORDER BY SURNAME COLLATE NOCASE, NAME COLLATE NOCASE");
    while (sqlite3_step(scan) == SQLITE_ROW) {
        bytes += readRow(scan);
        ++t.scanned;
    }
    sqlite3_finalize(scan);
    exec(db, "COMMIT");
    t.scan = start.elapsed();

    start = Stopwatch();
    exec(db, "BEGIN");
    sqlite3_stmt* upd = prepare(db, "UPDATE indivi SET NOTES = ? WHERE INDIVIDUALID = ? COLLATE NOCASE");
    for (std::size_t k = 0; k < w.updates.size(); ++k) {
        sqlite3_bind_text(upd, 1, w.grownNotes[k].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(upd, 2, people[std::size_t(w.updates[k])].values[0], -1, SQLITE_STATIC);
        check(sqlite3_step(upd), db, "update");
        sqlite3_reset(upd);
    }
    sqlite3_finalize(upd);
    exec(db, "COMMIT");
    t.update = start.elapsed();

    start = Stopwatch();
    exec(db, "BEGIN");
    sqlite3_stmt* del = prepare(db, "DELETE FROM indivi WHERE INDIVIDUALID = ? COLLATE NOCASE");
    for (int d : w.deletes) {
        sqlite3_bind_text(del, 1, people[std::size_t(d)].values[0], -1, SQLITE_STATIC);
        check(sqlite3_step(del), db, "delete");
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    exec(db, "COMMIT");
    t.remove = start.elapsed();

    // sqlite3_close refuses to close while a prepared statement is left, so the last one goes
    // first.
    sqlite3_finalize(sel);
    sqlite3_close(db);
    if (bytes == 0)
        std::fprintf(stderr, "bench_isam: nothing read\n");
    return t;
}

// Prints one phase. Ratios are SQLite's time over ours: 2 seconds against 3 gives 1.50. The column
// after them is our records per CPU second.
void row(const char* phase, std::size_t count, Cost ours, Cost theirs)
{
    // Keeps the calls per record from dividing by zero when a phase had no records.
    double n = count ? double(count) : 1.0;
    std::printf("%-8s %8zu %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f %10.0f %8.3f %8.3f %7.2f %7.2f\n", phase,
                count, ours.wall, theirs.wall, theirs.wall / ours.wall, ours.cpu, theirs.cpu,
                theirs.cpu / ours.cpu, double(count) / ours.cpu, ours.sys, theirs.sys, double(ours.calls) / n,
                double(theirs.calls) / n);
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 200000;
    bool kinfoldOnly = false;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--kinfold-only")
            kinfoldOnly = true;
        else
            n = std::atoi(argv[a]);
    }
    // Ten records are the least that give one update and one delete. Text that is not a number
    // becomes 0 in atoi and ends up here too.
    if (n < 10) {
        std::fprintf(stderr, "usage: bench_isam [RECORDS] [--kinfold-only]\n");
        return 2;
    }
    // The process id keeps simultaneous runs in separate directories.
    auto dir = std::filesystem::temp_directory_path() / ("kinfold-bench-isam-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::vector<Person> people = makePeople(n);
    Work work = makeWork(people);
    Timings ours = runIsam(dir.string(), people, work);
    // Without SQLite our own figures fill its columns, so the time ratios come out as 1 and the
    // scan counts agree.
    Timings sqlite = kinfoldOnly ? ours : runSqlite(dir.string(), people, work);
    std::filesystem::remove_all(dir);

    std::printf("%d records; the application's ISAM pool (512-byte blocks, sized to memory), SQLite default "
                "cache\n\n",
                n);
    std::printf("%-8s %8s %10s %10s %7s %10s %10s %7s %10s %8s %8s %7s %7s\n", "phase", "count", "wall ours",
                "wall sql", "ratio", "cpu ours", "cpu sql", "ratio", "ours/cpu-s", "sys ours", "sys sql",
                "c/key", "c/key");
    row("add", people.size(), ours.add, sqlite.add);
    row("find", work.findOrder.size(), ours.find, sqlite.find);
    row("scan", std::size_t(ours.scanned), ours.scan, sqlite.scan);
    row("update", work.updates.size(), ours.update, sqlite.update);
    row("delete", work.deletes.size(), ours.remove, sqlite.remove);
    std::printf(
        "\nseconds; ratio = our speed over SQLite's, sqlite / kinfold (above 1: kinfold is faster), as "
        "bench_btree prints it; c/key: read and write system calls per record, ours then sqlite's\n");
    // A cross-check that both engines walked the same number of records; otherwise their scan
    // times would not be comparable.
    if (ours.scanned != sqlite.scanned)
        std::printf("warning: scanned %ld records, sqlite %ld\n", ours.scanned, sqlite.scanned);
    return 0;
}
