// The Individual Work Sheet, its Event Data dialog, the Individual List and
// Browse Individuals in the running program, on a real family database, with
// real key and mouse events: the sheet's modes and buttons, the changed-flag
// questions, Enter in the notes, a column dragged in Browse, Enter in Browse.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "app/commands.h"
#include "editing/familyview.h"
#include "editing/ui/individuallist.h"
#include "editing/ui/picklistwindow.h"
#include "editing/ui/worksheetwindow.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "shell/browsewindow.h"
#include "shell/corebackend.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;

namespace {

// John Smith (0, M) married Mary Jones (1) in 1900 at London; Ann Smith (2)
// is their daughter.  John was baptised.  Zoe Park (9, F) is unlinked.
void buildFamily(const std::string& dir)
{
    // The recorder is declared before the scope that refers to it and so outlives it. Both end
    // with this function, before init() starts the shell.
    test::RecordingMessages messages;
    genealogy::ScopedUserMessages scope(messages);
    test::FamilyBuilder b(dir);
    // A failed QVERIFY returns from this function only. init() goes on after it, so the first
    // failure reported is the one to look at.
    QVERIFY(b.open());
    QVERIFY(b.individual(0, "Smith", "John", "M"));
    QVERIFY(b.individual(1, "Jones", "Mary", "F"));
    QVERIFY(b.individual(2, "Smith", "Ann", "F"));
    QVERIFY(b.individual(9, "Park", "Zoe", "F"));
    QVERIFY(b.parents(2, 0, 1, 0));
    QVERIFY(b.marriage(0, 1, "1900", "London", 0, 0));
    QVERIFY(b.event(0, "BAPM", "1880", "Hull"));
    // The builder and the ISAM layer are shut down here because the shell started by init() opens
    // the same directory itself.
    b.close();
    QCOMPARE(isam::isamexit(), 1);
}

// Expected texts come from the program's own strings rather than being spelled out, so a change of
// wording does not break the tests.
QString msg(int id)
{
    return QString::fromUtf8(genealogy::LoadString(id).data());
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function, so every test gets a new
// temporary home, a newly built family and a running shell, and none depends on what another
// saved. The tests find widgets by object name, drive them with mouse and key events, and check
// both the windows and the stored records. Windows may open and close through the event loop,
// which is why many checks are QTRY ones that wait.
class WorkSheetTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newModeSavesTheTypedIndividualAndCloses();
    void theIndividualListOpensTheSheetUnrestricted();
    void theFamilyViewOpensItRestricted();
    void theChangedFlagAsksOnNextAndClose();
    void enterInTheNotesStartsANewLineAndSavesNothing();
    void theEventDataDialogAddsAnEventAndRefusesASecondOfAType();
    void browseColumnsAreDraggedAndEnterShowsTheRow();
    void browseRowsKeepTheItemModelRules();

private:
    // Good only between init() and cleanup(), while m_shell is set. sheet() is null when no Work
    // Sheet is open, and the tests use that to see that it closed.
    shell::MainWindow* main() { return m_shell->mainWindow(); }
    editing::ui::WorkSheetWindow* sheet() { return main()->workSheet(); }
    // Gives null after a warning when no child of type T has the name. Callers use the result at
    // once, so the warning is what tells which name was wrong. T has to be given only where more
    // than QWidget's own members is needed.
    template <class T = QWidget>
    T* item(QWidget* window, const QString& name)
    {
        T* w = window->findChild<T*>(name);
        if (!w)
            qWarning("no %s", qPrintable(name));
        return w;
    }
    // The sheet opened on `who` as the Individual List opens it.
    void openSheet(genealogy::IndividualId who);
    void click(QWidget* window, const QString& button)
    {
        QTest::mouseClick(item(window, button), Qt::LeftButton);
    }
    // The pointer moved over `w` to `pos` with no button held.
    static void hover(QWidget* w, QPoint pos)
    {
        // The event is built by hand so that it carries no button. sendEvent() delivers it before
        // returning, so the drag mode can be checked on the very next line.
        QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    // The IndiviDB record of `who`, or empty.
    QStringList record(genealogy::IndividualId who)
    {
        // The lookup fills a buffer that belongs to the open family, so the fields are copied out
        // before another lookup can replace them. A result other than 2 from FindIndividual()
        // gives an empty list.
        genealogy::RecordBuffer& l = genealogy::family().lookupIndividual;
        if (genealogy::FindIndividual(who, l) != 2)
            return {};
        QStringList out;
        // Fields keep their order in the record, so constants such as genealogy::kSurname serve as
        // indexes into the result.
        for (int i = 0; i < l.fieldCount(); ++i)
            out << QString::fromUtf8(l.field(i).data(), qsizetype(l.field(i).size()));
        return out;
    }
    static QString id(int i) { return QString::fromStdString(genealogy::FormatIndividualId(i)); }
    QString shownId() { return QString::fromStdString(sheet()->sheet().idText()); }

    // The members are declared in the order they are built. Should cleanup() not run, they are
    // still destroyed in reverse: shell, backend, home.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<shell::FamilyBackend> m_backend;
    std::unique_ptr<shell::Shell> m_shell;
    std::string m_dir;
};

void WorkSheetTest::init()
{
    // The family view is shared by the whole process and outlives a shell, so it is reset here and
    // again in cleanup() to keep one test's state out of the next.
    editing::familyView().reset();
    m_home = std::make_unique<TestHome>();
    m_dir = m_home->dir("fam");
    // The family has to be on disk and closed before the start; the two profile entries then let
    // the shell open it without asking anything.
    buildFamily(m_dir);
    m_home->profile().writeString("KINFOLD", "DBPath", m_dir);
    m_home->profile().writeString("KINFOLD", "CurFamily", "Smith");
    m_backend = shell::makeCoreBackend();
    m_shell = std::make_unique<shell::Shell>(m_home->profile(), *m_backend);
    QVERIFY(m_shell->start());
    main()->move(2, 2);
    main()->activateWindow();
    // Keyboard focus needs an active window, so the key events and focus checks of the tests rely
    // on this wait.
    QVERIFY(QTest::qWaitForWindowActive(main()));
}

void WorkSheetTest::cleanup()
{
    // Taken down in the reverse order of init(). The home goes last because its temporary
    // directory, which holds the tables, is deleted with it.
    m_shell->shutdown();
    m_shell.reset();
    m_backend.reset();
    m_home.reset();
    editing::familyView().reset();
}

void WorkSheetTest::openSheet(genealogy::IndividualId who)
{
    // The individual is selected first, since the requests below do not say whom to show. The
    // comparison of ids at the end confirms that the sheet took up this selection.
    QCOMPARE(editing::LoadSelectedIndividual(who), 1);
    main()->sendRequest(400);
    main()->sendRequest(102, 0);
    QVERIFY(sheet());
    QVERIFY(QTest::qWaitForWindowExposed(sheet()));
    sheet()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet()));
    QCOMPARE(shownId(), id(who));
}

void WorkSheetTest::newModeSavesTheTypedIndividualAndCloses()
{
    QTest::mouseClick(main()->button(app::kCmdNew), Qt::LeftButton);
    QTRY_VERIFY(sheet());
    QVERIFY(QTest::qWaitForWindowExposed(sheet()));
    auto* w = sheet();
    QCOMPARE(w->windowTitle(), QString("Individual Work Sheet"));
    // A new individual has no stored record yet, so these controls must be off, while button103,
    // which saves, is on.
    for (const char* disabled : {"button104", "button128", "button129", "button130", "button131", "button601",
                                 "edit3006", "edit3007"})
        QVERIFY2(!item(w, disabled)->isEnabled(), disabled);
    QVERIFY(item(w, "button103")->isEnabled());
    QVERIFY(item<QRadioButton>(w, "button3014")->isChecked());
    // The surname edit has the focus from the start, so the test types into it without clicking it
    // first.
    QVERIFY(item(w, "edit3016")->hasFocus());
    QVERIFY(!main()->action(app::kCmdPrint)->isEnabled());

    QTest::keyClicks(item(w, "edit3016"), "Newman");
    QTest::mouseClick(item(w, "edit3001"), Qt::LeftButton);
    QTest::keyClicks(item(w, "edit3001"), "Nell");
    // Of the 80 characters typed the edit keeps 70, and the stored birth date is later compared
    // with exactly 70.
    QTest::keyClicks(item(w, "edit3002"), QString(80, '1'));  // the edit takes 70
    QTest::mouseClick(item(w, "button3015"), Qt::LeftButton);
    QVERIFY(w->sheet().changed());
    click(w, "button103");
    QTRY_VERIFY(!sheet());
    // The highest id in the family is 9, so the new individual gets 10. The gap from 3 to 8 is not
    // filled.
    const QStringList r = record(10);
    QCOMPARE(r.value(genealogy::kSurname), QString("Newman"));
    QCOMPARE(r.value(genealogy::kName), QString("Nell"));
    QCOMPARE(r.value(genealogy::kDateBorn), QString(70, '1'));
    QCOMPARE(r.value(genealogy::kSex), QString("F"));
    QCOMPARE(main()->hintText(), msg(genealogy::kMsgSaveSuccessful));
}

void WorkSheetTest::theIndividualListOpensTheSheetUnrestricted()
{
    ModalScript script;
    // The dialog may be hidden or already deleted once it has been answered. The guarded pointer
    // turns null in the second case, and the check below accepts either.
    QPointer<QWidget> seen;
    script.then([&](QWidget* dialog) {
        seen = dialog;
        auto* list = qobject_cast<editing::ui::IndividualListDialog*>(dialog);
        QVERIFY(list);
        QCOMPARE(list->windowTitle(), QString("Individual List"));
        // Escape is not the dialog's business: it stays.
        QTest::keyClick(list->list(), Qt::Key_Escape);
        QVERIFY(list->isVisible());
        // Jones, Mary; Park, Zoe; Smith, Ann; Smith, John.
        QListView* view = list->list();
        // Rows are sorted by name, not by id, so row 1 is Zoe Park, whose id is 9. That is the id
        // the sheet must show afterwards.
        QCOMPARE(view->model()->rowCount(), 4);
        QCOMPARE(view->model()->index(1, 0).data().toString(), QString("Park, Zoe"));
        QPoint at = view->visualRect(view->model()->index(1, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    });
    QTest::keyClick(main(), Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(script.done());
    QTRY_VERIFY(sheet() && sheet()->sheet().mode() == editing::kModeModify);
    QTRY_VERIFY(!seen || !seen->isVisible());
    QCOMPARE(shownId(), id(9));
    QVERIFY(!sheet()->sheet().restricted());
    // The same sheet opened from the family view has several of these switched off; here the whole
    // set must be usable.
    for (const char* enabled : {"button104", "button128", "button130", "button131", "button601", "edit3016"})
        QVERIFY2(item(sheet(), enabled)->isEnabled(), enabled);
    QCOMPARE(item<QLineEdit>(sheet(), "edit3016")->text(), QString("Park"));

    // List closes the sheet and brings the Individual List back; Cancel
    // there leaves the sheet closed.
    ModalScript again;
    // The first script is still polling, but its queue is empty and it passes over every window,
    // so only this one answers the list.
    again.then([](QWidget* dialog) { press(dialog, "button202"); });
    click(sheet(), "button130");
    QTRY_VERIFY(again.done());
    QTRY_VERIFY(!sheet());
}

void WorkSheetTest::theFamilyViewOpensItRestricted()
{
    // John is made the centre of the family view before the command that brings up the pick list.
    editing::familyView().centreIndividualId = 0;
    main()->command(app::kCmdShow);
    QTRY_VERIFY(main()->pickList());
    auto* picks = main()->pickList();
    // The model is filled completely first, because row 3 has to exist before it can be made the
    // current one.
    picks->model()->completeNow();
    picks->list()->setCurrentIndex(picks->model()->index(3));  // Smith, John
    QTest::mouseClick(picks->findChild<QPushButton*>("button201"), Qt::LeftButton);
    QTRY_VERIFY(sheet() && sheet()->sheet().mode() == editing::kModeModify);
    QCOMPARE(shownId(), id(0));
    QVERIFY(sheet()->sheet().restricted());
    // The restricted sheet locks the names and the buttons that lead to other individuals through
    // a list, yet button128 must stay usable.
    for (const char* disabled : {"button104", "button130", "button131", "edit3016", "edit3001"})
        QVERIFY2(!item(sheet(), disabled)->isEnabled(), disabled);
    QVERIFY(item(sheet(), "button128")->isEnabled());
    QVERIFY(!picks->isVisible());
    for (int cmd : {app::kCmdShowList, app::kCmdHideList})
        QVERIFY(!main()->action(cmd)->isEnabled() && !main()->button(cmd)->isEnabled());
    QVERIFY(!main()->popup(app::kRelationsPopup)->menuAction()->isEnabled());

    // The sheet shows the marriage and the event.
    QCOMPARE(item<QListWidget>(sheet(), "list3017")->item(0)->text(), QString("Jones, Mary"));
    QCOMPARE(item<QLineEdit>(sheet(), "edit3007")->text(), QString("London"));
    // Row 0 is the line for a new item and row 1 the baptism, so one stored event makes two rows.
    QCOMPARE(item<QListWidget>(sheet(), "list3019")->count(), 2);

    // Closing the sheet must undo what opening it did: the pick list shows again and the menu
    // entries return to the state that fits it.
    click(sheet(), "button105");
    QTRY_VERIFY(!sheet());
    QVERIFY(picks->isVisible());
    QVERIFY(main()->action(app::kCmdHideList)->isEnabled());
    QVERIFY(!main()->action(app::kCmdShowList)->isEnabled());
    QVERIFY(main()->popup(app::kRelationsPopup)->menuAction()->isEnabled());
}

void WorkSheetTest::theChangedFlagAsksOnNextAndClose()
{
    // Ann has id 2 and John id 0. Next follows the order of the names, so it leads from 2 to 0.
    openSheet(2);  // Smith, Ann; Smith, John follows
    QTest::mouseClick(item(sheet(), "edit3008"), Qt::LeftButton);
    QTest::keyClicks(item(sheet(), "edit3008"), "1950");
    ModalScript script;
    // "No" keeps the sheet as it is: still Ann, with the typed 1950 still in the edit.
    script.then([](QWidget* box) { press(box, "No"); });
    click(sheet(), "button128");
    QTRY_VERIFY(script.done());
    QCOMPARE(shownId(), id(2));
    QCOMPARE(item<QLineEdit>(sheet(), "edit3008")->text(), QString("1950"));

    // A script can be given more answers after done(), which only says that the queue is empty.
    script.then([](QWidget* box) { press(box, "Yes"); });
    click(sheet(), "button128");
    QTRY_VERIFY(script.done());
    QTRY_COMPARE(shownId(), id(0));
    // John has no such date on record. An empty edit shows that Ann's discarded entry was not
    // carried over to him.
    QCOMPARE(item<QLineEdit>(sheet(), "edit3008")->text(), QString());

    // Clicking a spouse line writes its marriage into the edits: a change.
    auto* spouses = item<QListWidget>(sheet(), "list3017");
    QTest::mouseClick(spouses->viewport(), Qt::LeftButton, {},
                      spouses->visualItemRect(spouses->item(0)).center());
    QVERIFY(sheet()->sheet().changed());
    script.then([](QWidget* box) { press(box, "No"); });
    click(sheet(), "button105");
    QTRY_VERIFY(script.done());
    QVERIFY(sheet());
    script.then([](QWidget* box) { press(box, "Yes"); });
    click(sheet(), "button105");
    QTRY_VERIFY(script.done());
    QTRY_VERIFY(!sheet());
    // The same question came four times: "No" and "Yes" on Next, then "No" and "Yes" on closing.
    QCOMPARE(script.seen, QStringList(4, msg(genealogy::kMsgCaptionConfirmation) + "|" +
                                             msg(genealogy::kMsgDiscardChanges)));
    QCOMPARE(record(2).value(genealogy::kDateDied), QString());
}

void WorkSheetTest::enterInTheNotesStartsANewLineAndSavesNothing()
{
    openSheet(9);
    auto* notes = item<QPlainTextEdit>(sheet(), "edit3012");
    QTest::mouseClick(notes->viewport(), Qt::LeftButton);
    QTest::keyClicks(notes, "one");
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, "two");
    QCOMPARE(notes->toPlainText(), QString("one\ntwo"));
    // Enter in an edit is no Save either.
    QTest::mouseClick(item(sheet(), "edit3003"), Qt::LeftButton);
    QTest::keyClicks(item(sheet(), "edit3003"), "Bath");
    QTest::keyClick(item(sheet(), "edit3003"), Qt::Key_Return);
    // Gives a save or a close set off by Enter time to happen, so that the checks below would
    // notice it.
    QTest::qWait(20);
    QVERIFY(sheet() && sheet()->isVisible());
    QCOMPARE(record(9).value(genealogy::kNotes), QString());
    click(sheet(), "button103");
    // The edit separates lines with "\n" but the record with "\r\n": "one\ntwo" has 7 characters
    // on screen and 8 when stored.
    QCOMPARE(record(9).value(genealogy::kNotes), QString("one\r\ntwo"));
    QCOMPARE(record(9).value(genealogy::kPlaceBorn), QString("Bath"));
    QVERIFY(sheet());  // a Modify sheet stays after Save
    QVERIFY(!sheet()->sheet().changed());
}

void WorkSheetTest::theEventDataDialogAddsAnEventAndRefusesASecondOfAType()
{
    openSheet(0);
    auto* events = item<QListWidget>(sheet(), "list3019");
    QCOMPARE(events->item(1)->text(), QString("Baptism\t1880\tHull"));
    ModalScript script;
    // A second baptism through <New Item>: refused, the dialog stays; then
    // a graduation.
    script.then([](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Event Data"));
        auto* types = dialog->findChild<QComboBox*>("combo3020");
        QCOMPARE(types->currentText(), QString("Baptism"));
        // An event that is still being entered cannot be deleted, so this button is off.
        QVERIFY(!dialog->findChild<QPushButton*>("button104")->isEnabled());
        QTest::keyClicks(dialog->findChild<QLineEdit*>("edit4003"), "1881");
        press(dialog, "button1");
    });
    // Once the warning is closed the same Event Data dialog is modal again. ModalScript skips only
    // the window it answered last, which is now the warning, so the dialog can take the third
    // answer.
    script.then([](QWidget* box) { press(box, "OK"); });
    script.then([](QWidget* dialog) {
        auto* types = dialog->findChild<QComboBox*>("combo3020");
        // Only the type and the place are given now. The date 1881 typed before the refusal is
        // still in its edit and ends up in the new event.
        types->setCurrentIndex(types->findText("Graduation"));
        QLineEdit* place = dialog->findChild<QLineEdit*>("edit3022");
        QTest::keyClicks(place, "Oxford");
        press(dialog, "button1");
    });
    QTest::mouseClick(events->viewport(), Qt::LeftButton, {},
                      events->visualItemRect(events->item(0)).center());
    QTest::mouseDClick(events->viewport(), Qt::LeftButton, {},
                       events->visualItemRect(events->item(0)).center());
    // done() turns true when the last answer is taken from the queue, not when it has run, so the
    // count of rows below is waited for as well. On failure the windows seen are printed.
    QTRY_VERIFY2(script.done(), qPrintable(script.seen.join(" / ")));
    QTRY_COMPARE(events->count(), 3);
    QCOMPARE(events->item(2)->text(), QString("Graduation\t1881\tOxford"));
    QCOMPARE(script.seen.value(1),
             msg(genealogy::kMsgCaptionWarning) + "|" + msg(genealogy::kMsgEventExists));
    // The new event is saved with the sheet before the tables are read. The baptism is then entry
    // 0 and the graduation entry 1.
    click(sheet(), "button103");
    std::vector<genealogy::EventEntry> stored;
    QCOMPARE(genealogy::EventsOf(genealogy::FormatIndividualId(0), stored), 1);
    QCOMPARE(int(stored.size()), 2);
    QCOMPARE(QString::fromStdString(stored[1].tag), QString("GRAD"));
    QCOMPARE(QString::fromStdString(stored[1].place), QString("Oxford"));
}

void WorkSheetTest::browseColumnsAreDraggedAndEnterShowsTheRow()
{
    openSheet(9);
    click(sheet(), "button601");
    QTRY_VERIFY(main()->browseWindow());
    shell::BrowseWindow* browse = main()->browseWindow();
    QVERIFY(QTest::qWaitForWindowExposed(browse));
    QVERIFY(!item(sheet(), "button601")->isEnabled());

    // "Sex" grabbed and dropped on "Date Born": it becomes the fourth column.
    shell::ColumnHeader* sex = browse->header(12);
    QWidget* dateBorn = browse->header(3);
    // Noted before the drag, because the drop moves "Date Born" to the right and this is the place
    // "Sex" must take.
    const int dateBornLeft = dateBorn->x();
    const QPoint grab(10, sex->height() / 2);
    // Where the pointer hovers decides what a press will do: 10 pixels inside a header means
    // moving it, 2 pixels from its right edge means resizing. The hover therefore comes before the
    // press.
    hover(sex, grab);
    QCOMPARE(browse->drag().ColumnDragMode, editing::kColumnDragMove);
    QTest::mousePress(sex, Qt::LeftButton, {}, grab);
    // The target is worked out in the window's coordinates and mapped to the header that receives
    // the events. Held 10 pixels in, the header would have its left edge 1 pixel left of "Date
    // Born".
    const QPoint to = sex->mapFrom(browse, QPoint(dateBornLeft + 10 - 1, grab.y()));
    QTest::mouseMove(sex, to);
    QTest::mouseRelease(sex, Qt::LeftButton, {}, to);
    QCOMPARE(sex->x(), dateBornLeft);
    // Neighbouring headers are 2 pixels apart: with "Sex" 50 wide and dropped at 200, "Date Born"
    // starts at 252.
    QCOMPARE(dateBorn->x(), dateBornLeft + sex->width() + 2);
    QCOMPARE(browse->header(2)->x() + browse->header(2)->width() + 2, sex->x());

    // The right edge of "Name" dragged 40 pixels further.
    QWidget* name = browse->header(2);
    const int width = name->width();
    const QPoint edge(width - 2, name->height() / 2);
    hover(name, edge);
    QCOMPARE(browse->drag().ColumnDragMode, editing::kColumnDragResize);
    QTest::mousePress(name, Qt::LeftButton, {}, edge);
    // For example, "Name" at 100 and 80 wide is gripped at 178 and released at 218. Its right edge
    // must then be at 216, which makes it 116 wide.
    const int pointerX = name->mapTo(browse, edge).x() + 40;
    QTest::mouseMove(name, edge + QPoint(40, 0));
    QTest::mouseRelease(name, Qt::LeftButton, {}, edge + QPoint(40, 0));
    // The outline's right edge followed the pointer; the header is the
    // outline less its 2 pixels.
    QCOMPARE(name->x() + name->width(), pointerX - 2);
    QVERIFY(name->width() > width);
    // Widening "Name" has to push the column after it along, keeping the same gap of 2.
    QCOMPARE(sex->x(), name->x() + name->width() + 2);

    // Enter on the row of Smith, Ann shows her in the Work Sheet.
    QListView* rows = browse->list();
    // Rows follow the names: Jones, Park, Smith Ann, Smith John. Row 2 is therefore Ann, and Enter
    // must bring id 2 to the sheet.
    QCOMPARE(rows->model()->index(2, 0).data().toString(), QString("Smith"));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      rows->visualRect(rows->model()->index(2, 0)).center());
    QTest::keyClick(rows, Qt::Key_Return);
    QCOMPARE(shownId(), id(2));

    // Closing the sheet closes Browse too.
    QPointer<shell::BrowseWindow> watch = browse;
    click(sheet(), "button105");
    QTRY_VERIFY(!sheet());
    QTRY_VERIFY(!watch);
    QVERIFY(!main()->browseWindow());
}

void WorkSheetTest::browseRowsKeepTheItemModelRules()
{
    openSheet(9);
    click(sheet(), "button601");
    QTRY_VERIFY(main()->browseWindow());
    // The tester is attached before completeNow(), so it also watches the rows being added. In
    // this mode a broken model rule is reported as a failure of the test.
    QAbstractItemModelTester tester(main()->browseWindow()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    main()->browseWindow()->model()->completeNow();
    QCOMPARE(main()->browseWindow()->model()->rowCount(), 4);
    // Closed by its own close box: the sheet's Browse button is back.
    main()->browseWindow()->close();
    // Only Browse goes; the sheet stays open and its button601, which was off while Browse was up,
    // works again.
    QTRY_VERIFY(!main()->browseWindow());
    QVERIFY(item(sheet(), "button601")->isEnabled());
}

// Supplies main() with a QApplication. The moc output is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WorkSheetTest)
#include "worksheet_test.moc"
