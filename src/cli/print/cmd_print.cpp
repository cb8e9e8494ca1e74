// kinfold-cli print (run as kinfold-cli-print): the charts and reports of
// the desktop program written to a PDF file, on the same layout and the same
// Qt canvas.  Qt's GUI library runs on its offscreen platform when there is
// no display, so the command works on a machine without one.
#include "command.h"
#include "familysession.h"
#include "printcommand.h"

#include <QGuiApplication>
#include <QString>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "editing/familyview.h"
#include "genealogy/individualid.h"
#include "printing/familychart.h"
#include "printing/pedigree.h"
#include "printing/reports.h"
#include "printing/ui/pdfoutput.h"

namespace kinfold::cli {

namespace {

using namespace kinfold::printing;
using genealogy::IndividualId;

// Counts the pages written.
class PageCount final : public PrintMonitor {
public:
    // Overwrites instead of adding: the argument is the total so far, so the last report is the
    // count.
    void recordDone(uint64_t done) override { pages = done; }
    // A stop signal does not break off the printout through this monitor.
    bool cancelRequested() const override { return false; }
    uint64_t pages = 0;
};

// Accepts the text only when all of it is one decimal number within low to high. Empty text,
// "12x", a leading plus sign and a value too large for int all give nullopt.
std::optional<int> number(const std::string& text, int low, int high)
{
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

// A QGuiApplication for the one command: the offscreen platform unless a
// display is there or a platform was asked for.
QGuiApplication& guiApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own remarks (a missing runtime directory on a machine without a
    // session) are not the command's output; its errors still are.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    // QGuiApplication keeps references to argc and argv for as long as it lives, so these are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "kinfold-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// Checks every argument before the family is opened, looks the individual up before Qt starts, and
// prints while the session is still open. The result is reported only after the session has
// closed.
int runPrint(std::span<const std::string> args)
{
    if (args.empty())
        return usageError("print");
    const std::string kind = args[0];
    // These four kinds are about one individual and take DIR and ID; browse takes DIR alone.
    const bool needsId =
        kind == "pedigree" || kind == "family" || kind == "individual" || kind == "groupsheet";
    if (!needsId && kind != "browse")
        return usageError("print");

    std::vector<std::string> rest;
    std::string out;
    PrintSettings s;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but stands last matches no branch of its own, falls to the
        // "--" test below and is a usage error. A value is taken as it stands, even one that
        // begins with two dashes.
        const bool hasValue = i + 1 < args.size();
        if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--title" && hasValue) {
            s.title = args[++i];
        } else if (a == "--per-chart" && hasValue) {
            auto n = number(args[++i], 1, 32);
            if (!n)
                return usageError("print");
            s.perPage = *n;
        } else if (a == "--levels" && hasValue) {
            auto n = number(args[++i], 0, 65535);
            if (!n)
                return usageError("print");
            s.chartLevelLimit = uint16_t(*n);
        } else if (a == "--date") {
            s.date = true;
        } else if (a == "--time") {
            s.time = true;
        } else if (a == "--font" && hasValue) {
            s.font.face = args[++i];
        } else if (a == "--point-size" && hasValue) {
            auto n = number(args[++i], 1, 500);
            if (!n)
                return usageError("print");
            // pointSize counts tenths of a point, while the height is in whole pixels with a minus
            // sign. For --point-size 10 they become 100 and -13, as 960 / 72 is cut to 13; for 12
            // they become 120 and -16.
            s.pointSize = *n * 10;
            // The height the font dialog would store for it on a 96-dpi screen.
            s.font.height = -(*n * 96 / 72);
        } else if (a.starts_with("--")) {
            return usageError("print");
        } else {
            // Whatever does not begin with two dashes is positional, wherever it stands among the
            // options; the order of DIR and ID still counts.
            rest.push_back(a);
        }
    }
    // An ID given to browse is refused here as well as a missing one, so rest[1] exists below
    // whenever needsId is true.
    if (out.empty() || rest.size() != (needsId ? 2u : 1u))
        return usageError("print");
    std::optional<IndividualId> id;
    if (needsId) {
        id = genealogy::ParseIdArgument(rest[1]);
        if (!id) {
            std::fprintf(stderr, "kinfold-cli: '%s' is not an individual id (1 to 8 digits)\n",
                         rest[1].c_str());
            return usageError("print");
        }
    }
    // A height of 0 means that --point-size was not given, since even its lowest value, 1, gives
    // -1. The size already in the settings then gets the same conversion, brought from tenths to
    // whole points first.
    if (s.font.height == 0)
        s.font.height = -(s.pointSize / 10 * 96 / 72);

    FamilySession session(rest[0]);
    if (!session.open(genealogy::FamilyAccess::Read))
        return kExitFailed;
    const std::string idText = id ? genealogy::FormatIndividualId(*id) : std::string();
    IndividualFields fields;
    // The individual report and the group sheet are handed the record's fields, so these are read
    // now. The pedigree chart gets only the id text, and the family chart the view centred below.
    if (id && kind != "family" && kind != "pedigree") {
        fields = readIndividualFields(idText);
    } else if (id && kind == "family") {
        // The family chart is drawn from this shared view. It must be reset and centred before the
        // check below, which looks at its individual box, and before printfamilychart() reads it.
        editing::FamilyView& v = editing::familyView();
        v.reset();
        v.centreIndividualId = *id;
        editing::ShowCentreAgain();
    }
    if (id) {
        // For the family chart, a filled individual box shows that the id exists; for the other
        // kinds, a record with fields does.
        const bool found = kind == "family"
                               ? editing::familyView().box(editing::kIndividualBox).holdsIndividual()
                               : !readIndividualFields(idText).empty();
        if (!found) {
            std::fprintf(stderr, "No individual has the id %ld.\n", long(*id));
            return kExitFailed;
        }
    }

    // Qt needs its application object before fonts and painting are used, so this comes before the
    // PDF canvas. An unknown id has returned by now, without starting Qt or setting up an output.
    guiApplication();
    const QString path = QString::fromLocal8Bit(out.c_str());
    ui::PdfOutput pdf(path, kind == "browse");
    PageCount pages;
    PrintResult r = PrintResult::Nothing;
    if (kind == "pedigree")
        r = PedigreeChart(pdf.canvas(), s, pages).print(idText);
    else if (kind == "family")
        r = printfamilychart(pdf.canvas(), s, editing::familyView(), pages);
    else if (kind == "individual")
        r = printindividual(pdf.canvas(), s, fields, pages);
    else if (kind == "groupsheet")
        r = printgroupsheet(pdf.canvas(), s, fields, pages);
    else
        r = printbrowselist(pdf.canvas(), s, defaultBrowseListLayout(), pages);

    // Closed only after the chart is drawn. The result is kept because Done counts as success only
    // when the close succeeded too.
    const bool closed = session.close();
    switch (r) {
    case PrintResult::Done:
        if (!closed)
            break;
        std::printf("printed %llu pages to %s\n", static_cast<unsigned long long>(pages.pages), out.c_str());
        return kExitOk;
    case PrintResult::TooLarge:  // message 328 is on stderr already
        return kExitFailed;
    case PrintResult::Failed:
        // The reason is read from the canvas, so pdf has to outlive the switch.
        std::fprintf(stderr, "The printout could not be written: %s.\n",
                     pdf.canvas().errorText().toLocal8Bit().constData());
        return kExitFailed;
    case PrintResult::Cancelled:
    case PrintResult::Nothing:
        break;
    }
    std::fprintf(stderr, "Nothing was printed.\n");
    return kExitFailed;
}

// Constructed before main() runs. printCommand() gives this program and the launcher in
// kinfold-cli the same name and usage; only the run function differs.
CommandRegistration printCmd(printCommand(runPrint));

}  // namespace

}  // namespace kinfold::cli
