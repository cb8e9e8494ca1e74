// Show Relationship and Export Data in the running program, on a real family
// database: the ancestor, the two lines under their boxes and the relation
// in words; no common ancestor; the search under its abort dialog; a line
// double-clicked for the Work Sheet; the window's life; the Export set-up
// and the file it makes, against kinfold-cli export.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "app/commands.h"
#include "editing/familyview.h"
#include "editing/ui/picklistwindow.h"
#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "relationship/ui/relationshipwindow.h"
#include "shell/corebackend.h"
#include "shell/familyview.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;
using editing::familyView;
using relationship::ui::RelationshipWindow;

namespace {

// Adam Root (0) and Eve (1): Cain (2) and Ada (3).  Cain and Mara Stone
// (4): Enos (5).  Ada and Jared Vale (6): Naomi (7).  Enos: Lilah (8), no
// mother recorded.  Adam and Zillah Moss (11): Seth (10).  Otto Stray (9)
// is related to nobody.
void buildFamily(const std::string& dir)
{
    test::RecordingMessages messages;
    genealogy::ScopedUserMessages scope(messages);
    test::FamilyBuilder b(dir);
    QVERIFY(b.open());
    QVERIFY(b.individual(0, "Root", "Adam", "M"));
    QVERIFY(b.individual(1, "Root", "Eve", "F"));
    QVERIFY(b.individual(2, "Root", "Cain", "M"));
    QVERIFY(b.individual(3, "Root", "Ada", "F"));
    QVERIFY(b.individual(4, "Stone", "Mara", "F"));
    QVERIFY(b.individual(5, "Root", "Enos", "M"));
    QVERIFY(b.individual(6, "Vale", "Jared", "M"));
    QVERIFY(b.individual(7, "Vale", "Naomi", "F"));
    QVERIFY(b.individual(8, "Root", "Lilah", "F"));
    QVERIFY(b.individual(9, "Stray", "Otto", "M"));
    QVERIFY(b.individual(10, "Root", "Seth", "M"));
    QVERIFY(b.individual(11, "Moss", "Zillah", "F"));
    QVERIFY(b.parents(2, 0, 1, 0));
    QVERIFY(b.parents(3, 0, 1, 1));
    QVERIFY(b.parents(5, 2, 4, 0));
    QVERIFY(b.parents(7, 6, 3, 0));
    QVERIFY(b.parents(8, 5, std::nullopt, 0));
    QVERIFY(b.parents(10, 0, 11, 2));
    QVERIFY(b.marriage(0, 1, "1900", "Eden", 0, 0));
    QVERIFY(b.marriage(0, 11, "1920", "Nod", 1, 0));
    QVERIFY(b.marriage(2, 4, "", "", 0, 0));
    QVERIFY(b.marriage(6, 3, "", "", 0, 0));
    b.close();
    QCOMPARE(isam::isamexit(), 1);
}

QString readAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QStringList lines(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Records the caption and text of the abort dialog of the running
// operation, and presses its Cancel when asked, as soon as the operation
// handles window events with its dialog up.
class AbortWatch : public QObject {
public:
    AbortWatch(shell::Shell& shell, bool cancel) : m_shell(shell), m_cancel(cancel)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* d = m_shell.abortDialog;
            if (!d || !seen.isEmpty())
                return;
            seen << d->windowTitle() << d->findChild<QLabel*>("text4005")->text();
            if (m_cancel)
                d->findChild<QPushButton*>("button2")->click();
        });
        m_timer.start();
    }
    QStringList seen;

private:
    shell::Shell& m_shell;
    bool m_cancel;
    QTimer m_timer;
};

}  // namespace

class RelationshipTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsTheAncestorTheLinesAndTheRelation_data();
    void showsTheAncestorTheLinesAndTheRelation();
    void noCommonAncestorSaysSo();
    void theSearchRunsUnderItsAbortDialog();
    void aDoubleClickedLineIsReadForTheWorkSheet();
    void oneWindowUntilOkAndNoneWithoutACentre();
    void closingTheFamilyEmptiesTheWindow();
    void exportDataWritesWhatTheCommandLineWrites_data();
    void exportDataWritesWhatTheCommandLineWrites();
    void exportSetupAsksForAllOrALevel();

private:
    shell::MainWindow* main() { return m_shell->mainWindow(); }
    editing::ui::PickListWindow* picks() { return main()->pickList(); }
    RelationshipWindow* window()
    {
        return qobject_cast<RelationshipWindow*>(m_shell->ModelessDialogs[shell::kShowRelationship].data());
    }
    // The view shown with `a` in the centre and `b` selected in the pick list.
    void showPair(editing::IndividualId a, editing::IndividualId b);
    // Show Relationship, and the posted search run.
    void showRelationship();
    static QString nameOf(editing::IndividualId id)
    {
        genealogy::RecordBuffer& r = genealogy::family().lookupIndividual;
        if (genealogy::FindIndividual(id, r) != 2)
            return {};
        return QString::fromStdString(editing::displayText(r));
    }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<shell::FamilyBackend> m_backend;
    std::unique_ptr<shell::Shell> m_shell;
    std::string m_dir;
};

void RelationshipTest::init()
{
    familyView().reset();
    m_home = std::make_unique<TestHome>();
    m_dir = m_home->dir("fam");
    buildFamily(m_dir);
    m_home->profile().writeString("KINFOLD", "DBPath", m_dir);
    // The name kinfold-cli gives the family of this directory.
    m_home->profile().writeString("KINFOLD", "CurFamily", "fam");
    m_backend = shell::makeCoreBackend();
    m_shell = std::make_unique<shell::Shell>(m_home->profile(), *m_backend);
    QVERIFY(m_shell->start());
    main()->move(2, 2);
    main()->resize(760, 520);
    main()->command(app::kCmdShow);
    QTRY_VERIFY(picks());
    picks()->model()->completeNow();
}

void RelationshipTest::cleanup()
{
    m_shell->shutdown();
    m_shell.reset();
    m_backend.reset();
    m_home.reset();
    familyView().reset();
}

void RelationshipTest::showPair(editing::IndividualId a, editing::IndividualId b)
{
    editing::makeCentre(a, nameOf(a).toStdString());
    main()->familyViewWindows()->refresh();
    auto* model = picks()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->line(row)->id == b) {
            picks()->list()->setCurrentIndex(model->index(row));
            return;
        }
    }
    QFAIL("no such line in the pick list");
}

void RelationshipTest::showRelationship()
{
    main()->command(app::kCmdShowRelationship);
    QVERIFY(window());
    // The search is posted; it has run once the events are handled.
    QApplication::processEvents();
}

void RelationshipTest::showsTheAncestorTheLinesAndTheRelation_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("ancestor");
    QTest::addColumn<QStringList>("underA");
    QTest::addColumn<QStringList>("underB");
    QTest::addColumn<QString>("relation");
    // Whether the lines came out the other way and the lists exchanged.
    QTest::addColumn<bool>("exchanged");
    QTest::newRow("siblings: their father, both lists empty")
        << 2 << 3 << "Root, Adam" << QStringList{} << QStringList{} << "Root, Ada is the sister of Root, Cain"
        << false;
    QTest::newRow("grandparent and grandchild: the grandparent, the child's line")
        << 2 << 8 << "Root, Cain" << QStringList{} << QStringList{"Root, Enos"}
        << "Root, Lilah is the granddaughter of Root, Cain" << true;
    QTest::newRow("grandchild and grandparent")
        << 8 << 2 << "Root, Cain" << QStringList{"Root, Enos"} << QStringList{}
        << "Root, Cain is the grandfather of Root, Lilah" << false;
    QTest::newRow("first cousins: the grandfather, each one's parent")
        << 5 << 7 << "Root, Adam" << QStringList{"Root, Cain"} << QStringList{"Root, Ada"}
        << "Vale, Naomi is the first cousin of Root, Enos" << false;
    QTest::newRow("first cousins the other way: the lists exchange")
        << 7 << 5 << "Root, Adam" << QStringList{"Root, Ada"} << QStringList{"Root, Cain"}
        << "Root, Enos is the first cousin of Vale, Naomi" << true;
    QTest::newRow("first cousin once removed")
        << 8 << 7 << "Root, Adam" << QStringList{"Root, Enos", "Root, Cain"} << QStringList{"Root, Ada"}
        << "Vale, Naomi is the first cousin once removed of Root, Lilah" << false;
    QTest::newRow("half-siblings") << 2 << 10 << "Root, Adam" << QStringList{} << QStringList{}
                                   << "Root, Seth is the half-brother of Root, Cain" << false;
    QTest::newRow("self") << 5 << 5 << "Root, Enos" << QStringList{} << QStringList{} << "self" << false;
}

void RelationshipTest::showsTheAncestorTheLinesAndTheRelation()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QString, ancestor);
    QFETCH(QStringList, underA);
    QFETCH(QStringList, underB);
    QFETCH(QString, relation);
    QFETCH(bool, exchanged);
    showPair(a, b);
    main()->command(app::kCmdShowRelationship);
    RelationshipWindow* w = window();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Show Relationship"));
    QListWidget* leftBefore = w->list(RelationshipWindow::kListLeft);
    QApplication::processEvents();

    QCOMPARE(w->box(RelationshipWindow::kBoxA)->text(), nameOf(a));
    QCOMPARE(w->box(RelationshipWindow::kBoxA)->idText(), genealogy::FormatIndividualId(a));
    QCOMPARE(w->box(RelationshipWindow::kBoxB)->text(), nameOf(b));
    QCOMPARE(w->box(RelationshipWindow::kBoxAncestor)->text(), ancestor);
    QListWidget* left = w->list(RelationshipWindow::kListLeft);
    QListWidget* right = w->list(RelationshipWindow::kListRight);
    QCOMPARE(left->objectName(), QString("list409"));
    QCOMPARE(right->objectName(), QString("list410"));
    // 409 stands under A's box with the line to A, 410 under B's.
    relationship::ui::IndividualBox* boxA = w->box(RelationshipWindow::kBoxA);
    relationship::ui::IndividualBox* boxB = w->box(RelationshipWindow::kBoxB);
    QCOMPARE(left->geometry().center().x(), boxA->geometry().center().x());
    QCOMPARE(right->geometry().center().x(), boxB->geometry().center().x());
    QCOMPARE(lines(left), underA);
    QCOMPARE(lines(right), underB);
    QCOMPARE(left != leftBefore, exchanged);
    QCOMPARE(w->relationLabel()->text(), relation);
    // Each line carries its individual's id.
    for (QListWidget* list : {left, right})
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(nameOf(editing::IndividualId(list->item(i)->data(Qt::UserRole).toLongLong())),
                     list->item(i)->text());
}

void RelationshipTest::noCommonAncestorSaysSo()
{
    showPair(5, 7);
    showRelationship();
    QCOMPARE(lines(window()->list(RelationshipWindow::kListLeft)), QStringList{"Root, Cain"});
    // Searched again for a stranger: the earlier answer is gone.
    showPair(5, 9);
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    showRelationship();
    QTRY_VERIFY(script.done());
    QCOMPARE(script.seen, QStringList{" Information |No common ancestor was found."});
    RelationshipWindow* w = window();
    QCOMPARE(w->box(RelationshipWindow::kBoxB)->text(), QString("Stray, Otto"));
    QCOMPARE(w->box(RelationshipWindow::kBoxAncestor)->text(), QString());
    QCOMPARE(w->list(RelationshipWindow::kListLeft)->count(), 0);
    QCOMPARE(w->list(RelationshipWindow::kListRight)->count(), 0);
    QCOMPARE(w->relationLabel()->text(), QString());
}

void RelationshipTest::theSearchRunsUnderItsAbortDialog()
{
    showPair(8, 7);
    {
        AbortWatch watch(*m_shell, false);
        showRelationship();
        QCOMPARE(watch.seen, (QStringList{"Searching...", "Root, Lilah"}));
    }
    QVERIFY(!m_shell->abortDialog);
    QVERIFY(main()->isEnabled());
    QVERIFY(window()->isEnabled());
    QVERIFY(!shell::isBusy());
    QCOMPARE(window()->box(RelationshipWindow::kBoxAncestor)->text(), QString("Root, Adam"));

    // Cancelled at its first individual: no ancestor, and the message says so.
    AbortWatch cancel(*m_shell, true);
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    showRelationship();
    QTRY_VERIFY(script.done());
    QCOMPARE(script.seen, QStringList{" Information |No common ancestor was found."});
    QCOMPARE(window()->box(RelationshipWindow::kBoxAncestor)->text(), QString());
    QVERIFY(main()->isEnabled());
    QVERIFY(!shell::isBusy());
}

void RelationshipTest::aDoubleClickedLineIsReadForTheWorkSheet()
{
    showPair(8, 7);
    showRelationship();
    RelationshipWindow* w = window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QListWidget* left = w->list(RelationshipWindow::kListLeft);
    QCOMPARE(lines(left), (QStringList{"Root, Enos", "Root, Cain"}));
    editing::ResetRecordBuffers();
    const QPoint at = left->visualItemRect(left->item(1)).center();
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(left->viewport(), Qt::LeftButton, {}, at);
    // CurrentIndividual holds the line's individual, as the Work Sheet
    // shows it in restricted mode.
    const std::string cain = genealogy::FormatIndividualId(2);
    QCOMPARE(genealogy::family().currentIndividual.field(genealogy::kIndividualId), std::string_view(cain));
}

void RelationshipTest::oneWindowUntilOkAndNoneWithoutACentre()
{
    showPair(2, 3);
    showRelationship();
    QPointer<RelationshipWindow> first = window();
    QVERIFY(first->isVisible());
    // Asked again, the same window searches again.
    showPair(5, 7);
    showRelationship();
    QCOMPARE(window(), first.data());
    QCOMPARE(first->box(RelationshipWindow::kBoxA)->text(), QString("Root, Enos"));
    QCOMPARE(first->box(RelationshipWindow::kBoxAncestor)->text(), QString("Root, Adam"));

    first->findChild<QPushButton*>("button1")->click();
    QTRY_VERIFY(!first);
    QVERIFY(!window());

    // With nobody in the centre: message 329, and no window.
    familyView().box(editing::kIndividualBox).clear();
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    main()->command(app::kCmdShowRelationship);
    QTRY_VERIFY(script.done());
    QCOMPARE(script.seen,
             QStringList{" Information |You must first select an individual into the INDIVIDUAL box"});
    QVERIFY(!window());
}

void RelationshipTest::closingTheFamilyEmptiesTheWindow()
{
    showPair(8, 7);
    showRelationship();
    QPointer<RelationshipWindow> w = window();
    QCOMPARE(w->list(RelationshipWindow::kListLeft)->count(), 2);
    m_shell->closeFamilyWindows();
    // The window stays, showing nobody: no line can open an individual of
    // the next family by an id of this one.
    QVERIFY(w);
    for (int id : {RelationshipWindow::kBoxA, RelationshipWindow::kBoxB, RelationshipWindow::kBoxAncestor})
        QCOMPARE(w->box(id)->idText(), std::string());
    QCOMPARE(w->list(RelationshipWindow::kListLeft)->count(), 0);
    QCOMPARE(w->list(RelationshipWindow::kListRight)->count(), 0);
    QCOMPARE(w->relationLabel()->text(), QString());
}

void RelationshipTest::exportDataWritesWhatTheCommandLineWrites_data()
{
    QTest::addColumn<bool>("part");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("cliArguments");
    QTest::addColumn<int>("individuals");
    // Two generations from Lilah: Lilah and her father Enos (and his
    // spouse and brothers, none); his parents are one generation too far.
    QTest::newRow("Part, level 2") << true << "2"
                                   << "--from 8 --generations 2" << 2;
    // Everybody but Naomi (a descendant of Ada) and Otto.
    QTest::newRow("All") << false << ""
                         << "--from 8" << 10;
}

void RelationshipTest::exportDataWritesWhatTheCommandLineWrites()
{
    QFETCH(bool, part);
    QFETCH(QString, level);
    QFETCH(QString, cliArguments);
    QFETCH(int, individuals);
    showPair(8, 0);
    const std::string files = m_home->dir("files");
    const std::string ours = files + "ours.ged", theirs = files + "theirs.ged";
    bool askedToSave = false;
    m_shell->chooseFile = [&](QWidget*, bool save) {
        askedToSave = save;
        return ours;
    };
    ModalScript script;
    script.then([&](QWidget* w) {
        auto* radio = w->findChild<QRadioButton*>(part ? "button4008" : "button4007");
        radio->click();
        w->findChild<QLineEdit*>("edit4009")->setText(level);
        press(w, "button1");
    });
    {
        AbortWatch watch(*m_shell, false);
        main()->command(app::kCmdExportData);
        QCOMPARE(watch.seen, (QStringList{"Exporting Data For...", "Root, Lilah"}));
    }
    QVERIFY(script.done());
    QCOMPARE(script.seen, QStringList{"Export|SC_EXPORTSETUP"});
    QVERIFY(askedToSave);
    QCOMPARE(main()->hintText(), QString("Data export complete."));
    QVERIFY(main()->isEnabled());
    QVERIFY(!shell::isBusy());

    // The same tree as the command line writes it, byte for byte, once the
    // program has let go of the family.
    m_shell->shutdown();
    auto r = test::runCli("export " + test::shellQuote(m_dir) + " " + test::shellQuote(theirs) + " " +
                          cliArguments.toStdString());
    QVERIFY2(r.exitCode == 0, r.err.c_str());
    const QString written = readAll(ours);
    QCOMPARE(written.count(" INDI\r\n"), individuals);
    QCOMPARE(written, readAll(theirs));
}

void RelationshipTest::exportSetupAsksForAllOrALevel()
{
    showPair(8, 0);
    int asked = 0;
    m_shell->chooseFile = [&](QWidget*, bool) {
        ++asked;
        return std::string();
    };
    ModalScript script;
    // On opening "All" is chosen and the level cannot be typed; "Part"
    // allows it, "All" again forbids it.  Cancel: no export.
    script.then([](QWidget* w) {
        auto* all = w->findChild<QRadioButton*>("button4007");
        auto* part = w->findChild<QRadioButton*>("button4008");
        auto* edit = w->findChild<QLineEdit*>("edit4009");
        QVERIFY(all->isChecked());
        QVERIFY(!edit->isEnabled());
        QVERIFY(!w->findChild<QLabel*>("text4010")->isEnabled());
        part->click();
        QVERIFY(edit->isEnabled());
        all->click();
        QVERIFY(!edit->isEnabled());
        press(w, "button2");
    });
    // "Part" with no level: no export either.
    script.then([](QWidget* w) {
        w->findChild<QRadioButton*>("button4008")->click();
        press(w, "button1");
    });
    // "Part" with a level: the file is asked for (and not given).
    script.then([](QWidget* w) {
        w->findChild<QRadioButton*>("button4008")->click();
        w->findChild<QLineEdit*>("edit4009")->setText("3");
        press(w, "button1");
    });
    for (int i = 0; i < 3; ++i)
        main()->command(app::kCmdExportData);
    QTRY_VERIFY(script.done());
    QCOMPARE(asked, 1);
    QCOMPARE(main()->hintId(), 0);

    // Nobody in the centre: the warning, and no dialog.
    familyView().box(editing::kIndividualBox).clear();
    ModalScript warning;
    warning.then([](QWidget* w) { press(w, "OK"); });
    main()->command(app::kCmdExportData);
    QTRY_VERIFY(warning.done());
    QCOMPARE(warning.seen,
             QStringList{" Warning |You must first select an individual into the INDIVIDUAL box"});
    QCOMPARE(asked, 1);
}

QTEST_MAIN(RelationshipTest)
#include "relationship_test.moc"
