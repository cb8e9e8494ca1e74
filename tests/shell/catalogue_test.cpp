// The family catalogue dialogs: New Family refusing a taken name, Open
// Family, a switch that fails, and the directory chooser's answer.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/cataloguedialogs.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;

// Qt Test runs the private slots as tests, with init before and cleanup after each data row, so no
// test sees the profile or the backend log of another. A slot ending in _data supplies the rows
// for the test of the same name.
class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newFamilyRefusesATakenNameInAnyCase();
    void newFamilyAsksBeforeTakingAnotherFamilysFolder_data();
    void newFamilyAsksBeforeTakingAnotherFamilysFolder();
    void openFamilyPreselectsTheCurrentAndEnterOpens();
    void openFamilyWithoutTablesAsksFirst();
    void profileKeptThroughHandEditsAndFailures();
    void newFamilyAdoptsAnExistingDatabase();
    void newFamilyCancelledInTheChooser();
    void openFamilyWithNothingSelected();
    void openFamilySwitchesToTheChosenOne();
    void failedSwitchLeavesEverythingAsItWas_data();
    void failedSwitchLeavesEverythingAsItWas();
    void previousFamilyLostIsReported();
    void directoryChooserAnswersWithATrailingSlash();

private:
    // The shell is built on the profile of the home and on the backend, so both must outlive it.
    // The members stand in that order, and cleanup releases them in reverse.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<shell::Shell> m_shell;
    std::string m_smith;
    std::string m_jones;
    shell::MainWindow* main() { return m_shell->mainWindow(); }
};

// The profile has to be complete before the shell starts, because start opens the family that it
// names as current.
void CatalogueTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_smith = m_home->dir("smith");
    // The space and the non-ASCII letter take the path through the profile, the messages and the
    // backend log in every test that uses this family.
    m_jones = m_home->dir("Jones family ü");
    auto& p = m_home->profile();
    p.writeString("KINFOLD", "DBPath", m_smith);
    p.writeString("KINFOLD", "CurFamily", "Smith");
    // This section is the catalogue, with a family name as key and its folder as value; the
    // KINFOLD section above holds the family that is open now.
    p.writeString("KinFamilies", "Smith", m_smith);
    p.writeString("KinFamilies", "Jones/Ü", m_jones);
    // A catalogue entry without a folder, which still shows up in the list of Open Family.
    p.writeString("KinFamilies", "Lost", "");
    m_backend = std::make_unique<FakeBackend>();
    m_shell = std::make_unique<shell::Shell>(m_home->profile(), *m_backend);
    QVERIFY(m_shell->start());
    // Starting has already opened Smith. With the log emptied, the tests can compare it whole and
    // see just the calls they caused.
    m_backend->log.clear();
}

void CatalogueTest::cleanup()
{
    // Shut down while the backend and the profile still exist, since closing the family needs
    // them.
    m_shell->shutdown();
    m_shell.reset();
    m_backend.reset();
    m_home.reset();
}

void CatalogueTest::newFamilyRefusesATakenNameInAnyCase()
{
    const std::string fresh = m_home->dir("fresh");
    // Stands in for the directory chooser, so that the script meets no dialog but the program's
    // own.
    m_shell->chooseDirectory = [&](QWidget*, const std::string&) { return std::optional(fresh); };
    ModalScript script;
    // The steps are taken in order, one for each modal window that is to be answered, and the text
    // of that window is kept in seen at the same index.
    script.then([](QWidget* w) { enterFamilyName(w, "SMITH"); });
    script.then([](QWidget* w) { press(w, "OK"); });          // 346
    script.then([](QWidget* w) { enterFamilyName(w, ""); });  // (the same dialog, still open)
    script.then([](QWidget* w) { press(w, "OK"); });          // its own message
    script.then([](QWidget* w) { enterFamilyName(w, "Smithson"); });
    // The command does not return until its dialogs are closed. Posted to the event loop, it
    // leaves the test free to go on to the waits below, which run that loop.
    QTimer::singleShot(0, [&] { main()->command(app::kCmdDatabaseNew); });
    QTRY_VERIFY(script.done());
    // The last step being taken does not mean that the command has finished; the profile and the
    // title are settled once no modal window is left.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const QString exists = " Warning |The specified family name already exists.";
    // Five windows for one family: the name dialog, the refusal of SMITH, the name dialog again,
    // the complaint about the empty name, and the name dialog that is finally accepted.
    QCOMPARE(script.seen.size(), 5);
    QCOMPARE(script.seen[1], exists);
    QCOMPARE(script.seen[3], QString(" Warning |Please type a name for the new family."));
    QCOMPARE(script.seen[0], script.seen[2]);  // the dialog stayed open
    // Read from the disk again, so this shows what was saved and not what the shell holds in
    // memory.
    QCOMPARE(m_home->reread().getString("KINFOLD", "CurFamily"), std::string("Smithson"));
    QCOMPARE(main()->windowTitle(), QString("Kinfold - Smithson"));
    // A directory without a database: created, no layout check.
    QCOMPARE(m_backend->log, (QStringList{"close", QString::fromStdString("open " + fresh)}));
}

void CatalogueTest::newFamilyAsksBeforeTakingAnotherFamilysFolder_data()
{
    // The two answers share one test, since they part only after the question has been asked.
    QTest::addColumn<bool>("agree");
    QTest::newRow("declined") << false;
    QTest::newRow("agreed") << true;
}

void CatalogueTest::newFamilyAsksBeforeTakingAnotherFamilysFolder()
{
    QFETCH(bool, agree);
    // The folder chosen belongs to Jones/Ü in the catalogue, while the name typed is new, so it is
    // the folder alone that raises the question.
    m_shell->chooseDirectory = [&](QWidget*, const std::string&) { return std::optional(m_jones); };
    ModalScript script;
    script.then([](QWidget* w) { enterFamilyName(w, "Second Name"); });
    script.then([agree](QWidget* w) { press(w, agree ? "Yes" : "No"); });
    // Declining leads back to the name dialog, and NewFamily cannot return until that is closed as
    // well; the agreed case has no third window.
    if (!agree)
        script.then([](QWidget* w) { press(w, "button2"); });  // back in the name dialog: Cancel
    // Neither answer of NewFamily is -1, so the wait below cannot be satisfied before the call has
    // returned.
    int result = -1;
    QTimer::singleShot(0, [&] { result = m_shell->NewFamily(main()); });
    QTRY_COMPARE(result, agree ? 1 : 0);
    QCOMPARE(script.seen.at(1), " Confirmation |The folder " + QString::fromStdString(m_jones) +
                                    " already holds the family \"Jones/Ü\".\n\nOpen that database as "
                                    "\"Second Name\" as well?");
    if (!agree)
        QCOMPARE(script.seen.at(2), script.seen.at(0));  // the name dialog stayed open
    auto p = m_home->reread();
    // A key that is not there reads as an empty string, which is how the declined case shows that
    // no second name was entered.
    QCOMPARE(p.getString("KinFamilies", "Second Name"), agree ? m_jones : std::string());
    QCOMPARE(main()->windowTitle(), agree ? QString("Kinfold - Second Name") : QString("Kinfold - Smith"));
}

void CatalogueTest::openFamilyPreselectsTheCurrentAndEnterOpens()
{
    ModalScript script;
    QString preselected;
    script.then([&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("list1001");
        preselected = list->currentItem() ? list->currentItem()->text() : QString();
        // The keyboard must work without a click first. A failed check inside a step leaves that
        // step only, not the test function.
        QCOMPARE(QApplication::focusWidget(), list);
        // The list is sorted as Jones/Ü, Lost, Smith. From the preselected Smith in the third row,
        // two steps up reach the first.
        QTest::keyClick(list, Qt::Key_Up);  // Lost
        QTest::keyClick(list, Qt::Key_Up);  // Jones/Ü
        QTest::keyClick(list, Qt::Key_Return);
    });
    QTimer::singleShot(0, [&] { main()->command(app::kCmdDatabaseOpen); });
    QTRY_VERIFY(script.done());
    // The switch is carried out after the dialog has closed, so the title is waited for instead of
    // being compared at once.
    QTRY_COMPARE(main()->windowTitle(), QString("Kinfold - Jones/Ü"));
    QCOMPARE(preselected, QString("Smith"));
    QCOMPARE(m_shell->dbPath(), m_jones);
}

void CatalogueTest::openFamilyWithoutTablesAsksFirst()
{
    // The folder exists and is in the catalogue, but the backend will report no tables in it.
    m_backend->withoutTables.insert(m_jones);
    ModalScript script;
    script.then([](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("list1001");
        list->setCurrentItem(list->findItems("Jones/Ü", Qt::MatchExactly).first());
        press(w, "button1");
    });
    script.then([](QWidget* w) { press(w, "No"); });
    QTimer::singleShot(0, [&] { main()->command(app::kCmdDatabaseOpen); });
    QTRY_VERIFY(script.done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(script.seen.at(1).startsWith(" Confirmation |The folder " + QString::fromStdString(m_jones) +
                                         " holds no family database"));
    // Not re-created empty, and the current family stays open.
    QVERIFY(!m_backend->log.contains(QString::fromStdString("open " + m_jones)));
    QCOMPARE(main()->windowTitle(), QString("Kinfold - Smith"));
    QVERIFY(m_shell->databaseOpen());
}

void CatalogueTest::profileKeptThroughHandEditsAndFailures()
{
    // The shell read this file when it started, so what is appended now is unknown to it and would
    // be lost if a save wrote out its own copy alone.
    const QString path = QString::fromStdString(m_home->profilePath());
    // Edited by hand while the program runs, and made private.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("; my note\n[Mine]\nkey=value\n");
    }
    // Owner access only, which is mode 0600. A save that put a new file with default permissions
    // in place of this one would show in the comparison further down.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(m_shell->SwitchFamily(main(), "Jones/Ü", m_jones, true) == app::SwitchResult::Switched);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains("; my note\n"));
        QVERIFY(text.contains("[Mine]\nkey=value\n"));
        QVERIFY(text.contains("CurFamily=Jones/Ü\n"));
    }
    QCOMPARE(std::filesystem::status(path.toStdString()).permissions() & std::filesystem::perms::mask,
             std::filesystem::perms(0600));

    // A profile that cannot be saved: a box names the file and the cause,
    // and the switch is not shown as done.
    const QString blocker = QString::fromStdString(m_home->dir("")) + "blocker";
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The old profile has to go first, because a link is not made over an existing file.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(blocker + "/kinfold.ini", path));
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    auto r = m_shell->SwitchFamily(main(), "Smith", m_smith, true);
    // Jones/Ü was current after the first switch, so that is the family to come back to, and the
    // title, the path and the open state below must all agree on it.
    QCOMPARE(r, app::SwitchResult::PreviousRestored);
    QCOMPARE(script.seen, QStringList{" Warning |The settings could not be saved in " + path +
                                      ": Not a directory.\n\nThe change was not made."});
    QCOMPARE(main()->windowTitle(), QString("Kinfold - Jones/Ü"));
    QCOMPARE(m_shell->dbPath(), m_jones);
    QVERIFY(m_shell->databaseOpen());
}

void CatalogueTest::newFamilyAdoptsAnExistingDatabase()
{
    const std::string existing = m_home->dir("existing");
    // An empty file of this name is enough for the folder to count as holding a database. The
    // temporary QFile closes it at the end of the statement.
    QFile(QString::fromStdString(existing + "INDIVIDB.DB")).open(QIODevice::WriteOnly);
    m_shell->chooseDirectory = [&](QWidget*, const std::string&) { return std::optional(existing); };
    ModalScript script;
    script.then([](QWidget* w) { enterFamilyName(w, "Adopted"); });
    QTimer::singleShot(0, [&] { main()->command(app::kCmdDatabaseNew); });
    QTRY_VERIFY(script.done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // The closing "check" is what sets this apart from a new family in an empty folder, where the
    // log ends with the open.
    QCOMPARE(m_backend->log, (QStringList{"close", QString::fromStdString("open " + existing), "check"}));
    // Stored as "Adopted" and looked up as "adopted": names in the profile are found in either
    // case, in keeping with the refusal of SMITH beside Smith.
    QCOMPARE(m_home->reread().getString("KinFamilies", "adopted"), existing);
}

void CatalogueTest::newFamilyCancelledInTheChooser()
{
    // An empty optional is the chooser's way of saying that it was cancelled, as distinct from any
    // path.
    m_shell->chooseDirectory = [](QWidget*, const std::string&) { return std::optional<std::string>(); };
    ModalScript script;
    script.then([](QWidget* w) { enterFamilyName(w, "Nobody"); });
    int result = -1;
    QTimer::singleShot(0, [&] { result = m_shell->NewFamily(main()); });
    QTRY_COMPARE(result, 0);
    // The open family was not even closed: the cancelling came before the backend was touched.
    QVERIFY(m_backend->log.isEmpty());
    QCOMPARE(m_home->reread().getString("KINFOLD", "CurFamily"), std::string("Smith"));
}

void CatalogueTest::openFamilyWithNothingSelected()
{
    ModalScript script;
    QStringList lines;
    script.then([&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("list1001");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        // This removes the selection but leaves Smith as the current row, so the warning appears
        // only if the dialog goes by what is selected.
        list->clearSelection();
        press(w, "button1");
    });
    script.then([](QWidget* w) { press(w, "OK"); });
    QTimer::singleShot(0, [&] { main()->command(app::kCmdDatabaseOpen); });
    QTRY_VERIFY(script.done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(lines, (QStringList{"Jones/Ü", "Lost", "Smith"}));  // sorted
    QCOMPARE(script.seen.at(1),
             QString(" Warning |The KINFOLD database could not be found for the selected family name."));
    // Nothing was closed or opened, so the warning comes before the switch begins.
    QVERIFY(m_backend->log.isEmpty());
    QCOMPARE(main()->windowTitle(), QString("Kinfold - Smith"));
}

void CatalogueTest::openFamilySwitchesToTheChosenOne()
{
    ModalScript script;
    script.then([](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("list1001");
        auto items = list->findItems("Jones/Ü", Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        list->setCurrentItem(items.first());
        // The signal is emitted directly, which spares the test the pixel position of the row;
        // button1 is not pressed at all.
        emit list->itemDoubleClicked(items.first());  // a double click is OK
    });
    QTimer::singleShot(0, [&] { main()->command(app::kCmdDatabaseOpen); });
    QTRY_VERIFY(script.done());
    QTRY_COMPARE(main()->windowTitle(), QString("Kinfold - Jones/Ü"));
    // The old family is closed before the new one is opened, and the layout check comes last, on
    // the opened tables.
    QCOMPARE(m_backend->log, (QStringList{"close", QString::fromStdString("open " + m_jones), "check"}));
    auto p = m_home->reread();
    // The folder and the name are two keys that must change together, or the next start would show
    // one family's name over another's data.
    QCOMPARE(p.getString("KINFOLD", "DBPath"), m_jones);
    QCOMPARE(p.getString("KINFOLD", "CurFamily"), std::string("Jones/Ü"));
    QCOMPARE(m_shell->dbPath(), m_jones);
}

void CatalogueTest::failedSwitchLeavesEverythingAsItWas_data()
{
    // The switch can fail at two points: while opening the tables, or after that, when the user
    // will not have an older layout converted.
    QTest::addColumn<bool>("failOpen");
    QTest::addColumn<bool>("declineLayout");
    QTest::newRow("tables cannot be opened") << true << false;
    QTest::newRow("conversion declined") << false << true;
}

void CatalogueTest::failedSwitchLeavesEverythingAsItWas()
{
    QFETCH(bool, failOpen);
    QFETCH(bool, declineLayout);
    if (failOpen)
        m_backend->failOpen.insert(m_jones);
    m_backend->acceptLayout = !declineLayout;
    // The bytes of the file as they are on the disk. A stream buffer iterator skips no white
    // space, so even a changed line end would count.
    const std::string before = [&] {
        std::ifstream in(m_home->profilePath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // No step is queued for the declined conversion, because no box is expected there; a script
    // without steps counts as done.
    ModalScript script;
    if (failOpen)
        script.then([](QWidget* w) { press(w, "OK"); });
    auto r = m_shell->SwitchFamily(main(), "Jones/Ü", m_jones, true);
    QCOMPARE(r, app::SwitchResult::PreviousRestored);
    QVERIFY(script.done());
    if (failOpen) {
        QCOMPARE(script.seen,
                 QStringList{" Warning |Couldn't create the data files.  Check the DBPath in the " +
                             QString::fromStdString(m_home->profilePath()) +
                             " file.\n\nFolder: " + QString::fromStdString(m_jones)});
    }
    const std::string after = [&] {
        std::ifstream in(m_home->profilePath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The whole file is compared, so neither key of the new family nor any other line may have
    // been written by the failed switch.
    QCOMPARE(after, before);
    QCOMPARE(main()->windowTitle(), QString("Kinfold - Smith"));
    QCOMPARE(m_shell->dbPath(), m_smith);
    QVERIFY(m_shell->databaseOpen());
    // The backend's own state and the last call in its log confirm that Smith was really opened
    // again, and not just shown in the title.
    QCOMPARE(m_backend->openPath, m_smith);
    QVERIFY(m_backend->open);
    QCOMPARE(m_backend->log.last(), QString::fromStdString("open " + m_smith));
}

void CatalogueTest::previousFamilyLostIsReported()
{
    // Set after init has opened Smith, so the start succeeds and it is the return to Smith that
    // fails as well. That brings a second box and the result NothingOpen.
    m_backend->failOpen = {m_jones, m_smith};
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    script.then([](QWidget* w) { press(w, "OK"); });
    auto r = m_shell->SwitchFamily(main(), "Jones/Ü", m_jones, true);
    QCOMPARE(r, app::SwitchResult::NothingOpen);
    QCOMPARE(script.seen.size(), 2);
    QVERIFY(!m_shell->databaseOpen());
    // Commands that need the tables say so instead of running on closed ones.
    m_shell->chooseFile = [](QWidget*, bool) -> std::string {
        // The QFAIL macro contains a return without a value, which cannot compile in a function
        // that returns a string, so the function behind it is called directly.
        QTest::qFail("no file may be asked for", __FILE__, __LINE__);
        return {};
    };
    ModalScript more;
    more.then([](QWidget* w) { press(w, "OK"); });
    main()->command(app::kCmdImport);
    // The text is that of a failed open without the folder line, and this one box is all that the
    // command may show.
    QCOMPARE(more.seen, QStringList{" Warning |Couldn't create the data files.  Check the DBPath in the " +
                                    QString::fromStdString(m_home->profilePath()) + " file."});
}

void CatalogueTest::directoryChooserAnswersWithATrailingSlash()
{
    // The last component alone has 120 characters, so an answer cut to a short fixed length would
    // not match.
    const std::string target = m_home->dir("a folder with a rather long name/" + QString(120, 'x'));
    ModalScript script;
    script.then([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        QVERIFY(fd);
        fd->setDirectory(QString::fromStdString(target));
        // QFileDialog declares accept as protected. Being a slot, it can still be invoked by name.
        QMetaObject::invokeMethod(fd, "accept");
    });
    // The call blocks until the step above has accepted the dialog, so the script has to be ready
    // beforehand.
    auto answer = shell::chooseDirectoryDialog(main(), m_home->dir(""));
    QVERIFY(script.done());
    // An empty answer would mean a cancelled dialog, and it must be ruled out before the value is
    // read.
    QVERIFY(answer);
    QCOMPARE(QString::fromStdString(*answer),
             QString::fromStdString(target));  // whole, however long, ending with "/"
}

QTEST_MAIN(CatalogueTest)
#include "catalogue_test.moc"
