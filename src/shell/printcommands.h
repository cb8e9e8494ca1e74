// The main window's printing: Printer Setup (123), Chart Setup behind Print
// (106) with the family view shown, the charts of the requests 404 and 405,
// and the Work Sheet's reports.  Every printout goes to the printer the
// user set up, after a print preview, or, when the system has no printer,
// to a PDF file the user names.  A printout that fails says so; only one
// that was written in full is reported done.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "printing/canvas.h"
#include "printing/printjob.h"
#include "printing/printsettings.h"
#include "printing/reports.h"

class QPrinter;
class QWidget;

namespace kinfold::shell {

class Shell;
class MainWindow;
class BrowseWindow;

class PrintCommands {
public:
    PrintCommands(Shell& shell, MainWindow& main);
    ~PrintCommands();

    // PrintFont, PrintPointSize and ChartLevelLimit, which live for the run.
    printing::PrintSettings& settings() { return m_settings; }

    // Printer Setup: the page set-up of the printer the program prints on.
    void printerSetup();
    // Print with the family view shown: "Chart Setup"; the request to post
    // (404 or 405), or 0 when cancelled.
    int chartSetup();
    // The requests 404 (pedigree of the Individual box) and 405 (the
    // immediate-family chart).
    void printChart(int request);
    // "Report Setup..." for the Work Sheet: the report chosen (101, 102,
    // 103) or 0.
    int reportSetup(QWidget* owner, bool browseWindowOpen);
    // A report of the Work Sheet: 101 the individual report, 102 the group
    // sheet of `individual`, 103 the browse list of `browse`.
    void printReport(QWidget* owner, int code, const printing::IndividualFields& individual,
                     const printing::BrowseListLayout& browse);

    // Print while the Work Sheet is open: "Report Setup...", then the
    // report chosen of the sheet's individual `individual`, or the browse
    // list of `browse` (null when the window is not open).
    void workSheetReports(QWidget* sheet, const printing::IndividualFields& individual, BrowseWindow* browse);
    // The browse list as the window shows it: its headers, client width,
    // pixels per inch and rows.
    static printing::BrowseListLayout browseListLayout(BrowseWindow& browse);

    // Tests and the screenshot tool: every printout goes to this PDF file,
    // without a file dialog or a preview.
    void setPdfTarget(const QString& path) { m_pdfTarget = path; }
    // How the last printout ended.
    printing::PrintResult lastResult() const { return m_lastResult; }

private:
    using Layout = std::function<printing::PrintResult(printing::Canvas&, printing::PrintMonitor&)>;
    void print(QWidget* owner, const QString& caption, const Layout& layout, bool landscape);
    printing::PrintResult runWithAbortDialog(printing::Canvas& canvas, const QString& caption,
                                             const Layout& layout);
    void report(printing::PrintResult r, const QString& error);
    printing::PrintSettings freshSettings() const;
    QPrinter& printer();

    Shell& m_shell;
    MainWindow& m_main;
    printing::PrintSettings m_settings;
    std::unique_ptr<QPrinter> m_printer;
    QString m_pdfTarget;
    printing::PrintResult m_lastResult = printing::PrintResult::Nothing;
};

}  // namespace kinfold::shell
