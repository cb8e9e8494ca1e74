// The family view and the pick list in the running program, on a real
// family database, with real mouse events: the layout at two sizes, drops
// from the pick list onto each box, the right drag, a child's other parent
// selected, Show and Hide, the menu and toolbar states, Clear, the two
// marriage dialogs.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "app/commands.h"
#include "editing/familyview.h"
#include "editing/ui/picklistwindow.h"
#include "genealogy/queries.h"
#include "shell/corebackend.h"
#include "shell/familyview.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;
using editing::familyView;

namespace {

// John Smith (0, M), son of Adam (7) and Beth (8), married Kate Hill (9)
// and then Mary Jones (1, daughter of Tom 11 and Sue 12); his children Bob
// (3) and Ann (2) with Mary, and Eve (5) with Kate.  Carl (13, M) and Dora
// (14, F) are unlinked.
void buildFamily(const std::string& dir)
{
    test::RecordingMessages messages;
    genealogy::ScopedUserMessages scope(messages);
    test::FamilyBuilder b(dir);
    // QVERIFY and QCOMPARE expand to a plain return when they fail, so they need a function that
    // returns void. A failure here is recorded and leaves this helper only, not the init() that
    // called it.
    QVERIFY(b.open());
    QVERIFY(b.individual(0, "Smith", "John", "M"));
    QVERIFY(b.individual(1, "Jones", "Mary", "F"));
    QVERIFY(b.individual(2, "Smith", "Ann", "F"));
    QVERIFY(b.individual(3, "Smith", "Bob", "M"));
    QVERIFY(b.individual(5, "Smith", "Eve", "F"));
    QVERIFY(b.individual(7, "Smith", "Adam", "M"));
    QVERIFY(b.individual(8, "Ray", "Beth", "F"));
    QVERIFY(b.individual(9, "Hill", "Kate", "F"));
    QVERIFY(b.individual(11, "Jones", "Tom", "M"));
    QVERIFY(b.individual(12, "Jones", "Sue", "F"));
    QVERIFY(b.individual(13, "Free", "Carl", "M"));
    QVERIFY(b.individual(14, "Free", "Dora", "F"));
    QVERIFY(b.parents(0, 7, 8));
    QVERIFY(b.parents(1, 11, 12));
    // The arguments are child, father, mother and the child's place among the father's children.
    // Bob has 0, Ann 1 and Eve 2, so John's children are listed Bob, Ann, Eve although their ids
    // run 2, 3, 5.
    QVERIFY(b.parents(2, 0, 1, 1));
    QVERIFY(b.parents(3, 0, 1, 0));
    QVERIFY(b.parents(5, 0, 9, 2));
    QVERIFY(b.marriage(0, 9, "1920", "York", 0, 0));
    QVERIFY(b.marriage(0, 1, "1930", "Leeds", 1, 0));
    // The builder gives up the database before the program under test opens the same directory,
    // and the isamexit() check confirms that the record layer has shut down as well.
    b.close();
    QCOMPARE(isam::isamexit(), 1);
}

// The result is in the widget's own coordinates, so it can go straight into a mouse event for that
// widget but must be mapped before it is used with another one.
QPoint centreOf(QWidget* w)
{
    return w->rect().center();
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so every
// case starts from a newly written family and a newly started shell. The changes one test makes to
// parents or marriages never reach the next.
class FamilyViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutFollowsTheArithmeticAtTwoSizes_data();
    void layoutFollowsTheArithmeticAtTwoSizes();
    void menuAndToolbarFollowTheView();
    void pickListOpensAtTheBottomLeftAndFindsTypedNames();
    void dropFromThePickListOntoEachBox();
    void dropOnAnyOtherWindowPlacesNobody();
    void aBoxDraggedOntoTheIndividualBoxBecomesTheCentre();
    void selectingAChildSelectsItsOtherParent();
    void rightDragReordersTheChildren();
    void showAfterHideKeepsTheCentre();
    void clearOnAParentBoxRemovesTheLink();
    void marriageDataAndSpouseListAreAsked();
    void listModelsKeepTheItemModelRules();
    void relationsCommandsPlaceThePickedLine();

private:
    shell::MainWindow* main() { return m_shell->mainWindow(); }
    shell::FamilyViewWindows* view() { return main()->familyViewWindows(); }
    // This is null until Show has created the list and becomes null again some time after Hide,
    // while Hide List leaves the window alive but invisible. Ask for it anew after each Show
    // instead of keeping the pointer.
    editing::ui::PickListWindow* picks() { return main()->pickList(); }
    // Show, and the pick list moved out of the view's way.
    void showView();
    // The pick list's line of individual `id` selected.
    void pick(editing::IndividualId id);
    // A drag of the selected pick-list line, released over `target` (at
    // `at`, or its centre).
    void dragPickTo(QWidget* target, std::optional<QPoint> at = std::nullopt);
    // Makes `id` the centre by a real drag from the pick list onto the Individual box, so
    // showView() must have run first.
    void centre(editing::IndividualId id);
    genealogy::IndividualId boxId(int box) const
    {
        const auto& b = familyView().box(box);
        // An empty box has no idText and gives -1, which no individual uses; 0 would not do, since
        // John's id is 0.
        return b.idText ? genealogy::IndividualId(genealogy::ParsePosition(*b.idText)) : -1;
    }
    QStringList lines(int list) const
    {
        // The lines come from the shared view state, not from the widgets. Tests that care about
        // what is displayed ask the list's model or selection as well.
        QStringList out;
        for (const auto& l : familyView().list(list).lines)
            out << QString::fromStdString(l.text);
        return out;
    }
    // The RelatiDB fields (FATHERID, MOTHERID, CHILDPOS) of `child`.
    QStringList parentsOf(genealogy::IndividualId child) const
    {
        genealogy::Parents p;
        // FindParents answers 2 when the record exists. Without a record the list is empty, which
        // differs from a record whose fields are blank: that one gives three strings, such as the
        // father's id, "" and "".
        if (genealogy::FindParents(genealogy::FormatIndividualId(child), p) != 2)
            return {};
        return {QString::fromStdString(p.fatherId), QString::fromStdString(p.motherId),
                QString::fromStdString(p.childPos)};
    }
    static QString id(int i) { return QString::fromStdString(genealogy::FormatIndividualId(i)); }

    // The shell is built from the profile in m_home and from *m_backend, so both must outlive it.
    // Members are destroyed in reverse order of declaration, which gives that order even if
    // cleanup() has not run.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<shell::FamilyBackend> m_backend;
    std::unique_ptr<shell::Shell> m_shell;
    std::string m_dir;
};

void FamilyViewTest::init()
{
    // The family view is one object shared by the whole process, so a centre or selection left in
    // it would otherwise carry over into this test.
    familyView().reset();
    m_home = std::make_unique<TestHome>();
    m_dir = m_home->dir("fam");
    buildFamily(m_dir);
    // The profile names the database directory and the family to open, and both entries are
    // written before the shell is built on that profile.
    m_home->profile().writeString("KINFOLD", "DBPath", m_dir);
    m_home->profile().writeString("KINFOLD", "CurFamily", "Smith");
    m_backend = shell::makeCoreBackend();
    m_shell = std::make_unique<shell::Shell>(m_home->profile(), *m_backend);
    QVERIFY(m_shell->start());
    main()->move(2, 2);
    main()->resize(760, 520);
    main()->activateWindow();
    // Several tests check keyboard focus, and a widget has focus only while its window is the
    // active one.
    QVERIFY(QTest::qWaitForWindowActive(main()));
}

void FamilyViewTest::cleanup()
{
    // The shell is shut down while its backend and profile still exist, and then the objects go in
    // the reverse of the order in which init() made them.
    m_shell->shutdown();
    m_shell.reset();
    m_backend.reset();
    m_home.reset();
    familyView().reset();
}

void FamilyViewTest::showView()
{
    main()->command(app::kCmdShow);
    QTRY_VERIFY(picks());
    QVERIFY(QTest::qWaitForWindowExposed(picks()));
    // Below the main window, where it covers none of the boxes.
    picks()->move(2, main()->frameGeometry().bottom() + 40);
    // The list fills in portions while the event loop runs. Loading the rest now means pick() can
    // find any individual, however far down the line is.
    picks()->model()->completeNow();
    // The main window active, as a click on it would leave it.
    main()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main()));
}

void FamilyViewTest::pick(editing::IndividualId wanted)
{
    // Walks the rows for the id, not the name, and makes the match the current line. That current
    // line is what dragPickTo() drags and what the Relations commands place.
    auto* model = picks()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->line(row)->id == wanted) {
            picks()->list()->setCurrentIndex(model->index(row));
            return;
        }
    }
    QFAIL("no such line in the pick list");
}

void FamilyViewTest::dragPickTo(QWidget* target, std::optional<QPoint> at)
{
    QListView* list = picks()->list();
    QWidget* port = list->viewport();
    // The drag starts from the current line, so pick() has to come first.
    QPoint from = list->visualRect(list->currentIndex()).center();
    // The widget that receives the press keeps the mouse until the release, so every event is sent
    // to the list's viewport. The target point goes through global coordinates and may lie far
    // outside the viewport, even with negative values.
    QPoint to = port->mapFromGlobal(target->mapToGlobal(at.value_or(centreOf(target))));
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, to);
    // Without this check a drag that never began would look just like a drop that was refused.
    QVERIFY(picks()->list()->dragging());
    // The drop is handled inside this call. If it opens a modal dialog, the call returns only once
    // the dialog is closed, so the ModalScript step that answers it must be queued beforehand.
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
}

void FamilyViewTest::centre(editing::IndividualId who)
{
    pick(who);
    dragPickTo(view()->window(editing::kIndividualBox));
    QCOMPARE(familyView().centreIndividualId, who);
    // The user goes on in the main window.
    main()->activateWindow();
    QTRY_VERIFY(main()->isActiveWindow());
}

void FamilyViewTest::layoutFollowsTheArithmeticAtTwoSizes_data()
{
    // Qt Test pairs this function with the test of the same name through the _data ending and runs
    // that test once for each row.
    QTest::addColumn<QSize>("size");
    QTest::newRow("760 x 520") << QSize(760, 520);
    QTest::newRow("700 x 560") << QSize(700, 560);
}

void FamilyViewTest::layoutFollowsTheArithmeticAtTwoSizes()
{
    QFETCH(QSize, size);
    showView();
    // The resize comes after Show, so the boxes already on screen have to be laid out again and
    // not just placed once.
    main()->resize(size);
    QWidget* client = main()->client();
    QTRY_COMPARE(client->width(), size.width());
    const int W = client->width(), H = client->height();
    const int tb = main()->button(101)->height();
    QCOMPARE(tb, 40);
    QFontMetrics fm(client->font());
    // All divisions drop the remainder, and the expected values must round the same way. With H =
    // 480 and tb = 40, a is 440, e is 55 and l is 146, so the children list starts at 40 + 220 -
    // 73 = 187.
    const uint16_t a = uint16_t(H - tb), e = a / 8, l = a / 3;
    // A parent box is one line of text plus an ascent; the Individual box is taller by one more
    // ascent.
    const int h1 = fm.height() + fm.ascent(), hC = fm.height() + 2 * fm.ascent();
    const double f = W * (1.0 / 192);
    // The width is split into 192 units: three columns of 60 with gaps of 3 before, between and
    // after them. At a width of 760, col(3) is 11, col(60) is 237, col(66) is 261 and col(129) is
    // 510, each cut down to a whole pixel.
    auto col = [&](int units) { return int(f * units); };
    struct Expected {
        int id;
        QRect rect;
    } expected[] = {
        {editing::kChildrenList, {col(3), tb + 4 * e - l / 2, col(60), l}},
        {editing::kIndividualBox, {col(66), tb + a / 4 - hC / 2, col(60), hC}},
        {editing::kSpouseList, {col(66), tb + 6 * e - l / 2, col(60), l}},
        {editing::kFatherBox, {col(129), tb + e - h1 / 2, col(60), h1}},
        {editing::kMotherBox, {col(129), tb + 3 * e - h1 / 2, col(60), h1}},
        {editing::kSpouseFatherBox, {col(129), tb + 5 * e - h1 / 2, col(60), h1}},
        {editing::kSpouseMotherBox, {col(129), tb + 7 * e - h1 / 2, col(60), h1}},
    };
    for (const Expected& x : expected) {
        QWidget* w = view()->window(x.id);
        QVERIFY(w->isVisible());
        QCOMPARE(w->parentWidget(), client);
        QCOMPARE(w->geometry(), x.rect);
    }
    // The boxes stand above the hint bar.
    QVERIFY(view()->window(editing::kSpouseMotherBox)->geometry().bottom() <
            static_cast<shell::ClientArea*>(client)->hintRect().top());
}

void FamilyViewTest::menuAndToolbarFollowTheView()
{
    // Gives one letter for the menu item and one for the toolbar button: "MB" when both are
    // enabled, "--" when both are grayed, and a single character when the command has no button.
    auto state = [&](int id) {
        return QString("%1%2")
            .arg(main()->action(id)->isEnabled() ? "M" : "-")
            .arg(main()->button(id) ? (main()->button(id)->isEnabled() ? "B" : "-") : "");
    };
    auto relations = [&] { return main()->popup(app::kRelationsPopup)->menuAction()->isEnabled(); };
    auto all = [&] {
        QStringList s;
        // Read together, the expected values say that 116 is enabled while the view is hidden and
        // 117 while it is shown. With the view shown, 124 is enabled when the pick list is hidden
        // and 125 when it is visible.
        for (int id : {116, 117, 124, 125})
            s << state(id);
        return s;
    };
    QCOMPARE(all(), (QStringList{"MB", "--", "--", "--"}));
    QVERIFY(!relations());
    showView();
    QCOMPARE(all(), (QStringList{"--", "MB", "--", "MB"}));
    QVERIFY(relations());
    QVERIFY(main()->familyViewShown());
    // Export Data, Show Relationship and Print follow the view.
    QCOMPARE(state(app::kCmdExportData), QString("MB"));
    QCOMPARE(state(app::kCmdShowRelationship), QString("MB"));
    QCOMPARE(state(app::kCmdPrint), QString("MB"));
    main()->command(app::kCmdHideList);
    QVERIFY(!picks()->isVisible());
    QCOMPARE(all(), (QStringList{"--", "MB", "MB", "--"}));
    QVERIFY(!relations());
    main()->command(app::kCmdShowList);
    QVERIFY(picks()->isVisible());
    QCOMPARE(all(), (QStringList{"--", "MB", "--", "MB"}));
    QVERIFY(relations());
    // Closing the pick list's window hides it as Hide List does.
    picks()->close();
    QVERIFY(picks());
    QVERIFY(!picks()->isVisible());
    QCOMPARE(all(), (QStringList{"--", "MB", "MB", "--"}));
    main()->command(app::kCmdHide);
    QCOMPARE(all(), (QStringList{"MB", "--", "--", "--"}));
    QCOMPARE(state(app::kCmdExportData), QString("--"));
    QCOMPARE(state(app::kCmdShowRelationship), QString("--"));
    QVERIFY(!relations());
    QVERIFY(!main()->familyViewShown());
    for (int id = 0; id < editing::kFamilyBoxCount; ++id)
        QVERIFY(!view()->window(id)->isVisible());
    // Hide does not delete the pick list at once, so its disappearance is polled for.
    QTRY_VERIFY(!picks());
}

void FamilyViewTest::pickListOpensAtTheBottomLeftAndFindsTypedNames()
{
    // The command is sent directly because showView() would move the window and load the list
    // early, and both the opening position and the unaided filling are checked here.
    main()->command(app::kCmdShow);
    QTRY_VERIFY(picks());
    QVERIFY(QTest::qWaitForWindowExposed(picks()));
    QCOMPARE(picks()->windowTitle(), QString("Individual List"));
    const QRect area = picks()->screen()->availableGeometry();
    QCOMPARE(picks()->frameGeometry().left(), area.left() + 2);
    // The frame ends 2 pixels above the end of the usable screen area. The + 1 turns bottom(), the
    // last row inside, into the edge: in an area from 0 to 1080 the edge is 1078 and bottom() is
    // 1077.
    QCOMPARE(picks()->frameGeometry().bottom() + 1, area.top() + area.height() - 2);
    QTRY_VERIFY(picks()->model()->complete());
    QStringList names;
    for (int row = 0; row < picks()->model()->rowCount(); ++row)
        names << picks()->model()->data(picks()->model()->index(row)).toString();
    QCOMPARE(names, (QStringList{"Free, Carl", "Free, Dora", "Hill, Kate", "Jones, Mary", "Jones, Sue",
                                 "Jones, Tom", "Ray, Beth", "Smith, Adam", "Smith, Ann", "Smith, Bob",
                                 "Smith, Eve", "Smith, John"}));
    QCOMPARE(picks()->list()->currentIndex().row(), 0);
    // Typing jumps to the first name that begins with what was typed.
    picks()->list()->setFocus();
    // The match ignores case and uses the whole typed text, so it passes over "Jones, Mary" and
    // stops at "Jones, Sue", id 12.
    QTest::keyClicks(picks()->list(), "jones, s");
    QCOMPARE(picks()->selectedLine()->id, 12);
    // Keys typed within this interval extend the earlier text. Waiting it out makes "sm" a new
    // search, which ends at "Smith, Adam", id 7, the first of the Smiths.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(picks()->list(), "sm");
    QCOMPARE(picks()->selectedLine()->id, 7);
}

void FamilyViewTest::dropFromThePickListOntoEachBox()
{
    showView();
    centre(13);  // Carl
    QCOMPARE(familyView().box(editing::kIndividualBox).text, "Free, Carl");

    // John as Carl's father; his wives are offered as the mother, and Cancel
    // takes none of them.
    ModalScript script;
    // Each step answers one dialog, in the order in which they open, and done() at the end
    // confirms that none was left over.
    script.then([](QWidget* w) { press(w, "button2"); });
    pick(0);
    dragPickTo(view()->window(editing::kFatherBox));
    QCOMPARE(boxId(editing::kFatherBox), 0);
    QCOMPARE(boxId(editing::kMotherBox), -1);
    QCOMPARE(parentsOf(13), (QStringList{id(0), "", ""}));

    // Beth as his mother: she and John are not married, so Marriage Data
    // is asked; Cancel still records the marriage.
    script.then([](QWidget* w) { press(w, "button2"); });
    pick(8);
    dragPickTo(view()->window(editing::kMotherBox));
    // `seen` keeps growing through the test, so it lists the dialog of the first drop as well as
    // that of the second.
    QCOMPARE(script.seen, (QStringList{"Spouse List|SC_SELMARRIAGE", "Marriage Data|SC_MARRIAGEPROMPT"}));
    QCOMPARE(boxId(editing::kMotherBox), 8);
    QCOMPARE(parentsOf(13), (QStringList{id(0), id(8), ""}));
    // As with FindParents, 2 means that the record was found.
    QCOMPARE(genealogy::FindMarriage(id(0).toStdString(), id(8).toStdString()), 2);

    // Dora as his wife, with the date and place typed in.
    script.then([](QWidget* w) {
        w->findChild<QLineEdit*>("edit3006")->setText("1950");
        w->findChild<QLineEdit*>("edit3007")->setText("Hull");
        press(w, "button1");
    });
    pick(14);
    dragPickTo(view()->window(editing::kSpouseList));
    QCOMPARE(lines(editing::kSpouseList), QStringList{"Free, Dora"});
    QCOMPARE(genealogy::FindMarriage(id(13).toStdString(), id(14).toStdString()), 2);
    // The shared family data holds the record of the selected spouse. Finding 1950 there shows
    // that the typed date was stored and that Dora became the selected spouse.
    QCOMPARE(QString::fromStdString(
                 std::string(genealogy::family().currentSpouseRecord.field(genealogy::kDateMarried))),
             QString("1950"));

    // A child of Carl and the selected spouse, Dora.
    pick(9);  // Kate
    dragPickTo(view()->window(editing::kChildrenList));
    QCOMPARE(lines(editing::kChildrenList), QStringList{"Hill, Kate"});
    // Kate had no parents record before, so the drop creates one with both parents. As the first
    // child she gets position 0, stored as text padded with blanks to eight characters.
    QCOMPARE(parentsOf(9), (QStringList{id(13), id(14), "       0"}));
    QVERIFY(script.done());
}

void FamilyViewTest::dropOnAnyOtherWindowPlacesNobody()
{
    showView();
    centre(13);
    pick(0);
    // The spouse's father box, the client area between the boxes and the
    // pick list itself.
    dragPickTo(view()->window(editing::kSpouseFatherBox));
    // The client's coordinates include the 40 pixel toolbar, so y = 45 lies just below it and
    // above the Individual box in the middle column.
    dragPickTo(main()->client(), QPoint(main()->client()->width() / 2, 45));
    QListView* list = picks()->list();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // Carl has no parents record at all, not even a blank one, so no drop got as far as writing to
    // the database.
    QCOMPARE(parentsOf(13), QStringList{});
    QCOMPARE(familyView().centreIndividualId, 13);
    QVERIFY(lines(editing::kChildrenList).isEmpty());
}

void FamilyViewTest::aBoxDraggedOntoTheIndividualBoxBecomesTheCentre()
{
    showView();
    QWidget* father = view()->window(editing::kFatherBox);
    QWidget* individual = view()->window(editing::kIndividualBox);
    // An empty box takes no focus and starts no drag.
    centre(13);  // Carl: nobody else in his view
    // A click focuses the Individual box.
    QTest::mouseClick(individual, Qt::LeftButton, {}, centreOf(individual));
    QVERIFY(individual->hasFocus());
    // The father box holds the mouse from press to release, so the centre of the Individual box
    // has to be expressed in the father box's coordinates.
    QPoint onIndividual = father->mapFromGlobal(individual->mapToGlobal(centreOf(individual)));
    QTest::mouseClick(father, Qt::LeftButton, {}, centreOf(father));
    QTest::mousePress(father, Qt::LeftButton, {}, centreOf(father));
    QTest::mouseRelease(father, Qt::LeftButton, {}, onIndividual);
    QVERIFY(individual->hasFocus());
    QCOMPARE(familyView().centreIndividualId, 13);

    centre(1);  // Mary
    // A press and release on a box that holds someone only focuses it.
    QTest::mouseClick(father, Qt::LeftButton, {}, centreOf(father));
    QVERIFY(father->hasFocus());
    QCOMPARE(familyView().centreIndividualId, 1);

    QPoint to = father->mapFromGlobal(individual->mapToGlobal(centreOf(individual)));
    QTest::mousePress(father, Qt::LeftButton, {}, centreOf(father));
    QTest::mouseMove(father, to);
    QTest::mouseRelease(father, Qt::LeftButton, {}, to);
    QCOMPARE(familyView().centreIndividualId, 11);  // Tom
    QCOMPARE(familyView().box(editing::kIndividualBox).text, "Jones, Tom");
    // The whole view is built anew around Tom: Mary, the centre until now, appears as his child.
    QCOMPARE(lines(editing::kChildrenList), QStringList{"Jones, Mary"});
    QVERIFY(individual->hasFocus());

    // A child line dragged onto the Individual box.
    auto* children = static_cast<QListView*>(view()->window(editing::kChildrenList));
    // Row 0 is Mary, the only child line, so this drag brings the centre back from 11 to 1.
    QPoint line = children->visualRect(children->model()->index(0, 0)).center();
    QPoint drop = children->viewport()->mapFromGlobal(individual->mapToGlobal(centreOf(individual)));
    QTest::mousePress(children->viewport(), Qt::LeftButton, {}, line);
    QTest::mouseMove(children->viewport(), drop);
    QTest::mouseRelease(children->viewport(), Qt::LeftButton, {}, drop);
    QCOMPARE(familyView().centreIndividualId, 1);
}

void FamilyViewTest::selectingAChildSelectsItsOtherParent()
{
    showView();
    centre(0);
    QCOMPARE(lines(editing::kSpouseList), (QStringList{"Hill, Kate", "Jones, Mary"}));
    QCOMPARE(lines(editing::kChildrenList), (QStringList{"Smith, Bob", "Smith, Ann", "Smith, Eve"}));
    auto* children = static_cast<QListView*>(view()->window(editing::kChildrenList));
    auto* spouses = static_cast<QListView*>(view()->window(editing::kSpouseList));
    // Centring on John selects his first spouse without a click, so the change to row 1 below can
    // only come from the child.
    QCOMPARE(spouses->currentIndex().row(), 0);

    auto click = [](QListView* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    };
    click(children, 1);  // Ann: Mary's daughter
    QCOMPARE(familyView().spouses.selected, 1);
    QVERIFY(spouses->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(boxId(editing::kSpouseFatherBox), 11);
    QCOMPARE(boxId(editing::kSpouseMotherBox), 12);
    QCOMPARE(familyView().box(editing::kSpouseFatherBox).text, "Jones, Tom");
    click(children, 2);  // Eve: Kate's
    QVERIFY(spouses->selectionModel()->isRowSelected(0, {}));
    // Kate has no parents in the family, so the boxes that showed Tom and Sue must be emptied and
    // not left as they were.
    QCOMPARE(boxId(editing::kSpouseFatherBox), -1);
    QVERIFY(children->selectionModel()->isRowSelected(2, {}));
    // The arrow key moves to Ann and, once released, shows her mother.
    QTest::keyClick(children, Qt::Key_Up);
    QCOMPARE(familyView().children.selected, 1);
    QCOMPARE(familyView().spouses.selected, 1);
    // Selecting a spouse removes the child's selection.
    click(spouses, 0);
    QCOMPARE(familyView().children.selected, -1);
    QVERIFY(!children->selectionModel()->hasSelection());
}

void FamilyViewTest::rightDragReordersTheChildren()
{
    showView();
    centre(0);
    auto* children = static_cast<QListView*>(view()->window(editing::kChildrenList));
    QWidget* port = children->viewport();
    auto rowCentre = [&](int row) { return children->visualRect(children->model()->index(row, 0)).center(); };
    QTest::mousePress(port, Qt::RightButton, {}, rowCentre(0));
    // The pointer passes over the row between, as a real drag would. Bob leaves row 0 and lands on
    // row 2, so Ann and Eve each move up by one.
    QTest::mouseMove(port, rowCentre(1));
    QTest::mouseMove(port, rowCentre(2));
    QTest::mouseRelease(port, Qt::RightButton, {}, rowCentre(2));
    QTRY_COMPARE(lines(editing::kChildrenList), (QStringList{"Smith, Ann", "Smith, Eve", "Smith, Bob"}));
    // The new order must reach the database too: Ann goes from 1 to 0, Eve from 2 to 1 and Bob
    // from 0 to 2.
    QCOMPARE(parentsOf(2)[2], QString("       0"));
    QCOMPARE(parentsOf(5)[2], QString("       1"));
    QCOMPARE(parentsOf(3)[2], QString("       2"));
    QCOMPARE(children->model()->data(children->model()->index(2, 0)).toString(), QString("Smith, Bob"));
    // A line dragged onto itself changes nothing.
    QTest::mousePress(port, Qt::RightButton, {}, rowCentre(1));
    QTest::mouseRelease(port, Qt::RightButton, {}, rowCentre(1));
    // A reorder may arrive only after the release, so the test gives it time to happen. Polling
    // would be useless here, because the expected order already holds at the start.
    QTest::qWait(20);
    QCOMPARE(lines(editing::kChildrenList), (QStringList{"Smith, Ann", "Smith, Eve", "Smith, Bob"}));
}

void FamilyViewTest::showAfterHideKeepsTheCentre()
{
    showView();
    centre(3);
    main()->command(app::kCmdHide);
    // Hide empties the boxes and lists but leaves centreIndividualId alone, and the next Show
    // fills the view from that id.
    QVERIFY(!familyView().box(editing::kIndividualBox).hasText());
    QVERIFY(lines(editing::kChildrenList).isEmpty());
    QCOMPARE(familyView().centreIndividualId, 3);
    showView();
    QCOMPARE(boxId(editing::kIndividualBox), 3);
    QCOMPARE(boxId(editing::kFatherBox), 0);
    QCOMPARE(boxId(editing::kMotherBox), 1);
}

void FamilyViewTest::clearOnAParentBoxRemovesTheLink()
{
    showView();
    centre(2);
    QWidget* father = view()->window(editing::kFatherBox);
    QTest::mouseClick(father, Qt::LeftButton, {}, centreOf(father));
    QVERIFY(father->hasFocus());
    // The test never opens the Edit menu, so the item's state has to be brought up to date by hand
    // after the focus changes.
    main()->updateEditMenu();
    QVERIFY(main()->action(app::kCmdClear)->isEnabled());
    main()->command(app::kCmdClear);
    QVERIFY(!familyView().box(editing::kFatherBox).hasText());
    // Clear blanks only the father's field: the record stays, with Mary as mother and Ann's
    // position 1 unchanged.
    QCOMPARE(parentsOf(2), (QStringList{"", id(1), "       1"}));
    // The spouse's parents take no Clear: the item is grayed.
    QWidget* spouseFather = view()->window(editing::kSpouseFatherBox);
    // Ann has no spouse, so this box is empty; the focus is set from code and not by a click.
    spouseFather->setFocus();
    main()->updateEditMenu();
    QVERIFY(!main()->action(app::kCmdClear)->isEnabled());
}

void FamilyViewTest::marriageDataAndSpouseListAreAsked()
{
    showView();
    centre(14);  // Dora: no parents
    // John as her father: his marriages are offered as her mother.
    ModalScript script;
    QStringList offered;
    // The lambda runs while the drop below is still in progress, so it only collects the lines,
    // which are compared once the dialog has closed.
    script.then([&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("list3017");
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->text();
        // Row 1 is Mary Jones, hence mother 1 below. She and John are already married, so no
        // Marriage Data dialog follows.
        list->setCurrentRow(1);
        press(w, "button1");
    });
    pick(0);
    dragPickTo(view()->window(editing::kFatherBox));
    QCOMPARE(script.seen, QStringList{"Spouse List|SC_SELMARRIAGE"});
    QCOMPARE(offered, (QStringList{"Hill, Kate", "Jones, Mary"}));
    QCOMPARE(boxId(editing::kMotherBox), 1);
    QCOMPARE(parentsOf(14), (QStringList{id(0), id(1), ""}));
}

void FamilyViewTest::listModelsKeepTheItemModelRules()
{
    // More individuals than the pick list counts before it shows, so the
    // rest arrive as inserted rows.
    isam::ISAMDB* individuals = genealogy::family().individuals();
    // The ids start well above those of the fixture. The loop adds 1400 records to its 12, which
    // makes the 1412 lines expected below.
    for (int i = 100; i < 1500; ++i) {
        std::vector<std::string> r(genealogy::kIndividualFieldCount);
        r[genealogy::kIndividualId] = genealogy::FormatIndividualId(i);
        // Surnames repeat every 97 records, giving Z0 to Z96 with many people each. The lines sort
        // as text, so the last one is the Z96 whose name is greatest as text: N969 comes after
        // N1454.
        r[genealogy::kSurname] = "Z" + std::to_string(i % 97);
        r[genealogy::kName] = "N" + std::to_string(i);
        r[genealogy::kSex] = i % 2 ? "F" : "M";
        QCOMPARE(test::addRecord(individuals, r), 1);
    }
    {
        editing::ui::PickListWindow list(main());
        auto* model = list.model();
        // The tester is attached before fill(), so it watches the first rows and every later
        // insertion; the QtTest mode turns a broken model rule into a test failure.
        QAbstractItemModelTester pickTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.fill();
        // Checked before the event loop runs again: if all rows were there already, the later
        // insertions would not be tested at all.
        QVERIFY(model->rowCount() < 1412);
        QTRY_VERIFY(model->complete());
        QCOMPARE(model->rowCount(), 1412);
        QCOMPARE(model->data(model->index(1411)).toString(), QString("Z96, N969"));
        // The typed search finds what a walk through the lines finds.
        int first = -1;
        for (int row = 0; row < model->rowCount() && first < 0; ++row)
            if (model->data(model->index(row)).toString().startsWith("Z5, N1"))
                first = row;
        // This rejects -1 for no match as well as 0, the row of "Free, Carl". The search text
        // below is in lower case, so findPrefix() must ignore case to reach the same row.
        QVERIFY(first > 0);
        QCOMPARE(model->findPrefix("z5, n1"), first);
    }
    showView();
    QAbstractItemModelTester childTester(
        static_cast<QListView*>(view()->window(editing::kChildrenList))->model(),
        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester spouseTester(
        static_cast<QListView*>(view()->window(editing::kSpouseList))->model(),
        QAbstractItemModelTester::FailureReportingMode::QtTest);
    // With both testers attached, the lists go from empty to John's three children, then to Adam's
    // single child, and are emptied again by Hide, so rows are added and removed under watch.
    centre(0);
    QCOMPARE(lines(editing::kChildrenList).size(), 3);
    centre(7);
    QCOMPARE(lines(editing::kChildrenList), QStringList{"Smith, John"});
    main()->command(app::kCmdHide);
}

void FamilyViewTest::relationsCommandsPlaceThePickedLine()
{
    showView();
    ModalScript script;
    script.then([](QWidget* w) { press(w, "button2"); });  // Marriage Data
    script.then([](QWidget* w) { press(w, "button2"); });  // Spouse List
    script.then([](QWidget* w) { press(w, "OK"); });       // the refusal
    pick(13);
    // The command places the pick list's current line just as a drop on the matching box would,
    // without any mouse events.
    main()->command(app::kCmdPlaceIndividual);
    QCOMPARE(familyView().centreIndividualId, 13);
    pick(14);
    main()->command(app::kCmdPlaceSpouse);
    QCOMPARE(lines(editing::kSpouseList), QStringList{"Free, Dora"});
    pick(9);  // Kate, married to John, as the mother
    // Kate's husband John is offered as the father, and Cancel leaves that box out, so only the
    // mother is placed.
    main()->command(app::kCmdPlaceMother);
    QCOMPARE(boxId(editing::kMotherBox), 9);
    pick(5);  // Eve has a father already
    // Eve's father is John and the centre is Carl, so the link is refused with a message and the
    // children list stays empty.
    main()->command(app::kCmdPlaceChildren);
    QVERIFY(lines(editing::kChildrenList).isEmpty());
    QCOMPARE(script.seen, (QStringList{"Marriage Data|SC_MARRIAGEPROMPT", "Spouse List|SC_SELMARRIAGE",
                                       " ERROR!! |The child is already assigned to a different father"}));
    // With the pick list hidden the Relations menu is grayed.
    main()->command(app::kCmdHideList);
    QVERIFY(!main()->popup(app::kRelationsPopup)->menuAction()->isEnabled());
}

// Supplies main() with a QApplication and runs the test class. The .moc file must be included
// after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(FamilyViewTest)
#include "familyview_test.moc"
