// GEDCOM import and export of a generated family file, and the
// common-ancestor search with the naming of the relationship across 30
// generations, with the time it takes only to read the file and split it
// into lines as the floor.
//
//   bench_gedcom [--individuals N] [--seed S] [--file FILE.ged] [--keep DIR]
//                [--search-only]
//
// Without --file the file is made by the program's own generator, in this
// process, as `kinfold-cli generate N --seed S` makes it (N defaults to
// 100000, S to 1), and the time that takes is shown too.  --search-only
// imports the file only to search in it: the floors and the export are
// left out, so a family of a million individuals
// (`--individuals 1000000 --search-only`) is ready in a few minutes.
// Everything runs in a temporary directory, removed at the end unless
// --keep names one to use instead.
#include "gedcom/charset.h"
#include "gedcom/export.h"
#include "gedcom/generate.h"
#include "gedcom/import.h"
#include "gedcom/lines.h"
#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "isam/isam.h"
#include "relationship/commonancestor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kinfold;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Processor time of the process (user and system), to tell the work done
// from time spent waiting for a processor on a busy machine.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

std::string readFile(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        s.resize(size_t(n > 0 ? n : 0));
        size_t got = std::fread(s.data(), 1, s.size(), f);
        s.resize(got);
        std::fclose(f);
    }
    return s;
}

void add(isam::ISAMDB* db, std::vector<std::string> values)
{
    std::vector<const char*> v;
    for (const std::string& s : values)
        v.push_back(s.c_str());
    v.push_back(nullptr);
    if (isam::isamadd(db, nullptr, v.data()) != 1)
        std::fprintf(stderr, "add failed: %s\n", isam::isamerrmsg(isam::isamerrno));
}

// Two lines of 30 generations below one ancestor, each generation a man and
// his wife (who has no parents recorded).  Returns the ids of the two
// youngest, A and B.
std::pair<std::string, std::string> addPedigree(int firstId)
{
    genealogy::FamilyDatabase& f = genealogy::family();
    int next = firstId;
    auto person = [&](const char* sex) {
        std::string id = genealogy::FormatIndividualId(next++);
        add(f.individuals(), {id, "Pedigree", "gen", "", "", "", "", "", "", "", "", "", sex});
        return id;
    };
    std::string top = person("M");
    std::string ends[2];
    for (int side = 0; side < 2; ++side) {
        std::string father = top;
        for (int g = 0; g < 30; ++g) {
            std::string mother = person("F");
            std::string child = person("M");
            add(f.relationships(), {child, father, mother, ""});
            father = child;
        }
        ends[side] = father;
    }
    return {ends[0], ends[1]};
}

}  // namespace

int main(int argc, char** argv)
{
    int individuals = 100000, seed = 1;
    std::string file, keep;
    bool searchOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--individuals" && i + 1 < argc)
            individuals = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::atoi(argv[++i]);
        else if (a == "--file" && i + 1 < argc)
            file = argv[++i];
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "--search-only")
            searchOnly = true;
        else {
            std::fprintf(stderr, "usage: bench_gedcom [--individuals N] [--seed S] [--file F] [--keep DIR] "
                                 "[--search-only]\n");
            return 2;
        }
    }
    namespace fs = std::filesystem;
    fs::path dir = keep.empty()
                       ? fs::temp_directory_path() / ("kinfold-bench-gedcom-" + std::to_string(getpid()))
                       : fs::path(keep);
    fs::create_directories(dir);
    double generate = -1, generateCpu = 0;
    if (file.empty()) {
        file = (dir / "input.ged").string();
        std::printf("generating: %d individuals, seed %d\n", individuals, seed);
        FILE* out = std::fopen(file.c_str(), "wb");
        auto t = Clock::now();
        double c = cpuSeconds();
        gedcom::GenerateResult g;
        if (out) {
            g = gedcom::GenerateGedcom(out, uint64_t(individuals < 0 ? 0 : individuals), uint64_t(seed));
            g.ok = std::fclose(out) == 0 && g.ok;
        }
        generate = since(t);
        generateCpu = cpuSeconds() - c;
        if (!out || !g.ok) {
            std::fprintf(stderr, "cannot write the generated file %s\n", file.c_str());
            return 1;
        }
    }

    // The floor: read the file and split it into lines; then the same split
    // in a scripting language, and the parse of every line.
    double floor = 0, floorCpu = 0, scriptFloor = -1, parse = 0, parseCpu = 0;
    size_t lines = 0, fileBytes = 0;
    Clock::time_point t;
    double c = 0;
    if (!searchOnly) {
        t = Clock::now();
        c = cpuSeconds();
        std::string bytes = readFile(file);
        fileBytes = bytes.size();
        {
            gedcom::LineReader r(bytes);
            std::string_view l;
            while (r.next(l))
                ++lines;
        }
        floor = since(t);
        floorCpu = cpuSeconds() - c;

        // For reference, the same split as a line loop of a scripting
        // language (the way such floors are often taken), timed inside the
        // interpreter so that its start-up does not count.  Negative when
        // python3 is missing.
        std::string cmd = "python3 -c \"import sys, time\nt = time.perf_counter()\nn = 0\n"
                          "for line in open(sys.argv[1], 'rb'): n += 1\nprint(time.perf_counter() - t)\" '" +
                          file + "'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &scriptFloor) != 1)
                scriptFloor = -1;
            pclose(p);
        }

        // Read, decode and parse every line.
        t = Clock::now();
        c = cpuSeconds();
        std::string again = readFile(file);
        gedcom::DetectedEncoding e = gedcom::detectEncoding(again);
        gedcom::DecodedText d = gedcom::decodeToUtf8(std::string_view(again).substr(e.bomLength), e.encoding);
        gedcom::LineReader r(d.converted ? std::string_view(d.text)
                                         : std::string_view(again).substr(e.bomLength));
        std::string_view l;
        gedcom::GedcomLine g;
        size_t bad = 0;
        while (r.next(l))
            bad += !gedcom::parseLine(l, g);
        if (bad)
            std::printf("(%zu lines cannot be read)\n", bad);
        parse = since(t);
        parseCpu = cpuSeconds() - c;
    }

    fs::path famDir = dir / "family";
    fs::remove_all(famDir);
    fs::create_directories(famDir);
    genealogy::SetDBPath(famDir.string());
    if (!genealogy::OpenFamilyTables()) {
        std::fprintf(stderr, "cannot create the family tables in %s\n", famDir.c_str());
        return 1;
    }
    genealogy::family().databaseOpen = true;

    NoProgress none;
    t = Clock::now();
    c = cpuSeconds();
    gedcom::ImportResult imp = gedcom::ImportGedcom(genealogy::family(), file, none);
    double import = since(t), importCpu = cpuSeconds() - c;
    if (imp.result != 1)
        std::fprintf(stderr, "import did not complete (line %llu)\n", (unsigned long long)imp.stoppedAtLine);

    gedcom::ExportResult exp;
    double exportAll = 0, exportCpu = 0;
    if (!searchOnly) {
        std::string out = (dir / "export.ged").string();
        t = Clock::now();
        c = cpuSeconds();
        exp = gedcom::ExportAll(genealogy::family(), out, none);
        exportAll = since(t);
        exportCpu = cpuSeconds() - c;
    }

    // The search with the naming of the relationship (FindCommonAncestor
    // names it), the first time on a cold work table and then on average.
    auto [a, b] = addPedigree(int(imp.individuals) + 10);
    relationship::CommonAncestorResult ca;
    t = Clock::now();
    c = cpuSeconds();
    ca = relationship::FindCommonAncestor(genealogy::family(), a, b, none);
    double firstSearch = since(t), firstSearchCpu = cpuSeconds() - c;
    const int searches = 20;
    t = Clock::now();
    c = cpuSeconds();
    for (int i = 0; i < searches; ++i)
        ca = relationship::FindCommonAncestor(genealogy::family(), a, b, none);
    double search = since(t) / searches, searchCpu = (cpuSeconds() - c) / searches;

    genealogy::CloseFamily();
    isam::isamexit();
    if (keep.empty())
        fs::remove_all(dir);

    if (!searchOnly)
        std::printf("\n%zu lines, %.1f MB; ", lines, double(fileBytes) / 1e6);
    else
        std::printf("\n");
    std::printf("imported %llu individuals, %llu families, %llu events, %llu links, %llu marriages",
                (unsigned long long)imp.individuals, (unsigned long long)imp.families,
                (unsigned long long)imp.events, (unsigned long long)imp.links,
                (unsigned long long)imp.marriages);
    if (!searchOnly)
        std::printf("; exported %llu individuals, %llu families", (unsigned long long)exp.individuals,
                    (unsigned long long)exp.families);
    std::printf("\n");
    std::printf("common ancestor: %s, lines of %zu and %zu, relation \"%s\"\n\n",
                ca.result == 1 ? "found" : "NOT FOUND", ca.lineA.size(), ca.lineB.size(),
                ca.relation.c_str());
    std::printf("%-36s %9s %9s %9s\n", "step", "seconds", "cpu s", "x floor");
    auto rowOut = [&](const char* step, double wall, double cpu) {
        if (floor > 0)
            std::printf("%-36s %9.3f %9.3f %9.1f\n", step, wall, cpu, wall / floor);
        else
            std::printf("%-36s %9.3f %9.3f\n", step, wall, cpu);
    };
    if (generate >= 0)
        rowOut("generate the file", generate, generateCpu);
    if (!searchOnly) {
        rowOut("read + split into lines (floor)", floor, floorCpu);
        rowOut("read + decode + parse lines", parse, parseCpu);
    }
    rowOut("import", import, importCpu);
    if (!searchOnly)
        rowOut("export all", exportAll, exportCpu);
    std::printf("%-36s %9.4f %9.4f\n", "common ancestor + name, first", firstSearch, firstSearchCpu);
    std::printf("%-36s %9.4f %9.4f\n", "common ancestor + name, average", search, searchCpu);
    std::printf("\ncommon ancestor and relation across 30 generations in %llu individuals: %.2f ms "
                "(first %.2f ms)\n",
                (unsigned long long)imp.individuals + 121, search * 1e3, firstSearch * 1e3);
    if (searchOnly)
        return imp.result == 1 && ca.result == 1 ? 0 : 1;
    if (scriptFloor > 0)
        std::printf(
            "\nreference: a python3 line loop splits the file in %.3f s; import %.1fx, export %.1fx that\n",
            scriptFloor, import / scriptFloor, exportAll / scriptFloor);
    std::printf("\nimport %.0f individuals/s, export %.0f individuals/s\n", double(imp.individuals) / import,
                double(exp.individuals) / exportAll);
    return imp.result == 1 && exp.result == 1 && ca.result == 1 ? 0 : 1;
}
