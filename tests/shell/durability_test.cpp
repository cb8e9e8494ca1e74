// The desktop program and the durability of its family: it holds the family
// exclusively while it is open (kinfold-cli is refused meanwhile, and let in
// when the program ends); SIGTERM right after it made a family, and in the
// middle of an import, closes the family in order; the end of the session
// closes it at once and leaves no box waiting; a family found damaged at
// open is offered Re-Index, and an export from it is refused with the reason.
#include <QFile>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/child_process.h"
#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "app/commands.h"
#include "genealogy/familycheck.h"
#include "genealogy/familylock.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "shell/corebackend.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/signalwatch.h"
#include "shell/uiutil.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;
namespace gen = kinfold::genealogy;

namespace {

// A family of `n` individuals written through the core, closed again.
void buildFamily(const std::string& dir, int n)
{
    test::RecordingMessages messages;
    gen::ScopedUserMessages scope(messages);
    test::FamilyBuilder b(dir);
    QVERIFY(b.open());
    for (int i = 0; i < n; ++i)
        QVERIFY(b.individual(i, "Before", std::to_string(i), i % 2 ? "F" : "M"));
    b.close();
    QCOMPARE(isam::isamexit(), 1);
}

std::string writeGedcom(const std::string& path, int n)
{
    std::string g = "0 HEAD\n1 CHAR UTF-8\n";
    for (int i = 1; i <= n; ++i)
        g += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Imported" + std::to_string(i) + " /Family" +
             std::to_string(i % 97) + "/\n1 SEX " + (i % 2 ? "M" : "F") + "\n";
    g += "0 TRLR\n";
    test::writeBytes(path, g);
    return path;
}

// Whether another program holds the family of `dir`.  (A probe that takes
// the lock itself, however briefly, could make the program find it held.)
bool heldElsewhere(const std::string& dir)
{
    gen::FamilyLock probe;
    return probe.acquire(dir, gen::FamilyAccess::Read) == gen::FamilyLock::Result::HeldElsewhere;
}

// Whether process `pid` holds the exclusive lock of the family of `dir`, as
// the kernel lists it: looking takes no lock.
bool lockedBy(const std::string& dir, pid_t pid)
{
    struct stat st {};
    std::string file = gen::FamilyDataFile(dir);
    if (file.empty() || ::stat(file.c_str(), &st) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, advisory, mode, device;
        long owner = 0;
        in >> number >> kind >> advisory >> mode >> owner >> device;
        auto colon = device.rfind(':');
        if (kind == "FLOCK" && mode == "WRITE" && owner == pid && colon != std::string::npos &&
            std::stoull(device.substr(colon + 1)) == st.st_ino)
            return true;
    }
    return false;
}

// The individuals of the family of `dir`, and what the check at open and the
// full check find, read through the core.
struct FamilyState {
    int individuals = -1;
    std::vector<std::string> damage;
    std::vector<std::string> problems;
};
FamilyState stateOf(const std::string& dir)
{
    FamilyState s;
    test::RecordingMessages messages;
    gen::ScopedUserMessages scope(messages);
    s.problems = gen::CheckFamilyDatabase(dir);
    gen::SetDBPath(dir);
    if (gen::OpenLockedFamily(gen::FamilyAccess::Read) == gen::FamilyOpen::Opened) {
        s.damage = gen::FindFamilyDamage();
        s.individuals = 0;
        gen::ForEachIndividualByName([&](const gen::RecordBuffer&) {
            ++s.individuals;
            return true;
        });
    }
    gen::CloseFamily();
    isam::isamexit();
    return s;
}

QString joined(const std::vector<std::string>& lines)
{
    QString s;
    for (const std::string& l : lines)
        s += QString::fromStdString(l) + "\n";
    return s;
}

}  // namespace

class DurabilityTest : public QObject {
    Q_OBJECT
private slots:
    void sigtermRightAfterMakingAFamilyClosesItInOrder();
    void sigtermInTheMiddleOfAnImportStopsItAndClosesTheFamily();
    void endOfSessionClosesTheFamilyAtOnceAndLeavesNoBoxWaiting();
    void damagedFamilyIsOfferedReindexAndNotExported();
};

// The real program, offscreen, on a profile whose family directory is empty:
// it makes the family at start-up and holds it.  kinfold-cli is refused while
// it runs; SIGTERM ends it with the family closed in order.
void DurabilityTest::sigtermRightAfterMakingAFamilyClosesItInOrder()
{
    TestHome home;
    const std::string family = home.dir("Smith family");
    home.profile().writeString("KINFOLD", "DBPath", family);
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");
    home.profile().writeString("KinFamilies", "Smith", family);
    const std::string ged = writeGedcom(home.dir("files") + "in.ged", 3);
    test::ChildProcess program(KINFOLD_GUI, {"-platform", "offscreen"}, {0, 120},
                               {"KINFOLD_PROFILE=" + home.profilePath(), "XDG_RUNTIME_DIR=" + home.dir("run"),
                                "QT_QPA_PLATFORM=offscreen"});
    QVERIFY2(test::waitUntil([&] { return lockedBy(family, program.pid()); }, 60),
             qPrintable(QString::fromStdString(program.errorsSoFar())));

    const std::string inUse = "The family database in " + family.substr(0, family.size() - 1) +
                              " is open in another Kinfold program.\n";
    for (const std::string& args :
         {"import " + test::shellQuote(family) + " " + test::shellQuote(ged),
          "reindex " + test::shellQuote(family), "list " + test::shellQuote(family)}) {
        test::CliResult r = test::runCli(args);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, inUse);
    }

    program.signal(SIGTERM);
    test::ChildEnd end = program.wait();
    QVERIFY2(end.exited, qPrintable(QString("ended by signal %1").arg(end.signal)));
    QCOMPARE(end.exitCode, 128 + SIGTERM);
    QVERIFY(!heldElsewhere(family));
    FamilyState s = stateOf(family);
    QCOMPARE(joined(s.problems), QString());
    QCOMPARE(joined(s.damage), QString());
    QCOMPARE(s.individuals, 0);
    QCOMPARE(QString::fromStdString(test::runCli("check " + test::shellQuote(family)).out), QString("ok\n"));
}

// SIGTERM while an import runs, through the same signal watcher as the
// program's: the import stops as its Cancel button would, and the family is
// closed in order.  Afterwards it opens cleanly, checks clean, and holds what
// was there plus every individual the import stored.
void DurabilityTest::sigtermInTheMiddleOfAnImportStopsItAndClosesTheFamily()
{
    TestHome home;
    const std::string family = home.dir("Smith family");
    buildFamily(family, 5);
    home.profile().writeString("KINFOLD", "DBPath", family);
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");
    const std::string ged = writeGedcom(home.dir("files") + "in.ged", 20000);
    {
        auto backend = shell::makeCoreBackend();
        shell::Shell shell(home.profile(), *backend);
        shell::SignalWatcher watcher;
        QVERIFY(watcher.active());
        connect(&watcher, &shell::SignalWatcher::stopRequested, &shell,
                [&shell](int signal) { shell.endSession(128 + signal); });
        QVERIFY(shell.start());
        shell.chooseFile = [&](QWidget*, bool) { return ged; };
        // Raised once the import is under way and handling window events.
        auto* timer = new QTimer(&shell);
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, timer, [&shell, timer] {
            if (!shell.abortDialog)
                return;
            timer->stop();
            ::raise(SIGTERM);
        });
        timer->start();
        shell.mainWindow()->command(app::kCmdImport);
        QVERIFY(shell.ending());
        QCOMPARE(shell.mainWindow()->hintText(), QString("Data import aborted."));
        QVERIFY(shell.databaseOpen());  // closed by shutdown, once the import has returned
        shell.shutdown();
        QVERIFY(!shell.databaseOpen());
        QCOMPARE(shell.closeCount(), 1);
    }
    FamilyState s = stateOf(family);
    QCOMPARE(joined(s.problems), QString());
    QCOMPARE(joined(s.damage), QString());
    QVERIFY2(s.individuals > 5 && s.individuals < 5 + 20000, qPrintable(QString::number(s.individuals)));
}

// The end of the desktop session (or a signal) while the program waits for
// the user: the family is closed at once, exactly once, and from then on no
// box waits for an answer that will not come.
void DurabilityTest::endOfSessionClosesTheFamilyAtOnceAndLeavesNoBoxWaiting()
{
    TestHome home;
    FakeBackend backend;
    const std::string family = home.dir("family");
    home.profile().writeString("KINFOLD", "DBPath", family);
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");
    shell::Shell shell(home.profile(), backend);
    QVERIFY(shell.start());
    backend.log.clear();
    shell.endSession(0);
    QVERIFY(shell.ending());
    QVERIFY(!shell.databaseOpen());
    QCOMPARE(backend.log, QStringList{"close"});
    QCOMPARE(shell::MessageBoxId(shell.mainWindow(), 336, 310, shell::MbYesNo | shell::MbIconExclamation),
             shell::IdNo);
    QCOMPARE(shell::MessageBoxId(shell.mainWindow(), 322, 310, shell::MbOk), shell::IdOk);
    shell.closeFamilyAtExit();
    shell.shutdown();
    QCOMPARE(shell.closeCount(), 1);
}

// A family whose data file holds records its indexes never got (a writer
// killed after adding them): the user is told at open and offered Re-Index.
// Declined, Export All is refused with the reason and writes no file; after
// Re-Index the export is made and complete.
void DurabilityTest::damagedFamilyIsOfferedReindexAndNotExported()
{
    TestHome home;
    const std::string family = home.dir("Smith family");
    buildFamily(family, 5);
    // Two individuals appended to the data file behind the indexes' back.
    auto record = [](int id) {
        std::string payload =
            gen::FormatIndividualId(id) + '\0' + "Late" + '\0' + "A" + '\0' + std::string(10, '\0');
        return std::string{char(payload.size()), '\0'} + payload;
    };
    test::writeBytes(family + "INDIVIDB.DB", test::readBytes(family + "INDIVIDB.DB") + record(5) + record(6));
    home.profile().writeString("KINFOLD", "DBPath", family);
    home.profile().writeString("KINFOLD", "CurFamily", "Smith");

    auto backend = shell::makeCoreBackend();
    shell::Shell shell(home.profile(), *backend);
    ModalScript script;
    QString question;
    script.then([&](QWidget* w) {
        question = describe(w);
        press(w, "No");
    });
    QVERIFY(shell.start());
    QVERIFY(script.done());
    QVERIFY2(question.contains("is damaged"), qPrintable(question));
    QVERIFY2(question.contains("2 records from"), qPrintable(question));
    QVERIFY(question.endsWith("Re-Index the family database now?"));

    const std::string out = home.dir("files") + "out.ged";
    shell.chooseFile = [&](QWidget*, bool) { return out; };
    QString refusal;
    script.then([&](QWidget* w) {
        refusal = describe(w);
        press(w, "OK");
    });
    shell.mainWindow()->command(app::kCmdExportAll);
    QVERIFY(script.done());
    QVERIFY2(refusal.contains("is damaged") && refusal.contains("The export was not made"),
             qPrintable(refusal));
    QVERIFY(!QFile::exists(QString::fromStdString(out)));
    QVERIFY(shell.mainWindow()->hintText() != QString("Data export complete."));

    shell.mainWindow()->command(app::kCmdReindex);
    QCOMPARE(shell.mainWindow()->hintText(), QString("Database has been re-indexed"));
    shell.mainWindow()->command(app::kCmdExportAll);
    QCOMPARE(shell.mainWindow()->hintText(), QString("Data export complete."));
    QCOMPARE(QString::fromStdString(test::readBytes(out)).count(" INDI\r\n"), 7);
    shell.shutdown();
}

QTEST_MAIN(DurabilityTest)
#include "durability_test.moc"
