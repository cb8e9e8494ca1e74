// Start-up: the first start, DBPath with and without its trailing "/", a
// missing family name, a database that cannot be opened, and shutdown.
#include <QTest>

#include "app/catalogue.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesTheNamedFamily();
    void firstStartCancelledRemovesTheSection();
    void dbPathIsUsedWithATrailingSlash_data();
    void dbPathIsUsedWithATrailingSlash();
    void missingFamilyNameAsksForOne();
    void unopenableDatabaseEndsTheStart();
    void declinedConversionEndsTheStart();
    void exitClosesTheFamilyExactlyOnce();
};

void StartupTest::firstStartCreatesTheNamedFamily()
{
    TestHome home;
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    const std::string cwd = home.dir("cwd");
    const std::string family = home.dir("families/Smith Family");
    shell.workingDirectory = [&] { return cwd.substr(0, cwd.size() - 1); };
    std::string chooserStart;
    shell.chooseDirectory = [&](QWidget*, const std::string& start) {
        chooserStart = start;
        return std::optional<std::string>(family);
    };
    ModalScript script;
    script.then([](QWidget* w) { enterFamilyName(w, "Smith Family"); });

    QVERIFY(shell.start());
    QCOMPARE(script.seen, QStringList{"New Family Database|SC_NEWDATABASE"});
    QCOMPARE(chooserStart + "/", cwd);
    QVERIFY(shell.databaseOpen());
    QCOMPARE(backend.openPath, family);
    // An empty directory: no layout check is needed, and none at the switch.
    QCOMPARE(backend.log, (QStringList{QString::fromStdString("open " + family), "check"}));
    auto p = home.reread();
    QCOMPARE(p.getString("KINFOLD", "DBPath"), family);
    QCOMPARE(p.getString("KINFOLD", "CurFamily"), std::string("Smith Family"));
    QCOMPARE(p.getString("KinFamilies", "smith family"), family);
    QCOMPARE(shell.mainWindow()->windowTitle(), QString("Kinfold - Smith Family"));
    shell.shutdown();
}

void StartupTest::firstStartCancelledRemovesTheSection()
{
    TestHome home;
    home.profile().writeString("KINFOLD", "TITLE", "1");  // print settings go too
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    shell.workingDirectory = [&] { return home.dir("cwd"); };
    ModalScript script;
    script.then([](QWidget* w) { press(w, "button2"); });
    QVERIFY(!shell.start());
    QVERIFY(script.done());
    QVERIFY(!home.reread().hasSection("KINFOLD"));
    QVERIFY(backend.log.isEmpty());
    shell.shutdown();
}

void StartupTest::dbPathIsUsedWithATrailingSlash_data()
{
    QTest::addColumn<bool>("withSlash");
    QTest::newRow("without") << false;
    QTest::newRow("with") << true;
}

void StartupTest::dbPathIsUsedWithATrailingSlash()
{
    QFETCH(bool, withSlash);
    TestHome home;
    const std::string dir = home.dir("fam");
    home.profile().writeString("KINFOLD", "DBPath", withSlash ? dir : dir.substr(0, dir.size() - 1));
    home.profile().writeString("KINFOLD", "CurFamily", "Jones");
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    QVERIFY(shell.start());
    QCOMPARE(backend.openPath, dir);
    QCOMPARE(shell.dbPath(), dir);
    QCOMPARE(shell.mainWindow()->windowTitle(), QString("Kinfold - Jones"));
    shell.shutdown();
}

void StartupTest::missingFamilyNameAsksForOne()
{
    TestHome home;
    const std::string dir = home.dir("fam");
    home.profile().writeString("KINFOLD", "DBPath", dir);
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    ModalScript script;
    script.then([](QWidget* w) { enterFamilyName(w, ""); });  // taken as typed, even empty
    QVERIFY(shell.start());
    QCOMPARE(script.seen, QStringList{"Family Database|SC_NEWDATABASE"});
    auto p = home.reread();
    QVERIFY(p.hasSection("KINFOLD"));
    QCOMPARE(p.getString("KINFOLD", "CurFamily", "unset"), std::string());
    QCOMPARE(p.getString("KinFamilies", ""), dir);
    shell.shutdown();

    // Cancelled, the program ends and closes the family it opened.
    FakeBackend second;
    shell::Shell again(home.profile(), second);
    home.profile().deleteKey("KINFOLD", "CurFamily");
    ModalScript cancel;
    cancel.then([](QWidget* w) { press(w, "button2"); });
    QVERIFY(!again.start());
    QCOMPARE(second.log, (QStringList{QString::fromStdString("open " + dir), "close"}));
    again.shutdown();
}

void StartupTest::unopenableDatabaseEndsTheStart()
{
    TestHome home;
    const std::string dir = home.dir("broken");
    home.profile().writeString("KINFOLD", "DBPath", dir);
    home.profile().writeString("KINFOLD", "CurFamily", "Broken");
    FakeBackend backend;
    backend.failOpen.insert(dir);
    shell::Shell shell(home.profile(), backend);
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    QVERIFY(!shell.start());
    QCOMPARE(script.seen,
             QStringList{" Warning |Couldn't create the data files.  Check the DBPath in the WIN.INI file."});
    QVERIFY(!shell.databaseOpen());
    shell.shutdown();
    QVERIFY(!backend.log.contains("close"));
}

void StartupTest::declinedConversionEndsTheStart()
{
    TestHome home;
    const std::string dir = home.dir("old");
    home.profile().writeString("KINFOLD", "DBPath", dir);
    home.profile().writeString("KINFOLD", "CurFamily", "Old");
    FakeBackend backend;
    backend.acceptLayout = false;
    shell::Shell shell(home.profile(), backend);
    QVERIFY(!shell.start());
    QCOMPARE(backend.log, (QStringList{QString::fromStdString("open " + dir), "check", "close"}));
    QVERIFY(!shell.databaseOpen());
    shell.shutdown();
    QCOMPARE(shell.closeCount(), 1);
}

void StartupTest::exitClosesTheFamilyExactlyOnce()
{
    TestHome home;
    home.profile().writeString("KINFOLD", "DBPath", home.dir("fam"));
    home.profile().writeString("KINFOLD", "CurFamily", "F");
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    QVERIFY(shell.start());
    QTimer::singleShot(0, [&] { shell.mainWindow()->command(app::kCmdExit); });
    QCOMPARE(QApplication::exec(), 0);  // Exit ends the loop with 0
    shell.shutdown();
    QCOMPARE(shell.closeCount(), 1);
    QVERIFY(!backend.open);
    QVERIFY(!shell.mainWindow());
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
