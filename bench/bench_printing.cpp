// Printouts to PDF on the Qt canvas, each timed once from the start of the
// layout to the file closed:
//  - the deepest pedigree (4 generations a chart, with its continuation
//    charts) of a family of 100,000 made by the program's generator;
//  - a full pedigree of 12 generations (4,095 ancestors, 585 charts);
//  - the browse list of the 100,000, every individual in name order.
//
//   bench_printing [--individuals N] [--seed S] [--keep DIR]
//
// The family is generated and imported before anything is timed; the time
// that takes is shown too.  Everything runs in a temporary directory,
// removed at the end unless --keep names one to use instead.
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "gedcom/generate.h"
#include "gedcom/import.h"
#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/recordbuffer.h"
#include "genealogy/schema.h"
#include "isam/isam.h"
#include "printing/pedigree.h"
#include "printing/reports.h"
#include "printing/ui/pdfoutput.h"

using namespace kinfold;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}
// Processor time of the whole process, all threads together, so it can exceed the wall time. Only
// the difference of two calls means anything.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Lets a printout run to its end, since it never asks to cancel, and remembers the last count
// reported. Each `recordDone` overwrites the one before, so `done` is taken as a running total and
// not as an increment.
class Pages final : public printing::PrintMonitor {
public:
    void recordDone(uint64_t done) override { pages = done; }
    bool cancelRequested() const override { return false; }
    uint64_t pages = 0;
};

// The individual with the most generations of ancestors, and that number;
// RelatiDB read once, depths by memo (a loop counts once).
std::pair<std::string, int> deepestPedigree()
{
    genealogy::FamilyDatabase& f = genealogy::family();
    std::unordered_map<std::string, std::pair<std::string, std::string>> parents;
    genealogy::RecordReader rec;
    int r = isam::isamfirst(f.relationships(), f.relatiID);
    while (r == 1 && rec.read(f.relationships(), f.relatiID) == 1) {
        // The fields are copied into strings of their own because `rec` is filled again on the
        // next round. A second record for the same individual replaces the first.
        parents[std::string(rec.field(genealogy::kRelIndividualId))] = {
            std::string(rec.field(genealogy::kFatherId)), std::string(rec.field(genealogy::kMotherId))};
        r = isam::isamnext(f.relationships(), f.relatiID);
    }
    std::unordered_map<std::string, int> depth;
    // Depth of an individual is 1 plus the deeper of the two parents. An empty id (parent not
    // known) counts 0, and a parent with no record here counts 1. The recursion goes as deep as
    // the longest line of ancestors.
    std::function<int(const std::string&)> depthOf = [&](const std::string& id) -> int {
        if (id.empty())
            return 0;
        auto d = depth.find(id);
        if (d != depth.end())
            return d->second;
        // Stored before the parents are visited, or a loop in the data would recurse without end.
        // If A's father is B and B's father is A, starting at A gives B = 1 + 1 = 2, then A = 1 +
        // 2 = 3.
        depth[id] = 1;  // a loop back here counts one
        auto p = parents.find(id);
        int v = 1;
        if (p != parents.end())
            v = 1 + std::max(depthOf(p->second.first), depthOf(p->second.second));
        return depth[id] = v;
    };
    std::pair<std::string, int> best{"", 0};
    // Only individuals with a relationship record are candidates. Of equal depths the first one
    // met wins, in the map's unspecified order; with no records the result is an empty id and 0.
    for (const auto& [id, _] : parents) {
        int d = depthOf(id);
        if (d > best.second)
            best = {id, d};
    }
    return best;
}

void add(int table, std::vector<std::string> values)
{
    std::vector<const char*> v;
    // `s` has to be a reference: the pointers kept in `v` point into `values`, which lives until
    // the call returns, while a copy would die on each round.
    for (const std::string& s : values)
        v.push_back(s.c_str());
    // The list is passed without a count, so a null pointer marks its end.
    v.push_back(nullptr);
    isam::isamadd(genealogy::family().tables[size_t(table)], nullptr, v.data());
}

// A full ancestry of 12 generations, heap-numbered from 1.
void buildFullPedigree()
{
    // 2^12 - 1 = 4095. The father of k is 2k and the mother 2k + 1, so generation g holds the
    // numbers 2^(g-1) to 2^g - 1.
    const int last = (1 << 12) - 1;
    for (int k = 1; k <= last; ++k) {
        std::string id = genealogy::FormatIndividualId(k);
        std::string n = std::to_string(k);
        // The years take the first two digits of k: 4095 gives 1840 and 1940. Mothers have odd
        // numbers, hence F for odd k; individual 1 is a woman too.
        add(genealogy::kIndividualTable,
            {id, "Surname" + n, "Given Name" + n, "12 MAR 18" + n.substr(0, 2), "Springfield, Illinois", "",
             "", "3 APR 19" + n.substr(0, 2), "Chicago, Illinois", "", "", "", k % 2 ? "F" : "M"});
        // True up to k = 2047, whose mother is 4095. Numbers 2048 to 4095 are the twelfth
        // generation and get no parents.
        if (2 * k + 1 <= last) {
            add(genealogy::kRelationshipTable,
                {id, genealogy::FormatIndividualId(2 * k), genealogy::FormatIndividualId(2 * k + 1), ""});
            add(genealogy::kSpouseTable, {genealogy::FormatIndividualId(2 * k + 1),
                                          genealogy::FormatIndividualId(2 * k), "1 JUN 1850", "Boston", ""});
        }
    }
}

struct Timed {
    double seconds = 0;
    double cpu = 0;
    uint64_t pages = 0;
    bool ok = false;
};

// `print` is called with the canvas and the monitor and must return a `PrintResult`; anything but
// `Done` leaves `ok` false.
template <class F>
Timed timePrint(const fs::path& pdf, bool landscape, F print)
{
    Timed t;
    auto start = Clock::now();
    double c = cpuSeconds();
    {
        // `out` lives in a block of its own so that it is destroyed before the clocks are read,
        // which puts the work of finishing the PDF into the figures.
        printing::ui::PdfOutput out(QString::fromStdString(pdf.string()), landscape);
        Pages pages;
        t.ok = print(out.canvas(), pages) == printing::PrintResult::Done;
        t.pages = pages.pages;
    }
    t.seconds = since(start);
    t.cpu = cpuSeconds() - c;
    return t;
}

// Call it only after `timePrint` has returned: the size is read from the disk, and `file_size`
// throws if the file does not exist.
void show(const char* what, const Timed& t, const fs::path& pdf)
{
    std::printf("%-44s %8.3f s (%.3f s processor), %llu pages, %.1f MB%s\n", what, t.seconds, t.cpu,
                static_cast<unsigned long long>(t.pages), double(fs::file_size(pdf)) / 1e6,
                t.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv)
{
    int individuals = 100000, seed = 1;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that takes a value but stands last on the line fails its test and falls
        // through to the usage message.
        if (a == "--individuals" && i + 1 < argc)
            individuals = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::atoi(argv[++i]);
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_printing [--individuals N] [--seed S] [--keep DIR]\n");
            return 2;
        }
    }
    // Has to come before the `QGuiApplication`, which picks its platform plugin when constructed.
    // Offscreen needs no display; a value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    fs::path dir = keep.empty()
                       ? fs::temp_directory_path() / ("kinfold-bench-printing-" + std::to_string(getpid()))
                       : fs::path(keep);
    fs::create_directories(dir);
    printing::PrintSettings settings;
    // Taken once, so the printouts all carry the same date and time.
    settings.printedAt = std::time(nullptr);
    settings.date = settings.time = true;

    // The generated family, made and imported untimed.
    fs::path ged = dir / "input.ged";
    fs::path famDir = dir / "family";
    auto t0 = Clock::now();
    {
        FILE* out = std::fopen(ged.c_str(), "wb");
        if (!out || !gedcom::GenerateGedcom(out, uint64_t(individuals), uint64_t(seed)).ok) {
            std::fprintf(stderr, "cannot write %s\n", ged.c_str());
            return 1;
        }
        // Closing flushes what is still buffered; the import below opens the file by name and
        // needs all of it.
        std::fclose(out);
    }
    // A directory given with --keep may hold the family of an earlier run, and the import has to
    // start from empty tables.
    fs::remove_all(famDir);
    fs::create_directories(famDir);
    genealogy::SetDBPath(famDir.string());
    if (!genealogy::OpenFamilyTables())
        return 1;
    genealogy::family().databaseOpen = true;
    NoProgress none;
    gedcom::ImportGedcom(genealogy::family(), ged.string(), none);
    std::printf("generated and imported %d individuals in %.1f s\n", individuals, since(t0));

    auto [root, generations] = deepestPedigree();
    std::printf("deepest pedigree: id %s, %d generations\n", std::string(genealogy::trimId(root)).c_str(),
                generations);
    fs::path pdf = dir / "deepest.pdf";
    printing::PedigreeChart* chart = nullptr;
    // The chart is built inside the timed call, so its construction counts as part of the
    // printout.
    Timed deep = timePrint(pdf, false, [&](printing::Canvas& c, printing::PrintMonitor& m) {
        printing::PedigreeChart p(c, settings, m);
        chart = &p;
        return p.print(root);
    });
    show("deepest pedigree, 4 generations a chart", deep, pdf);
    (void)chart;

    pdf = dir / "browse.pdf";
    // A copy, so that the smaller type of the list does not carry over to the full pedigree, which
    // uses `settings` again.
    printing::PrintSettings small = settings;
    small.pointSize = 70;
    small.font.height = -9;
    Timed browse = timePrint(pdf, true, [&](printing::Canvas& c, printing::PrintMonitor& m) {
        return printing::printbrowselist(c, small, printing::defaultBrowseListLayout(), m);
    });
    show("browse list of every individual", browse, pdf);
    // Both printouts above read this family, and the next one opens its tables through the same
    // global `family()`, so it is closed here and not earlier or later.
    genealogy::CloseFamily();

    // The full pedigree of 12 generations, in a family of its own.
    fs::path fullDir = dir / "full";
    fs::remove_all(fullDir);
    fs::create_directories(fullDir);
    genealogy::SetDBPath(fullDir.string());
    if (!genealogy::OpenFamilyTables())
        return 1;
    buildFullPedigree();
    pdf = dir / "full12.pdf";
    Timed full = timePrint(pdf, false, [&](printing::Canvas& c, printing::PrintMonitor& m) {
        // Individual 1 is the root of the numbering, so every individual added is reached from it.
        return printing::PedigreeChart(c, settings, m).print(genealogy::FormatIndividualId(1));
    });
    show("full pedigree of 12 generations (4,095)", full, pdf);
    genealogy::CloseFamily();
    isam::isamexit();
    if (keep.empty())
        fs::remove_all(dir);
    // The exit status is 0 only when all three printouts ended with `Done`.
    return deep.ok && browse.ok && full.ok ? 0 : 1;
}
