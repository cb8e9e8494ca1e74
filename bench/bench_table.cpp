// The large-family table: import, export, list, check, re-index and opening a
// family with one person at the centre of the view, each run as its own
// kinfold-cli process on a generated file, with the time the same file takes
// only to be read and split into lines as the floor.  Each row gives wall
// and processor seconds, system seconds, the ratio to the floor and the
// process's peak memory.
//
//   bench_table [--individuals N] [--million] [--seed S] [--runs R]
//               [--cli PATH] [--before PATH] [--keep DIR] [--family DIR]
//
// N defaults to 100000; --million adds a run of 1,000,000 individuals (kept
// out of CI, which only builds this program).  PATH defaults to the
// kinfold-cli of the same build.  With --before a second kinfold-cli (an
// older build) runs the same steps on the same file in the same run,
// alternating with the first, and the table shows both and their ratio.
// Each step runs R times (default 1) and the best wall time is kept; with a
// busy machine, compare the processor seconds.  --family DIR measures only
// the open of an existing family with person 1 at the centre (processes and
// in this process), on DIR as it is.
//
// Opening the family with a person at the centre is also measured in this
// process, as the desktop program does it (the process figure is mostly the
// start of a program): open the family for writing under the lock with the
// check at open (or its stamp), make the person the centre and fill the
// view, then close the family, which stamps it.  The row gives the first
// open after the processes' steps and the median of the opens after it.
#include "app/familyhold.h"
#include "editing/familyview.h"
#include "gedcom/generate.h"
#include "gedcom/lines.h"
#include "genealogy/family.h"
#include "genealogy/familylock.h"
#include "genealogy/individualid.h"
#include "genealogy/terminalmessages.h"
#include "isam/isam.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kinfold;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct Figure {
    double wall = -1;
    double user = 0;
    double sys = 0;
    long peakKb = 0;
    long pageFaults = 0;  // minor page faults: each one is dear on a virtual machine
    bool ok = true;
};

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs `program args...` with stdout to `out` (or /dev/null) and stderr to
// /dev/null, and measures it.  The child is started with posix_spawn, which
// shares this process's memory until the exec: a forked child would pay for
// copying pages of this process before the program even starts, and that
// would be counted as the program's.
Figure runProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& out = {})
{
    Figure f;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto t = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid) {
        f.ok = false;
        return f;
    }
    f.wall = std::chrono::duration<double>(Clock::now() - t).count();
    f.user = seconds(u.ru_utime);
    f.sys = seconds(u.ru_stime);
    f.peakKb = u.ru_maxrss;
    f.pageFaults = u.ru_minflt;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

// Keeps the run with the least wall time.
void keepBest(Figure& best, const Figure& f)
{
    if (best.wall < 0 || (f.wall >= 0 && f.wall < best.wall))
        best = f;
    best.ok = best.ok && f.ok;
}

// The floor: read the file in pieces and split it into lines.
Figure lineFloor(const std::string& path)
{
    rusage a{}, b{};
    getrusage(RUSAGE_SELF, &a);
    auto t = Clock::now();
    Figure f;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        f.ok = false;
        return f;
    }
    std::string buf, carry;
    buf.resize(1 << 20);
    uint64_t lines = 0;
    size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
        // Lines that cross a piece's end are carried into the next piece.
        size_t cut = std::string_view(buf.data(), got).find_last_of("\r\n");
        if (cut == std::string_view::npos) {
            carry.append(buf.data(), got);
            continue;
        }
        carry.append(buf.data(), cut + 1);
        gedcom::LineReader r(carry);
        std::string_view l;
        while (r.next(l))
            ++lines;
        carry.assign(buf.data() + cut + 1, got - cut - 1);
    }
    gedcom::LineReader r(carry);
    std::string_view l;
    while (r.next(l))
        ++lines;
    std::fclose(in);
    f.wall = std::chrono::duration<double>(Clock::now() - t).count();
    getrusage(RUSAGE_SELF, &b);
    f.user = seconds(b.ru_utime) - seconds(a.ru_utime);
    f.sys = seconds(b.ru_stime) - seconds(a.ru_stime);
    f.peakKb = 0;
    f.ok = lines > 0;
    return f;
}

struct Step {
    const char* name;
    Figure figure[2];  // the program under test, the one before it
};

// The open of the family with a person at the centre, in this process.
struct Operation {
    double first = -1;   // seconds: the first open after the processes' steps
    double median = -1;  // seconds: the median of the opens after it
    double close = -1;   // seconds: the median close (with its stamp)
    int rounds = 0;
    bool ok = true;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Opens the family in `dir` as the desktop program does, makes `id` the
// centre of the view and fills it, and closes the family; `rounds` times.
Operation openAndCentre(const std::string& dir, genealogy::IndividualId id, int rounds)
{
    namespace gen = genealogy;
    gen::TerminalMessages messages(false, stderr, stderr);
    gen::ScopedUserMessages scope(messages);
    Operation op;
    std::vector<double> opens, closes;
    if (isam::isaminit() != 1) {
        op.ok = false;
        return op;
    }
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        gen::SetDBPath(dir);
        std::vector<std::string> damage;
        bool ok = app::OpenFamilyForEditing(damage) == gen::FamilyOpen::Opened && damage.empty();
        if (ok) {
            editing::FamilyView& v = editing::familyView();
            v.reset();
            v.centreIndividualId = id;
            editing::ShowCentreAgain();
            ok = v.box(editing::kIndividualBox).holdsIndividual();
        }
        auto opened = Clock::now();
        ok = app::CloseHeldFamily() == 1 && ok;
        double open = std::chrono::duration<double>(opened - t).count();
        if (r == 0)
            op.first = open;
        else
            opens.push_back(open);
        closes.push_back(std::chrono::duration<double>(Clock::now() - opened).count());
        op.ok = op.ok && ok;
    }
    editing::familyView().reset();
    gen::familyLock().release();
    op.ok = isam::isamexit() == 1 && op.ok;
    op.median = median(opens);
    op.close = median(closes);
    op.rounds = rounds;
    return op;
}

// Runs the table's steps with `cli` in `work`; `figures` gets one entry per
// step, in the order of `names`.
void runSteps(const std::string& cli, const fs::path& work, const std::string& input,
              const std::string& viewId, std::vector<Figure>& figures, Operation* op = nullptr)
{
    fs::remove_all(work);
    fs::create_directories(work);
    std::string dir = (work / "family").string();
    std::string out = (work / "export.ged").string();
    figures.clear();
    Figure made = runProcess(cli, {"create", dir});
    if (!made.ok) {
        figures.assign(6, Figure{-1, 0, 0, 0, false});
        return;
    }
    figures.push_back(runProcess(cli, {"import", dir, input}));
    figures.push_back(runProcess(cli, {"export", dir, out}));
    figures.push_back(runProcess(cli, {"list", dir}));
    figures.push_back(runProcess(cli, {"check", dir}));
    figures.push_back(runProcess(cli, {"reindex", dir}));
    figures.push_back(runProcess(cli, {"view", dir, viewId}));
    if (op)
        *op = openAndCentre(dir + "/", genealogy::IndividualId(std::stol(viewId)), 21);
    fs::remove_all(work);
}

constexpr const char* kSteps[] = {"import", "export all", "list in name order",
                                  "check",  "re-index",   "open + centre the view"};

void printRow(const char* name, const Figure& f, const Figure& floor)
{
    std::printf("  %-24s %8.3f %8.3f %8.3f %8.1f %8.0f%s", name, f.wall, f.user + f.sys, f.sys,
                floor.wall > 0 ? f.wall / floor.wall : 0.0, double(f.peakKb) / 1024.0, f.ok ? "" : " FAILED");
}

// Only the open of an existing family with person 1 at the centre: `runs`
// processes of each kinfold-cli, alternating, and the operation in this
// process.
bool runView(const std::string& family, int runs, const std::string& cli, const std::string& before)
{
    std::printf("\nopen %s with person 1 at the centre\n", family.c_str());
    const int programs = before.empty() ? 1 : 2;
    Figure best[2];
    std::vector<double> walls[2], cpus[2], syss[2], faults[2];
    for (int r = 0; r < runs; ++r)
        for (int p = 0; p < programs; ++p) {
            Figure f = runProcess(p == 0 ? cli : before, {"view", family, "1"});
            walls[p].push_back(f.wall);
            cpus[p].push_back(f.user + f.sys);
            syss[p].push_back(f.sys);
            faults[p].push_back(double(f.pageFaults));
            keepBest(best[p], f);
        }
    // A short process on a shared machine: the median tells more than the
    // best run when others build beside it.  Milliseconds: the process lives
    // a few of them.
    for (int p = 0; p < programs; ++p)
        std::printf("  %-24s %7.3f wall %7.3f cpu %7.3f sys %4ld page faults (ms, best of %d); median "
                    "%7.3f wall %7.3f cpu %7.3f sys %4.0f page faults\n",
                    p == 0 ? "process" : "process, before", best[p].wall * 1e3,
                    (best[p].user + best[p].sys) * 1e3, best[p].sys * 1e3, best[p].pageFaults, runs,
                    median(walls[p]) * 1e3, median(cpus[p]) * 1e3, median(syss[p]) * 1e3, median(faults[p]));
    std::string dir = family.ends_with('/') ? family : family + "/";
    Operation op = openAndCentre(dir, 1, 21);
    std::printf("  %-24s %7.3f first open, %7.3f median of %d, close %7.3f (ms, in this process)%s\n",
                "open + centre, in process", op.first * 1e3, op.median * 1e3, op.rounds - 1, op.close * 1e3,
                op.ok ? "" : " FAILED");
    return best[0].ok && op.ok;
}

bool runTable(uint64_t individuals, uint64_t seed, int runs, const std::string& cli,
              const std::string& before, const fs::path& dir)
{
    fs::create_directories(dir);
    std::string input = (dir / ("input-" + std::to_string(individuals) + ".ged")).string();
    std::FILE* out = std::fopen(input.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return false;
    }
    gedcom::GenerateResult g = gedcom::GenerateGedcom(out, individuals, seed);
    g.ok = std::fclose(out) == 0 && g.ok;
    if (!g.ok) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return false;
    }
    std::printf("\n%llu individuals, %llu families, %.1f MB (seed %llu)\n", (unsigned long long)g.individuals,
                (unsigned long long)g.families, double(g.bytes) / 1e6, (unsigned long long)seed);

    const int programs = before.empty() ? 1 : 2;
    Figure floor;
    std::vector<Step> steps;
    for (const char* n : kSteps)
        steps.push_back({n, {}});
    std::vector<Figure> figures;
    Operation op;
    for (int r = 0; r < runs; ++r) {
        keepBest(floor, lineFloor(input));
        for (int p = 0; p < programs; ++p) {
            Operation o;
            runSteps(p == 0 ? cli : before, dir / "work", input, "1", figures, p == 0 ? &o : nullptr);
            if (p == 0 && (op.rounds == 0 || o.median < op.median))
                op = o;
            for (size_t s = 0; s < steps.size(); ++s)
                keepBest(steps[s].figure[p], figures[s]);
        }
    }

    std::printf("  %-24s %8s %8s %8s %8s %8s\n", "work", "wall s", "cpu s", "sys s", "x floor", "peak MB");
    printRow("read + split (floor)", floor, floor);
    std::printf("\n");
    bool ok = floor.ok;
    for (const Step& s : steps) {
        printRow(s.name, s.figure[0], floor);
        ok = ok && s.figure[0].ok;
        if (programs == 2) {
            const Figure& b = s.figure[1];
            std::printf("   before: %8.3f wall %8.3f cpu %8.0f MB   faster x%.2f (cpu x%.2f)", b.wall,
                        b.user + b.sys, double(b.peakKb) / 1024.0,
                        s.figure[0].wall > 0 ? b.wall / s.figure[0].wall : 0.0,
                        s.figure[0].user + s.figure[0].sys > 0
                            ? (b.user + b.sys) / (s.figure[0].user + s.figure[0].sys)
                            : 0.0);
        }
        std::printf("\n");
    }
    std::printf("  %-24s %7.3f first open, %7.3f median of %d, close %7.3f (ms, in this process)%s\n",
                "open + centre, in process", op.first * 1e3, op.median * 1e3, op.rounds - 1, op.close * 1e3,
                op.ok ? "" : " FAILED");
    ok = ok && op.ok;
    fs::remove(input);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t individuals = 100000, seed = 1;
    int runs = 1;
    bool million = false;
    std::string cli, before, keep, family;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--individuals" && i + 1 < argc)
            individuals = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--million")
            million = true;
        else if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (a == "--before" && i + 1 < argc)
            before = argv[++i];
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "--family" && i + 1 < argc)
            family = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_table [--individuals N] [--million] [--seed S] [--runs R] "
                                 "[--cli PATH] [--before PATH] [--keep DIR] [--family DIR]\n");
            return 2;
        }
    }
    if (cli.empty()) {
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        cli = (self.parent_path().parent_path() / "src" / "cli" / "kinfold-cli").string();
    }
    if (access(cli.c_str(), X_OK) != 0 || (!before.empty() && access(before.c_str(), X_OK) != 0)) {
        std::fprintf(stderr, "no kinfold-cli at %s%s%s (--cli, --before)\n", cli.c_str(),
                     before.empty() ? "" : " or ", before.c_str());
        return 1;
    }
    if (!family.empty())
        return runView(family, runs, cli, before) ? 0 : 1;
    fs::path dir = keep.empty()
                       ? fs::temp_directory_path() / ("kinfold-bench-table-" + std::to_string(getpid()))
                       : fs::path(keep);
    std::printf("kinfold-cli: %s%s%s; best of %d run(s)\n", cli.c_str(),
                before.empty() ? "" : "; before: ", before.c_str(), runs);
    bool ok = runTable(individuals, seed, runs, cli, before, dir);
    if (million && individuals != 1000000)
        ok = runTable(1000000, seed, runs, cli, before, dir) && ok;
    if (keep.empty())
        fs::remove_all(dir);
    return ok ? 0 : 1;
}
