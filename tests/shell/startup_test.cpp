// Start-up: the first start, DBPath with and without its trailing "/", a
// missing family name, a database that cannot be opened or whose folder
// holds no tables, and shutdown.
#include <QListWidget>
#include <QTest>

#include "app/catalogue.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;

// The tests run the real shell against a FakeBackend and a profile in a temporary directory. Most
// set profile entries first, then build the shell, queue the dialog answers and call start(), as
// start() may sit in a dialog's own event loop until a ModalScript answers it. Results are read
// from the backend's log, the dialogs seen and the profile read afresh from disk. The home and the
// backend are declared before the shell built on them, so they are destroyed after it.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesTheNamedFamily();
    void firstStartCancelledRemovesTheSection();
    // Qt Test pairs this slot with the one of the same name without "_data" and runs that one once
    // per row, so the two must be renamed together.
    void dbPathIsUsedWithATrailingSlash_data();
    void dbPathIsUsedWithATrailingSlash();
    void missingFamilyNameAsksForOne();
    void unusableFolderOffersTheCatalogue_data();
    void unusableFolderOffersTheCatalogue();
    void knownFolderWithoutTablesIsCreatedOnlyWhenAsked_data();
    void knownFolderWithoutTablesIsCreatedOnlyWhenAsked();
    void failedFirstStartLeavesNothingBehind();
    void declinedConversionEndsTheStart();
    void exitClosesTheFamilyExactlyOnce();
};

void StartupTest::firstStartCreatesTheNamedFamily()
{
    TestHome home;
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    // dir() creates the directory and returns it with a trailing "/", which is the form every
    // later comparison expects.
    const std::string homeDir = home.dir("home");
    const std::string family = home.dir("families/Smith Family");
    shell.homeDirectory = [&] { return homeDir; };
    std::string chooserStart;
    // This hook stands in for the directory chooser, so the name dialog is the only modal window
    // left to script. It keeps the start directory it was given for the check below.
    shell.chooseDirectory = [&](QWidget*, const std::string& start) {
        chooserStart = start;
        return std::optional<std::string>(family);
    };
    ModalScript script;
    script.then([](QWidget* w) { enterFamilyName(w, "Smith Family"); });

    QVERIFY(shell.start());
    // For a window that is no message box, describe() gives the title and the object name. The
    // list has one entry, so the script answered one window and no more.
    QCOMPARE(script.seen, QStringList{"New Family Database|SC_NEWDATABASE"});
    QCOMPARE(chooserStart, homeDir);  // the chooser starts at home
    QVERIFY(shell.databaseOpen());
    QCOMPARE(backend.openPath, family);
    // An empty directory: no layout check is needed, and none at the switch.
    QCOMPARE(backend.log, (QStringList{QString::fromStdString("open " + family), "check"}));
    auto p = home.reread();
    QCOMPARE(p.getString("KINFOLD", "DBPath"), family);
    QCOMPARE(p.getString("KINFOLD", "CurFamily"), std::string("Smith Family"));
    // The name was typed with capitals but is looked up in lower case, so the catalogue entry has
    // to be found whatever the case.
    QCOMPARE(p.getString("KinFamilies", "smith family"), family);
    QCOMPARE(shell.mainWindow()->windowTitle(), QString("Kinfold - Smith Family"));
    shell.shutdown();
}

void StartupTest::firstStartCancelledRemovesTheSection()
{
    TestHome home;
    // The entry makes the section exist before the start. Without it the hasSection() check could
    // pass although nothing had been removed.
    home.profile().writeString("KINFOLD", "TITLE", "1");  // print settings go too
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    ModalScript script;
    script.then([](QWidget* w) { press(w, "button2"); });
    QVERIFY(!shell.start());
    QVERIFY(script.done());
    QVERIFY(!home.reread().hasSection("KINFOLD"));
    // FakeBackend logs opening, closing, checking and reindexing, so an empty log means that
    // cancelling came before any of them.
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
    // dir() ends in "/", so the "without" row cuts off the last character: ".../fam/" is stored as
    // ".../fam". Both rows must open the same path, with the slash.
    home.profile().writeString("KINFOLD", "DBPath", withSlash ? dir : dir.substr(0, dir.size() - 1));
    home.profile().writeString("KINFOLD", "CurFamily", "Jones");
    FakeBackend backend;
    shell::Shell shell(home.profile(), backend);
    // Path and name are both set, so no dialog is expected and none is scripted. A modal one would
    // have nobody to answer it and would hold the test up here.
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
    // The default "unset" tells a missing key from one stored with an empty value; only the latter
    // passes.
    QCOMPARE(p.getString("KINFOLD", "CurFamily", "unset"), std::string());
    QCOMPARE(p.getString("KinFamilies", ""), dir);
    shell.shutdown();

    // Cancelled, the program ends and closes the family it opened.
    FakeBackend second;
    shell::Shell again(home.profile(), second);
    // The first run stored a name, which would keep the second start from asking. DBPath stays, so
    // the family is still opened.
    home.profile().deleteKey("KINFOLD", "CurFamily");
    ModalScript cancel;
    cancel.then([](QWidget* w) { press(w, "button2"); });
    QVERIFY(!again.start());
    // There is no "check" between the two lines: the name is asked for after the tables are opened
    // but before the layout is checked.
    QCOMPARE(second.log, (QStringList{QString::fromStdString("open " + dir), "close"}));
    again.shutdown();
}

void StartupTest::unusableFolderOffersTheCatalogue_data()
{
    QTest::addColumn<bool>("openAnother");
    QTest::newRow("both cancelled") << false;
    QTest::newRow("another family opened") << true;
}

void StartupTest::unusableFolderOffersTheCatalogue()
{
    QFETCH(bool, openAnother);
    TestHome home;
    const std::string dir = home.dir("broken");
    const std::string other = home.dir("other");
    home.profile().writeString("KINFOLD", "DBPath", dir);
    home.profile().writeString("KINFOLD", "CurFamily", "Broken");
    home.profile().writeString("KinFamilies", "Broken", dir);
    home.profile().writeString("KinFamilies", "Other", other);
    FakeBackend backend;
    // Only this folder fails to open. The catalogue entry "Other" points to one that opens, so the
    // second row has something to choose.
    backend.failOpen.insert(dir);
    shell::Shell shell(home.profile(), backend);
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    if (openAnother) {
        script.then([](QWidget* w) {
            auto* list = w->findChild<QListWidget*>("list1001");
            // first() needs a match in the list. The "Other" entry written to KinFamilies above
            // provides it.
            list->setCurrentItem(list->findItems("Other", Qt::MatchExactly).first());
            press(w, "button1");
        });
    } else {
        script.then([](QWidget* w) { press(w, "button2"); });  // Open Family
        script.then([](QWidget* w) { press(w, "button2"); });  // New Family
    }
    // The start succeeds just when another family was chosen. With both dialogs cancelled it must
    // return false.
    QCOMPARE(shell.start(), openAnother);
    QVERIFY(script.done());
    // The message names the real profile file and the folder.
    QCOMPARE(script.seen.at(0),
             QString(" Warning |Couldn't create the data files.  Check the DBPath in the ") +
                 QString::fromStdString(home.profilePath()) +
                 " file.\n\nFolder: " + QString::fromStdString(dir));
    QCOMPARE(script.seen.at(1), QString("Open Family Database|SC_OPENDATABASE"));
    if (openAnother) {
        QVERIFY(shell.databaseOpen());
        QCOMPARE(backend.openPath, other);
        QCOMPARE(shell.mainWindow()->windowTitle(), QString("Kinfold - Other"));
        QCOMPARE(home.reread().getString("KINFOLD", "DBPath"), other);
    } else {
        QCOMPARE(script.seen.at(2), QString("New Family Database|SC_NEWDATABASE"));
        QVERIFY(!shell.databaseOpen());
        QCOMPARE(home.reread().getString("KINFOLD", "DBPath"), dir);  // as it was
    }
    // The broken folder was tried once: nothing is reopened behind the user's back.
    QCOMPARE(backend.log.count(QString::fromStdString("open " + dir)), 1);
    shell.shutdown();
}

void StartupTest::knownFolderWithoutTablesIsCreatedOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("declined") << false;
    QTest::newRow("created") << true;
}

void StartupTest::knownFolderWithoutTablesIsCreatedOnlyWhenAsked()
{
    QFETCH(bool, create);
    TestHome home;
    const std::string dir = home.dir("unmounted");
    home.profile().writeString("KINFOLD", "DBPath", dir);
    home.profile().writeString("KINFOLD", "CurFamily", "Moved");
    FakeBackend backend;
    // The fake reports no tables here but would still open the folder, so only the answer to the
    // question decides whether "open" gets logged.
    backend.withoutTables.insert(dir);
    shell::Shell shell(home.profile(), backend);
    ModalScript script;
    script.then([create](QWidget* w) { press(w, create ? "Yes" : "No"); });
    // After "No" the New Family dialog follows and needs an answer of its own; after "Yes" no
    // further window is expected.
    if (!create)
        script.then([](QWidget* w) { press(w, "button2"); });  // New Family, cancelled
    QCOMPARE(shell.start(), create);
    QVERIFY(script.done());
    QVERIFY(script.seen.at(0).startsWith(" Confirmation |The folder " + QString::fromStdString(dir) +
                                         " holds no family database"));
    // Declined, the folder is not touched.
    QCOMPARE(backend.log.contains(QString::fromStdString("open " + dir)), create);
    shell.shutdown();
}

void StartupTest::failedFirstStartLeavesNothingBehind()
{
    TestHome home;
    const std::string cwd = home.dir("cwd");
    const std::string family = home.dir("read-only family");
    FakeBackend backend;
    backend.failOpen.insert(family);
    shell::Shell shell(home.profile(), backend);
    shell.homeDirectory = [&] { return cwd; };
    shell.chooseDirectory = [&](QWidget*, const std::string&) { return std::optional<std::string>(family); };
    // Killed while it asks: nothing was written yet.
    bool profileEmptyMeanwhile = false;
    ModalScript script;
    script.then([&](QWidget* w) {
        // The answer runs while the dialog is still up, before the name goes in, so this reads the
        // file as it would be left if the program ended at that moment.
        profileEmptyMeanwhile = !home.reread().hasSection("KINFOLD");
        enterFamilyName(w, "Smith");
    });
    script.then([](QWidget* w) { press(w, "OK"); });       // 322
    script.then([](QWidget* w) { press(w, "button2"); });  // New Family again, cancelled
    QVERIFY(!shell.start());
    QVERIFY(script.done());
    // Three windows were answered: the name dialog, the message about the failed open, and the
    // name dialog again.
    QCOMPARE(script.seen.at(2), QString("New Family Database|SC_NEWDATABASE"));
    QVERIFY(profileEmptyMeanwhile);
    auto p = home.reread();
    QVERIFY(!p.hasSection("KINFOLD"));
    QVERIFY(p.keys("KinFamilies").empty());
    shell.shutdown();

    // The next start is a first start again: no tables anywhere.
    FakeBackend next;
    // A new shell on the same profile shows that the failed attempt left nothing that would make
    // this start differ from a first one.
    shell::Shell again(home.profile(), next);
    ModalScript cancel;
    cancel.then([](QWidget* w) { press(w, "button2"); });
    QVERIFY(!again.start());
    QCOMPARE(cancel.seen, QStringList{"New Family Database|SC_NEWDATABASE"});
    QVERIFY(next.log.isEmpty());
    again.shutdown();
}

void StartupTest::declinedConversionEndsTheStart()
{
    TestHome home;
    const std::string dir = home.dir("old");
    home.profile().writeString("KINFOLD", "DBPath", dir);
    home.profile().writeString("KINFOLD", "CurFamily", "Old");
    FakeBackend backend;
    // checkDataVersion() of the fake just returns this flag and shows no dialog, so no script is
    // needed.
    backend.acceptLayout = false;
    shell::Shell shell(home.profile(), backend);
    QVERIFY(!shell.start());
    QCOMPARE(backend.log, (QStringList{QString::fromStdString("open " + dir), "check", "close"}));
    QVERIFY(!shell.databaseOpen());
    shell.shutdown();
    // The refused start has closed the family already, and shutdown() must not count a second
    // close.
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
    // exec() blocks, so Exit is queued before it. The zero timer fires once the loop runs, while
    // the main window still exists.
    QTimer::singleShot(0, [&] { shell.mainWindow()->command(app::kCmdExit); });
    QCOMPARE(QApplication::exec(), 0);  // Exit ends the loop with 0
    shell.shutdown();
    QCOMPARE(shell.closeCount(), 1);
    QVERIFY(!backend.open);
    QVERIFY(!shell.mainWindow());
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
