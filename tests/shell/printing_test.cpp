// Chart Setup and Report Setup: what they show from the profile, which
// controls each choice enables, and what OK stores and asks for; then
// Print on the real core: Chart Setup's OK prints the chart to a PDF file,
// and a printout that cannot be written says so.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "editing/familyview.h"
#include "genealogy/individualid.h"
#include "printing/setuprules.h"
#include "printing/ui/setupdialogs.h"
#include "shell/corebackend.h"
#include "shell/mainwindow.h"
#include "shell/printcommands.h"
#include "shell/shell.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;
using printing::PrintSettings;

namespace {

// The lookup needs both the object name and the type to match, so a control of another class under
// that name also gives null. The warning names the control before a caller uses the pointer, which
// the callers do without a check of their own.
template <class W>
W* child(QWidget* dialog, const char* name)
{
    W* w = dialog->findChild<W*>(name);
    if (!w)
        qWarning("no %s", name);
    return w;
}

}  // namespace

// Qt Test runs the private slots in the order declared and calls a slot ending in _data first, to
// supply the rows for the slot of the same name. Each test slot makes its own TestHome, so the
// profile values one writes are not the starting point of the next.
class PrintingTest : public QObject {
    Q_OBJECT
private slots:
    void chartSetupOpensFromTheProfile();
    void chartSetupEnablesByChoice();
    void chartSetupOkStores_data();
    void chartSetupOkStores();
    void reportSetupChoices_data();
    void reportSetupChoices();
    void printOnTheRealCore();
};

void PrintingTest::chartSetupOpensFromTheProfile()
{
    TestHome home;
    PrintSettings s;
    {
        // The test has written nothing to the profile yet, so these are the fallback values: no
        // title, 4 per chart, Individual and All chosen. The level field is off because All needs
        // no level.
        printing::ui::ChartSetupDialog d(nullptr, home.profile(), s);
        QCOMPARE(d.windowTitle(), QString("Chart Setup"));
        QCOMPARE(child<QLineEdit>(&d, "edit4002")->text(), QString());
        QCOMPARE(child<QLineEdit>(&d, "edit4012")->text(), QString("4"));
        QVERIFY(!child<QCheckBox>(&d, "check4003")->isChecked());
        QVERIFY(child<QRadioButton>(&d, "radio400")->isChecked());
        QVERIFY(child<QRadioButton>(&d, "radio4007")->isChecked());
        QVERIFY(!child<QLineEdit>(&d, "edit4009")->isEnabled());
        QVERIFY(!child<QLabel>(&d, "label4010")->isEnabled());
    }
    home.profile().writeString("KINFOLD", "TITLE", "Smith");
    home.profile().writeString("KINFOLD", "DATE", "1");
    home.profile().writeString("KINFOLD", "TIME", "1");
    // A stored 0 is not shown as it stands: the field below still reads 4, as it did with no value
    // stored.
    home.profile().writeString("KINFOLD", "PERPAGE", "0");
    printing::ui::ChartSetupDialog d(nullptr, home.profile(), s);
    QCOMPARE(child<QLineEdit>(&d, "edit4002")->text(), QString("Smith"));
    QCOMPARE(child<QLineEdit>(&d, "edit4012")->text(), QString("4"));
    QVERIFY(child<QCheckBox>(&d, "check4003")->isChecked());
    QVERIFY(child<QCheckBox>(&d, "check4004")->isChecked());
}

void PrintingTest::chartSetupEnablesByChoice()
{
    TestHome home;
    PrintSettings s;
    printing::ui::ChartSetupDialog d(nullptr, home.profile(), s);
    // Looking the controls up as plain QWidget lets one lambda serve radio buttons, fields and
    // labels alike.
    auto enabled = [&](const char* name) { return d.findChild<QWidget*>(name)->isEnabled(); };
    child<QRadioButton>(&d, "radio4008")->click();  // Part
    QVERIFY(enabled("edit4009") && enabled("label4010"));
    // This turns off the All and Part buttons themselves as well as the level and per-chart
    // fields, since none of them applies to this choice.
    child<QRadioButton>(&d, "radio4006")->click();  // Immediate Family
    for (const char* name : {"radio4007", "radio4008", "edit4009", "label4010", "edit4012"})
        QVERIFY2(!enabled(name), name);
    // Individual and Immediate Family form one group of buttons, All and Part another. Part was
    // chosen before the detour and nobody changed it, so the level field must come back enabled
    // along with the rest.
    child<QRadioButton>(&d, "radio400")->click();  // Individual, Part still checked
    for (const char* name : {"radio4007", "radio4008", "edit4009", "label4010", "edit4012"})
        QVERIFY2(enabled(name), name);
    child<QRadioButton>(&d, "radio4007")->click();  // All
    // All turns off just the level field and its label; the per-chart number still applies to an
    // unlimited pedigree.
    QVERIFY(!enabled("edit4009") && !enabled("label4010"));
    QVERIFY(enabled("edit4012"));
}

void PrintingTest::chartSetupOkStores_data()
{
    QTest::addColumn<bool>("family");
    QTest::addColumn<bool>("part");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("perChart");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("storedPerPage");
    // Request 404 is the pedigree and 405 the immediate family. A limit of 0 means no limit, so
    // the level 3 typed here must be ignored while All is chosen.
    QTest::newRow("pedigree, all") << false << false << "3"
                                   << "5" << 404 << 0 << "5";
    QTest::newRow("pedigree, part 3") << false << true << "3"
                                      << "5" << 404 << 3 << "5";
    QTest::newRow("part left empty: no limit") << false << true << ""
                                               << "5" << 404 << 0 << "5";
    // In this row and the next two, 0, an empty field and "x" each end up as 4 in the profile; OK
    // is still accepted and the request is unchanged.
    QTest::newRow("per chart 0 stores 4") << false << false << ""
                                          << "0" << 404 << 0 << "4";
    QTest::newRow("per chart empty stores 4") << false << false << ""
                                              << "" << 404 << 0 << "4";
    QTest::newRow("per chart not a number stores 4") << false << false << ""
                                                     << "x" << 404 << 0 << "4";
    // Both Part and Immediate Family are clicked in this row. The level 3 gives limit 0, yet the 6
    // per chart is stored although its field is disabled by then.
    QTest::newRow("immediate family ignores the level") << true << true << "3"
                                                        << "6" << 405 << 0 << "6";
}

void PrintingTest::chartSetupOkStores()
{
    QFETCH(bool, family);
    QFETCH(bool, part);
    QFETCH(QString, level);
    QFETCH(QString, perChart);
    QFETCH(int, request);
    QFETCH(int, limit);
    QFETCH(QString, storedPerPage);
    TestHome home;
    PrintSettings s;
    // No row expects 99, so a limit of 0 afterwards shows that OK wrote it and did not merely
    // leave the old value.
    s.chartLevelLimit = 99;
    printing::ui::ChartSetupDialog d(nullptr, home.profile(), s);
    child<QLineEdit>(&d, "edit4002")->setText("My Title");
    // Only the time box is ticked, so the 0 for DATE and 1 for TIME checked below would show up
    // the two being exchanged.
    child<QCheckBox>(&d, "check4004")->setChecked(true);
    if (part)
        child<QRadioButton>(&d, "radio4008")->click();
    // setText works on a disabled field too, so the "pedigree, all" row really has a 3 in it when
    // OK is pressed.
    child<QLineEdit>(&d, "edit4009")->setText(level);
    child<QLineEdit>(&d, "edit4012")->setText(perChart);
    if (family)
        child<QRadioButton>(&d, "radio4006")->click();
    // The dialog is never run with exec(). The click is handled before it returns, so the result
    // and the request code can be read straight away.
    child<QPushButton>(&d, "button1")->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.requestCode(), request);
    QCOMPARE(int(s.chartLevelLimit), limit);
    app::IniProfile p = home.reread();
    QCOMPARE(p.getString("KINFOLD", "TITLE"), std::string("My Title"));
    QCOMPARE(p.getString("KINFOLD", "DATE"), std::string("0"));
    QCOMPARE(p.getString("KINFOLD", "TIME"), std::string("1"));
    QCOMPARE(QString::fromStdString(p.getString("KINFOLD", "PERPAGE")), storedPerPage);

    // Cancel changes nothing.
    home.profile().writeString("KINFOLD", "TITLE", "Kept");
    // "Kept" differs from both "My Title" and "Lost", so the last check can tell an untouched
    // profile from one written by either dialog. A request code of 0 stands for nothing to print.
    printing::ui::ChartSetupDialog again(nullptr, home.profile(), s);
    child<QLineEdit>(&again, "edit4002")->setText("Lost");
    child<QPushButton>(&again, "button2")->click();
    QCOMPARE(again.requestCode(), 0);
    QCOMPARE(home.reread().getString("KINFOLD", "TITLE"), std::string("Kept"));
}

void PrintingTest::reportSetupChoices_data()
{
    QTest::addColumn<bool>("browseOpen");
    QTest::addColumn<QString>("choose");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::newRow("individual") << false << "radio400" << true << 101;
    QTest::newRow("group sheet") << false << "radio4013" << true << 102;
    QTest::newRow("browse list with the window open") << true << "radio406" << true << 103;
    // click() does nothing on a disabled button, so radio400 stays checked and OK gives 101, the
    // individual report, instead of 103.
    QTest::newRow("browse list without the window") << false << "radio406" << true << 101;
    // The browse list could be chosen here, so the code 0 and the old title come from Cancel
    // alone.
    QTest::newRow("cancel") << true << "radio406" << false << 0;
}

void PrintingTest::reportSetupChoices()
{
    QFETCH(bool, browseOpen);
    QFETCH(QString, choose);
    QFETCH(bool, ok);
    QFETCH(int, code);
    TestHome home;
    home.profile().writeString("KINFOLD", "TITLE", "Old");
    PrintSettings s;
    printing::ui::ReportSetupDialog d(nullptr, home.profile(), s, browseOpen);
    QCOMPARE(d.windowTitle(), QString("Report Setup..."));
    QCOMPARE(child<QLineEdit>(&d, "edit4002")->text(), QString("Old"));
    QVERIFY(child<QRadioButton>(&d, "radio400")->isChecked());
    QCOMPARE(child<QRadioButton>(&d, "radio406")->isEnabled(), browseOpen);
    child<QRadioButton>(&d, choose.toLatin1().constData())->click();
    child<QLineEdit>(&d, "edit4002")->setText("New");
    child<QPushButton>(&d, ok ? "button1" : "button2")->click();
    QCOMPARE(d.reportCode(), code);
    QCOMPARE(home.reread().getString("KINFOLD", "TITLE"), std::string(ok ? "New" : "Old"));
}

void PrintingTest::printOnTheRealCore()
{
    TestHome home;
    const std::string family = home.dir("Smith family");
    home.profile().writeString("KINFOLD", "DBPath", family);
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");
    home.profile().writeString("KINFOLD", "TITLE", "Smiths");
    const std::string input = home.dir("files") + "in.ged";
    {
        // The block closes the file before the import reads it, so the written text is flushed by
        // then.
        QFile f(QString::fromStdString(input));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Individuals are numbered from 0 in file order: John is 0, Mary 1 and Tom 2, the id used
        // below. Tom is the child, so his pedigree has parents to draw.
        f.write("0 HEAD\n"
                "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n"
                "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n"
                "0 @I3@ INDI\n1 NAME Tom /Smith/\n1 SEX M\n"
                "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n"
                "0 TRLR\n");
    }
    // Declared before the shell, which is given a reference to it, so that it is destroyed after
    // the shell.
    auto backend = shell::makeCoreBackend();
    shell::Shell shell(home.profile(), *backend);
    {
        // An empty directory gets new tables, once the user agrees.
        ModalScript create;
        // The script must be ready before start(), which puts the question itself and is expected
        // to have its answer by the time it returns.
        create.then([](QWidget* w) { press(w, "Yes"); });
        QVERIFY(shell.start());
        QVERIFY(create.done());
    }
    shell::MainWindow* main = shell.mainWindow();
    std::string next = input;
    // Stands in for the file dialog, so the import below gets the GEDCOM file without a prompt.
    shell.chooseFile = [&](QWidget*, bool) { return next; };
    main->command(app::kCmdImport);
    main->command(app::kCmdShow);
    QVERIFY(main->familyViewShown());
    QVERIFY(main->action(app::kCmdPrint)->isEnabled());
    QVERIFY(main->action(app::kCmdPrinterSetup)->isEnabled());

    // Tom in the centre: his pedigree, chosen in Chart Setup, to a PDF file.
    const std::string tom = genealogy::FormatIndividualId(2);
    editing::makeCentre(2, "Smith, Tom");
    QVERIFY(editing::familyView().box(editing::kIndividualBox).holdsIndividual());
    const QString pdf = QString::fromStdString(home.dir("files") + "chart.pdf");
    main->printing().setPdfTarget(pdf);
    {
        ModalScript script;
        script.then([](QWidget* d) { press(d, "button1"); });
        main->command(app::kCmdPrint);
        QTRY_VERIFY(script.done());
    }
    // QTRY keeps handling events while it waits, so the print may finish after the Chart Setup
    // script is done.
    QTRY_COMPARE(main->printing().lastResult(), printing::PrintResult::Done);
    QVERIFY(QFile(pdf).size() > 0);
    QCOMPARE(main->hintText(), QString("Printing complete."));

    // A PDF that cannot be written: the failure is told, never "complete".
    main->printing().setPdfTarget(QString::fromStdString(home.dir("files") + "no/such/dir/chart.pdf"));
    // Clears the "Printing complete." left by the first print; otherwise the check at the end of
    // this step would find the old text.
    main->showHintText({});
    {
        ModalScript script;
        script.then([](QWidget* d) { press(d, "button1"); });
        // The second step answers the failure message, which follows Chart Setup's OK.
        script.then([](QWidget* d) { press(d, "OK"); });
        main->command(app::kCmdPrint);
        QTRY_VERIFY(script.done());
        QVERIFY2(script.seen.join("\n").contains("could not be written"), qPrintable(script.seen.join("\n")));
    }
    QCOMPARE(main->printing().lastResult(), printing::PrintResult::Failed);
    QVERIFY(main->hintText() != QString("Printing complete."));

    // With the Work Sheet open on Tom, Print asks the sheet: Report Setup,
    // the group sheet chosen, printed.
    const QString report = QString::fromStdString(home.dir("files") + "report.pdf");
    main->printing().setPdfTarget(report);
    // The individual has to be loaded, with 1 as the result, before the Work Sheet is opened on
    // the current individual.
    QVERIFY(editing::LoadSelectedIndividual(2) == 1);
    main->editCurrentIndividual();
    QVERIFY(main->workSheet());
    {
        ModalScript script;
        script.then([](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString("Report Setup..."));
            QVERIFY(!d->findChild<QRadioButton*>("radio406")->isEnabled());  // no Browse Individuals
            press(d, "radio4013");
            press(d, "button1");
        });
        main->command(app::kCmdPrint);
        QTRY_VERIFY(script.done());
    }
    // The last result was Failed, so Done can only come from this print.
    QTRY_COMPARE(main->printing().lastResult(), printing::PrintResult::Done);
    QVERIFY(QFile(report).size() > 0);
    shell.shutdown();
}

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
