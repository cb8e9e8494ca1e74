// Import Data, Export All and Re-Index Data from the menu: the abort
// dialog, its Cancel, the main window disabled meanwhile and the hint bar
// afterwards; once with a scripted backend, once on the real core; the
// import's summary window and the causes of failures on the real core.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "shell/corebackend.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;

namespace {

// Gives an empty string for an empty file and for one that cannot be opened, so callers check for
// "0 HEAD" before they conclude anything from text that is absent. The file is opened without
// QIODevice::Text, which keeps the "\r\n" line ends that the checks look for.
QString readAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Presses the abort dialog's Cancel as soon as the running operation
// handles window events with its dialog up.
void cancelSoon(shell::Shell& shell)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    // The operation blocks the test inside command(), so only a timer can act meanwhile. With an
    // interval of 0 it fires whenever events are handled, returning at once until the dialog is
    // up. It captures the shell by reference, so the shell has to outlive it.
    QObject::connect(timer, &QTimer::timeout, [&shell, timer] {
        if (!shell.abortDialog)
            return;
        if (auto* b = shell.abortDialog->findChild<QPushButton*>("button2"))
            b->click();
        // One call covers one dialog: after the first one seen the timer ends itself, and the next
        // operation runs uncancelled. deleteLater() is needed because the timer is still inside
        // its own timeout signal.
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

}  // namespace

// Each test builds its own TestHome, backend and Shell, and ends with shutdown(), so no test
// depends on what another left behind. The first three use the FakeBackend, the last two the core
// backend.
class LongOperationsTest : public QObject {
    Q_OBJECT
private slots:
    void runsFramedWithTheAbortDialog_data();
    void runsFramedWithTheAbortDialog();
    void cancelledFileDialogDoesNothing();
    void gedcomFileDialogs();
    void onTheRealCore();
    void whatWasNotStoredAndWhyAnExportFailed();
};

// The rows without a cancel leave cancelText empty; it is compared only when the row cancels.
void LongOperationsTest::runsFramedWithTheAbortDialog_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("hint");
    QTest::newRow("import") << app::kCmdImport << false << "Import Data..."
                            << "Please Wait..."
                            << ""
                            << "Data import complete.";
    QTest::newRow("import cancelled") << app::kCmdImport << true << "Import Data..."
                                      << "Please Wait..."
                                      << "Canceling Import Process."
                                      << "Data import aborted.";
    // For an export the dialog's text is the family's name, so this column has to match the
    // CurFamily value that the test writes to the profile.
    QTest::newRow("export") << app::kCmdExportAll << false << "Exporting Data For..."
                            << "The Test Family"
                            << ""
                            << "Data export complete.";
    QTest::newRow("export cancelled") << app::kCmdExportAll << true << "Exporting Data For..."
                                      << "The Test Family"
                                      << "Canceling Export Process."
                                      << "Data export aborted.";
}

void LongOperationsTest::runsFramedWithTheAbortDialog()
{
    QFETCH(int, command);
    QFETCH(bool, cancel);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, cancelText);
    QFETCH(QString, hint);
    TestHome home;
    home.profile().writeString("KINFOLD", "DBPath", home.dir("fam"));
    home.profile().writeString("KINFOLD", "CurFamily", "The Test Family");
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    QVERIFY(shell.start());
    bool askedToSave = false;
    // Stands in for the file dialog and notes which kind was asked for: save is true for an export
    // and false for an import.
    shell.chooseFile = [&](QWidget*, bool save) {
        askedToSave = save;
        return std::string("/somewhere/family.ged");
    };
    shell::MainWindow* main = shell.mainWindow();
    QStringList seenDuring;
    // Called from within command(), while the operation is running, which is the only time the
    // dialog and the disabled main window can be seen. A QVERIFY that fails in here leaves just
    // the lambda; the test records the failure and goes on.
    backend.onStep = [&](int step) {
        QWidget* dialog = shell.abortDialog;
        QVERIFY(dialog);
        auto* label = dialog->findChild<QLabel*>("text4005");
        auto* button = dialog->findChild<QPushButton*>("button2");
        if (step == 0) {
            seenDuring << dialog->objectName() << dialog->windowTitle() << label->text();
            QVERIFY(!main->isEnabled());
            QVERIFY(shell::isBusy());
            // The main window is disabled at this moment, yet its abort dialog has to stay usable,
            // or Cancel could not be pressed.
            QVERIFY(dialog->isEnabled() && button->isEnabled());
            if (cancel)
                button->click();
        }
        // The click was made at step 0, so its effect on the dialog is looked at one step later:
        // the new text, and a button that cannot be pressed twice.
        if (step == 1 && cancel) {
            QCOMPARE(label->text(), cancelText);
            QVERIFY(!button->isEnabled());
        }
    };
    main->command(command);
    QCOMPARE(askedToSave, command == app::kCmdExportAll);
    // Filled at step 0 only, so this also proves that the step ran once and got past the check for
    // the dialog. Had it never been called, the list would be empty.
    QCOMPARE(seenDuring, (QStringList{"SC_ABORTDLG", caption, text}));
    // A cancel during step 0 has to take effect before that step is counted, hence 0 rather than
    // 1.
    QCOMPARE(backend.stepsRun, cancel ? 0 : backend.records);
    QCOMPARE(main->hintText(), hint);
    QVERIFY(!shell.abortDialog);
    QVERIFY(main->isEnabled());
    QVERIFY(!shell::isBusy());
    shell.shutdown();
}

void LongOperationsTest::cancelledFileDialogDoesNothing()
{
    TestHome home;
    home.profile().writeString("KINFOLD", "DBPath", home.dir("fam"));
    home.profile().writeString("KINFOLD", "CurFamily", "F");
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    QVERIFY(shell.start());
    shell.chooseFile = [](QWidget*, bool) { return std::string(); };
    // Starting the shell may log calls of its own; after the clear, an entry can only come from
    // the two commands below.
    backend.log.clear();
    shell.mainWindow()->command(app::kCmdImport);
    shell.mainWindow()->command(app::kCmdExportAll);
    QVERIFY(backend.log.isEmpty());
    // An id of 0 means that the hint bar shows no hint, so neither "complete" nor "aborted" was
    // reported.
    QCOMPARE(shell.mainWindow()->hintId(), 0);
    shell.shutdown();
}

void LongOperationsTest::gedcomFileDialogs()
{
    TestHome home;
    home.profile().writeString("KINFOLD", "DBPath", home.dir("fam"));
    home.profile().writeString("KINFOLD", "CurFamily", "The Test Family");
    FakeBackend backend;
    backend.records = 1;
    shell::Shell shell(home.profile(), backend);
    const std::string homeDir = home.dir("home");
    const std::string files = home.dir("files");
    // Set before start(), so that the suggested path comes from the test's directory and not from
    // the real user's home.
    shell.homeDirectory = [&] { return homeDir; };
    QVERIFY(shell.start());
    shell::MainWindow* main = shell.mainWindow();

    // The real dialog: GEDCOM files first, the family's name suggested at
    // home, ".ged" added to a name typed without one.
    QStringList filters;
    QString suggested;
    ModalScript script;
    // The script answers the dialog while command() waits for it, so it must be set up first.
    // Values are only collected here and compared after the dialog has closed.
    script.then([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        QVERIFY(fd);
        filters = fd->nameFilters();
        // Read before setDirectory() below changes the folder. value(0) gives an empty string if
        // nothing is selected, which then fails the comparison instead of asserting.
        suggested = fd->selectedFiles().value(0);
        fd->setDirectory(QString::fromStdString(files));
        // This name belongs to the line edit in Qt's own widget dialog; a native dialog has no
        // such child.
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText("out");
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(fd, "accept");
    });
    main->command(app::kCmdExportAll);
    QVERIFY(script.done());
    QCOMPARE(filters, (QStringList{"GEDCOM files (*.ged *.GED)", "All files (*)"}));
    QCOMPARE(suggested, QString::fromStdString(homeDir + "The Test Family.ged"));
    QCOMPARE(backend.log.last(), QString::fromStdString("export " + files + "out.ged"));

    // Through the hook: the next dialog starts in the folder used last, and
    // the extension is added whatever dialog answered.
    std::vector<std::string> proposals;
    // Unlike chooseFile, this hook is given the proposed path, and its answer still gets the
    // extension. For a save it returns "family" without ".ged" to show that.
    shell.fileDialog = [&](QWidget*, bool save, const std::string& proposal) {
        proposals.push_back(proposal);
        return save ? home.dir("elsewhere") + "family" : files + "in.ged";
    };
    main->command(app::kCmdImport);
    main->command(app::kCmdExportAll);
    main->command(app::kCmdExportAll);
    // The import is offered the folder of the export before it, without a file name or the final
    // "/". The next export gets that folder plus the family's name. The last one follows the first
    // to "elsewhere", but proposes the family's name again, not the "family" used there.
    QCOMPARE(proposals,
             (std::vector<std::string>{files.substr(0, files.size() - 1), files + "The Test Family.ged",
                                       home.dir("elsewhere") + "The Test Family.ged"}));
    QCOMPARE(backend.log.last(), QString::fromStdString("export " + home.dir("elsewhere") + "family.ged"));
    shell.shutdown();
}

// The steps share one database and build on each other: create the tables, import, export, cancel
// both, fail an import, re-index and export again. Moving a step changes the counts that the later
// ones see.
void LongOperationsTest::onTheRealCore()
{
    TestHome home;
    const std::string family = home.dir("Smith family");
    home.profile().writeString("KINFOLD", "DBPath", family);
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");
    const std::string input = home.dir("files") + "in.ged";
    {
        // The block closes the file, which puts its text on disk before the import reads it. The
        // progress check further down depends on the exact bytes, so a change to this text changes
        // the numbers there.
        QFile f(QString::fromStdString(input));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0 HEAD\n"
                "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1 JAN 1900\n"
                "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n"
                "0 @I3@ INDI\n1 NAME Tom /Smith/\n"
                "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n"
                "0 TRLR\n");
    }
    auto backend = shell::makeCoreBackend();
    shell::Shell shell(home.profile(), *backend);
    {
        // An empty directory gets new tables, once the user agrees.
        ModalScript create;
        // start() does not return until the question is answered, so the answer has to be scripted
        // before the call.
        create.then([](QWidget* w) { press(w, "Yes"); });
        QVERIFY(shell.start());
        QVERIFY(create.done());
    }
    QVERIFY(QFile::exists(QString::fromStdString(family + "INDIVIDB.DB")));
    shell::MainWindow* main = shell.mainWindow();
    std::string next;
    // Captures next by reference: each step sets the path it wants before it sends its command.
    shell.chooseFile = [&](QWidget*, bool) { return next; };

    next = input;
    // The abort dialog shows how far the import is, at its first record.
    QList<int> bar;
    QString count;
    auto* watch = new QTimer;
    watch->setInterval(0);
    QObject::connect(watch, &QTimer::timeout, [&shell, &bar, &count, watch] {
        // The dialog appears before its first count does. Waiting for text in the label ensures
        // that the bar is read after an update and not in its initial state.
        if (!shell.abortDialog || shell.abortDialog->findChild<QLabel*>("count")->text().isEmpty())
            return;
        auto* progress = shell.abortDialog->findChild<QProgressBar*>("progress");
        bar = {progress->value(), progress->maximum()};
        count = shell.abortDialog->findChild<QLabel*>("count")->text();
        // Stops at the first reading, or later records would overwrite the values to be compared.
        watch->stop();
        watch->deleteLater();
    });
    watch->start();
    main->command(app::kCmdImport);
    QCOMPARE(main->hintText(), QString("Data import complete. 3 individuals, 1 family."));
    // At the first record: its first line read, 19 bytes of the file's 197.
    QCOMPARE(bar, (QList<int>{19 * 1000 / 197, 1000}));
    QCOMPARE(count, QString("1 records read"));

    const std::string out = home.dir("files") + "out.ged";
    next = out;
    main->command(app::kCmdExportAll);
    QCOMPARE(main->hintText(), QString("Data export complete. 3 individuals, 1 family."));
    QString written = readAll(out);
    QVERIFY(written.startsWith("0 HEAD\r\n"));
    QVERIFY(written.contains("1 NAME John /Smith/\r\n"));
    QVERIFY(written.contains("1 NAME Tom /Smith/\r\n"));
    // The leading space and the line end restrict the count to record lines. In the same way "
    // FAM\r\n" below cannot match a link such as "1 FAMS @F1@".
    QCOMPARE(written.count(" INDI\r\n"), 3);
    QCOMPARE(written.count(" FAM\r\n"), 1);

    // Cancelled at its first record, an export writes header and trailer only.
    const std::string cancelled = home.dir("files") + "cancelled.ged";
    next = cancelled;
    cancelSoon(shell);
    main->command(app::kCmdExportAll);
    QCOMPARE(main->hintText(), QString("Data export aborted."));
    QString partial = readAll(cancelled);
    // Also shows that the file exists and could be read; without it, the check for no "INDI" would
    // pass on an empty string.
    QVERIFY(partial.startsWith("0 HEAD\r\n"));
    QVERIFY(partial.endsWith("0 TRLR\r\n"));
    QVERIFY(!partial.contains("INDI"));

    // A cancelled import keeps what it stored and says it was aborted.
    next = input;
    cancelSoon(shell);
    main->command(app::kCmdImport);
    QCOMPARE(main->hintText(), QString("Data import aborted."));

    // Not a GEDCOM file: the core's warning, shown in a box, and nothing stored.
    next = out + ".missing";
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    main->command(app::kCmdImport);
    // For a message box the script notes the title, a "|" and the text. The title's spaces are
    // part of it.
    QCOMPARE(script.seen, QStringList{" Warning |Could not open the specified GEDCOM file."});
    QCOMPARE(main->hintText(), QString("Data import aborted."));

    main->command(app::kCmdReindex);
    QCOMPARE(main->hintText(), QString("Database has been re-indexed"));
    // The re-index has to leave the database open, since the export below uses it straight away.
    QVERIFY(shell.databaseOpen());
    QVERIFY(!shell::isBusy());

    // The family still exports whole after the re-index.
    next = out;
    main->command(app::kCmdExportAll);
    QVERIFY(main->hintText().startsWith("Data export complete. "));
    // Not exactly 3: the cancelled import above may have added individuals from the same file a
    // second time.
    QVERIFY(readAll(out).count(" INDI\r\n") >= 3);
    shell.shutdown();
}

void LongOperationsTest::whatWasNotStoredAndWhyAnExportFailed()
{
    TestHome home;
    home.profile().writeString("KINFOLD", "DBPath", home.dir("fam"));
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");
    const std::string files = home.dir("files");
    // Returns the full path so that it can be assigned to next. The file closes when the lambda
    // ends, so it is complete before the import opens it.
    auto write = [&](const std::string& name, const QByteArray& text) {
        QFile f(QString::fromStdString(files + name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return files + name;
    };
    auto backend = shell::makeCoreBackend();
    shell::Shell shell(home.profile(), *backend);
    {
        ModalScript create;
        create.then([](QWidget* w) { press(w, "Yes"); });
        QVERIFY(shell.start());
    }
    shell::MainWindow* main = shell.mainWindow();
    std::string next;
    shell.chooseFile = [&](QWidget*, bool) { return next; };

    // Lines the tables cannot hold: the hint first, then the summary window,
    // whose text can be copied.
    next = write("occu.ged", "0 HEAD\n1 SOUR OTHER\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 OCCU Baker\n0 TRLR\n");
    QString hintWhenShown, summary;
    {
        ModalScript script;
        script.then([&](QWidget* w) {
            // Read while the summary window is still up, which is what proves that the hint was
            // set before the window opened.
            hintWhenShown = main->hintText();
            auto* text = w->findChild<QPlainTextEdit*>("summaryText");
            QVERIFY(text && text->isReadOnly());
            summary = text->toPlainText();
            // Copy leaves the window open, so button1 is still needed to close it and let
            // command() return.
            press(w, "buttonCopy");
            press(w, "button1");
        });
        main->command(app::kCmdImport);
        QCOMPARE(script.seen, QStringList{"Import Summary|SC_IMPORTSUMMARY"});
    }
    QCOMPARE(hintWhenShown, QString("Data import complete. 1 individual, 0 families."));
    // Each entry is a tag and how many of its lines were left out. The file has one OCCU line; the
    // SOUR line in its header is not reported.
    QCOMPARE(summary, QString("Not stored: OCCU 1"));
    QCOMPARE(QApplication::clipboard()->text(), summary);

    // A file that ends before its TRLR says so; nothing else to report.
    next = write("cut.ged", "0 HEAD\n0 @I1@ INDI\n1 NAME Bo /Lee/\n");
    {
        // A script without steps: seen has to stay empty, so neither a message box nor the summary
        // window came up.
        ModalScript script;
        main->command(app::kCmdImport);
        QVERIFY(script.seen.isEmpty());
    }
    QCOMPARE(main->hintText(), QString("The file ends before its last record; 1 individuals were read."));

    // An export that cannot create its file names the cause.
    next = home.dir("files/adir");
    next.pop_back();  // without its trailing "/"
    {
        ModalScript script;
        script.then([](QWidget* w) { press(w, "OK"); });
        main->command(app::kCmdExportAll);
        // The path is used just as chooseFile gave it, with no ".ged" added, so it names the
        // existing directory. The end of the message is the system's own text for that error.
        QCOMPARE(script.seen,
                 QStringList{" Warning |cannot create " + QString::fromStdString(next) + ": Is a directory"});
    }
    // A failed operation has to undo the same things as a finished one, or the main window would
    // stay disabled.
    QVERIFY(main->isEnabled());
    QVERIFY(!shell::isBusy());
    shell.shutdown();
}

// Supplies the QApplication that widgets need. The include after it is required because a class
// with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(LongOperationsTest)
#include "longops_test.moc"
