// The main window's printing.
#include "shell/printcommands.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "editing/familyview.h"
#include "genealogy/usermessages.h"
#include "printing/familychart.h"
#include "printing/pedigree.h"
#include "printing/ui/pdfoutput.h"
#include "printing/ui/qtcanvas.h"
#include "printing/ui/setupdialogs.h"
#include "shell/abortdialog.h"
#include "shell/browsewindow.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"

namespace kinfold::shell {

using namespace kinfold::printing;

namespace {

// The abort dialog as the printout's monitor: pages and charts keep the
// program responsive and Cancel stops between pages.
class DialogMonitor final : public PrintMonitor {
public:
    // The abort dialog is held by reference and its cancel check is fetched once here, so the
    // dialog must outlive the monitor.
    explicit DialogMonitor(AbortDialog& dialog) : m_dialog(dialog), m_check(dialog.cancelCheck()) {}
    // The count passed in is ignored; each call is just an occasion to poll the dialog. The answer
    // is kept because cancelRequested() is const and only reports the last poll.
    void recordDone(uint64_t) override { m_stop = m_check(); }
    bool cancelRequested() const override { return m_stop; }
    void chartStarted(int number) override
    {
        m_dialog.setText(QStringLiteral("Chart #%1").arg(number));
        m_stop = m_check();
    }

private:
    AbortDialog& m_dialog;
    CancelCheck m_check;
    bool m_stop = false;
};

}  // namespace

PrintCommands::PrintCommands(Shell& shell, MainWindow& main) : m_shell(shell), m_main(main)
{
    // The print font starts as the desktop's font at its height on the
    // screen, 12 points.
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // QFontInfo gives the size of the font actually resolved, in pixels. QFont::pixelSize() would
    // be -1 for a font specified in points.
    setPrintFontDefaults(m_settings, QFontInfo(desktop).pixelSize());
}

// Defined here, where QPrinter is a complete type; the header only forward-declares it, and the
// unique_ptr member needs the full type to delete it.
PrintCommands::~PrintCommands() = default;

QPrinter& PrintCommands::printer()
{
    // Made on first use and then kept, so what the user picks in Printer Setup still holds at the
    // next printout. The default page size is applied only at creation and does not overwrite that
    // choice later.
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setPageSize(ui::localPageSize());
    }
    return *m_printer;
}

PrintSettings PrintCommands::freshSettings() const
{
    // Works on a copy, so reading the profile leaves the run's own m_settings as they are.
    PrintSettings s = m_settings;
    readPrintSettings(m_shell.profile(), s);
    return s;
}

void PrintCommands::printerSetup()
{
    // The same test in print() picks the PDF route, so the message matches what Print will then
    // do.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        genealogy::userMessages().showMessage(
            "No printer is set up on this system. Print writes a PDF file instead.", " Information ",
            {genealogy::Buttons::Ok, genealogy::Icon::Information, 0});
        return;
    }
    QPageSetupDialog dialog(&printer(), &m_main);
    dialog.exec();
}

int PrintCommands::chartSetup()
{
    ui::ChartSetupDialog dialog(&m_main, m_shell.profile(), m_settings);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return dialog.requestCode();
}

void PrintCommands::printChart(int request)
{
    const editing::FamilyView& view = editing::familyView();
    const editing::FamilyBox& centre = view.boxes[editing::kIndividualBox];
    // With nobody in the Individual box neither chart starts, and lastResult() keeps the value of
    // the printout before.
    if (!centre.holdsIndividual())
        return;
    const PrintSettings s = freshSettings();
    if (request == kRequestPedigree) {
        // Copied out of the live family view because the layout may run several times during a
        // preview; each run then starts from the same individual.
        const std::string root = *centre.idText;
        print(
            &m_main, QString::fromUtf8(kCaptionGenerating.data(), qsizetype(kCaptionGenerating.size())),
            [s, root](Canvas& c, PrintMonitor& m) { return PedigreeChart(c, s, m).print(root); }, false);
    } else if (request == kRequestFamilyChart) {
        // Unlike the pedigree, this layout asks for the family view again on each run, while the
        // settings stay those captured here.
        print(
            &m_main, QString::fromUtf8(kCaptionPrinting.data(), qsizetype(kCaptionPrinting.size())),
            [s](Canvas& c, PrintMonitor& m) { return printfamilychart(c, s, editing::familyView(), m); },
            false);
    }
}

int PrintCommands::reportSetup(QWidget* owner, bool browseWindowOpen)
{
    ui::ReportSetupDialog dialog(owner, m_shell.profile(), m_settings, browseWindowOpen);
    dialog.exec();
    // The answer comes from the dialog's own code and not from the result of exec().
    return dialog.reportCode();
}

void PrintCommands::printReport(QWidget* owner, int code, const IndividualFields& individual,
                                const BrowseListLayout& browse)
{
    const PrintSettings s = freshSettings();
    const QString caption = QString::fromUtf8(kCaptionPrinting.data(), qsizetype(kCaptionPrinting.size()));
    switch (code) {
    case kReportIndividual:
        print(
            owner, caption,
            [s, individual](Canvas& c, PrintMonitor& m) { return printindividual(c, s, individual, m); },
            false);
        break;
    case kReportGroupSheet:
        print(
            owner, caption,
            [s, individual](Canvas& c, PrintMonitor& m) { return printgroupsheet(c, s, individual, m); },
            false);
        break;
    case kReportBrowseList:
        // The only printout laid out in landscape.
        print(
            owner, caption,
            [s, browse](Canvas& c, PrintMonitor& m) { return printbrowselist(c, s, browse, m); }, true);
        break;
    default:
        break;
    }
}

BrowseListLayout PrintCommands::browseListLayout(BrowseWindow& browse)
{
    BrowseListLayout l;
    // Slots are indexed by field number and not by the order in which the window lists its
    // columns; a field with no column keeps its default slot.
    l.columns.resize(size_t(editing::kBrowseColumnCount));
    for (const editing::ColumnPlace& c : browse.columns()) {
        const int field = c.id - editing::kBrowseFirstColumn;
        if (field < 0 || field >= editing::kBrowseColumnCount)
            continue;
        const ColumnHeader* header = browse.header(field);
        // The slot stores left and right edges, not a width: a column at 100 that is 80 wide
        // becomes 100 and 180. Without a header widget the built-in column name stands in for the
        // caption.
        l.columns[size_t(field)] = {c.left, c.left + c.width,
                                    header ? header->caption().toStdString()
                                           : std::string(editing::BrowseColumns[size_t(field)])};
    }
    // Keeps the width at 1 or more, even for a window of zero width.
    l.clientWidth = std::max(1, browse.width());
    l.screenDpiY = browse.logicalDpiY();
    // Must come before rowCount(), so that the rows are counted after the model has been
    // completed.
    browse.model()->completeNow();
    l.rows = browse.model()->rowCount();
    return l;
}

void PrintCommands::workSheetReports(QWidget* sheet, const IndividualFields& individual, BrowseWindow* browse)
{
    const int code = reportSetup(sheet, browse != nullptr);
    if (code == kReportNone)
        return;
    // Built only after a report is chosen, so cancelling never forces the browse model to
    // complete. Without a browse window an empty layout is passed.
    const BrowseListLayout layout = browse ? browseListLayout(*browse) : BrowseListLayout{};
    printReport(sheet, code, individual, layout);
}

void PrintCommands::print(QWidget* owner, const QString& caption, const Layout& layout, bool landscape)
{
    // Reset first, so that a dismissed file dialog leaves Nothing and not the result of an earlier
    // printout.
    m_lastResult = PrintResult::Nothing;
    QString pdf = m_pdfTarget;
    // A preset PDF target wins even when printers exist.
    const bool toPrinter = pdf.isEmpty() && !QPrinterInfo::availablePrinters().isEmpty();
    if (toPrinter) {
        // Every page is seen before it goes to paper.
        QPrinter& p = printer();
        // The printer object is shared between printouts, so the orientation is set each time;
        // otherwise a chart after a browse list would stay in landscape.
        p.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPrintPreviewDialog preview(&p, owner);
        preview.setObjectName("printPreview");
        // The preview can emit this more than once, and each time the whole layout runs again with
        // its own canvas and abort dialog. Layouts must therefore be repeatable, and lastResult()
        // reflects the latest run. Capturing by reference works because exec() returns before
        // these locals go.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
            ui::QtCanvas canvas(target, target);
            PrintResult r = runWithAbortDialog(canvas, caption, layout);
            report(r, canvas.errorText());
        });
        preview.exec();
        return;
    }
    if (pdf.isEmpty()) {
        pdf = QFileDialog::getSaveFileName(owner, QObject::tr("Print to a PDF file"),
                                           QStringLiteral("kinfold.pdf"), QObject::tr("PDF files (*.pdf)"));
        if (pdf.isEmpty())
            return;
    }
    ui::PdfOutput output(pdf, landscape);
    PrintResult r = runWithAbortDialog(output.canvas(), caption, layout);
    report(r, output.canvas().errorText());
}

PrintResult PrintCommands::runWithAbortDialog(Canvas& canvas, const QString& caption, const Layout& layout)
{
    const std::string title = freshSettings().title.value_or("");
    AbortDialog dialog(m_shell, &m_main, caption, QString::fromStdString(title),
                       QObject::tr("Cancelling..."));
    // Declared after the dialog, so it is destroyed before the dialog it refers to.
    DialogMonitor monitor(dialog);
    PrintResult r = layout(canvas, monitor);
    // The dialog is finished before the caller gets to report(), whose failure message is a dialog
    // of its own.
    dialog.finish();
    m_lastResult = r;
    return r;
}

void PrintCommands::report(PrintResult r, const QString& error)
{
    // Success and cancellation only change the hint bar; a failure needs an answer from the user,
    // and the remaining results add no message here.
    switch (r) {
    case PrintResult::Done:
        m_main.showHintText(QObject::tr("Printing complete."));
        break;
    case PrintResult::Cancelled:
        m_main.showHintText(QObject::tr("Printing cancelled."));
        break;
    case PrintResult::Failed:
        genealogy::userMessages().showMessage(
            QObject::tr("The printout could not be written: %1.").arg(error).toStdString(), " Warning ",
            {genealogy::Buttons::Ok, genealogy::Icon::Warning, 0});
        break;
    case PrintResult::TooLarge:  // message 328 was shown
    case PrintResult::Nothing:
        break;
    }
}

}  // namespace kinfold::shell
