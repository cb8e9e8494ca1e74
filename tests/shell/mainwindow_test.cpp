// The main window: menu and toolbar states, hints, accelerators (Ctrl+C
// consumed), the Edit menu on the last focused edit field, the toolbar's
// embossed pictures, centring, About and Help.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/imaging.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"
#include "shelltestsupport.h"

using namespace kinfold;
using namespace kinfold::shelltest;

namespace {
// Makes `w` the active window, as a click on it would.
void activate(QWidget* w)
{
    // Activation may only take effect once events are handled, so the next line waits for it. If
    // the wait fails, only this helper returns; the calling test records the failure and goes on.
    QApplication::setActiveWindow(w);
    QTRY_COMPARE(QApplication::activeWindow(), w);
}
}  // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every one of
// them starts with a new profile, backend and shell, and no hint, focus or menu state carries
// over.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuAndToolbarStartAsTheProgramAllows_data();
    void menuAndToolbarStartAsTheProgramAllows();
    void menuTextsCarryTheirKeys();
    void disabledButtonsShowTheEmbossedPicture();
    void highlightedMenuItemsShowTheirHint();
    void hoveredButtonsShowTheirHint();
    void grayedMenuItemsShowTheirHint();
    void relationsStayGrayedAfterADialog();
    void ctrlCIsConsumedAndCtrlInsCopies();
    void acceleratorsOfGrayedItemsSendNothing();
    void editMenuFollowsTheLastFocusedEditField();
    void buttonsSendTheirMenuCommand();
    void centreWindowPlacesDialogsOnTheScreen();
    void aboutAndHelp();

private:
    // The order matters: the shell is built from the other two, so it is declared last and would
    // be destroyed first.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<shell::Shell> m_shell;
    // Valid only between init() and cleanup(), while the shell exists and has been started.
    shell::MainWindow* main() { return m_shell->mainWindow(); }
};

void MainWindowTest::init()
{
    m_home = std::make_unique<TestHome>();
    // Written before start(), because the shell takes the family from the profile; "Test" shows up
    // again in the window title "Kinfold - Test".
    m_home->profile().writeString("KINFOLD", "DBPath", m_home->dir("fam"));
    m_home->profile().writeString("KINFOLD", "CurFamily", "Test");
    m_backend = std::make_unique<FakeBackend>();
    m_shell = std::make_unique<shell::Shell>(m_home->profile(), *m_backend);
    // An empty path counts as a cancelled file dialog. Tests can therefore send Import Data
    // without a dialog blocking them or an operation starting.
    m_shell->chooseFile = [](QWidget*, bool) { return std::string(); };
    QVERIFY(m_shell->start());
    // The accelerator tests send keys to this window and need it to be active, so init() waits
    // until it is.
    main()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main()));
}

void MainWindowTest::cleanup()
{
    // Shut down while the backend and the profile still exist, then released in the reverse order
    // of creation.
    m_shell->shutdown();
    m_shell.reset();
    m_backend.reset();
    m_home.reset();
}

void MainWindowTest::menuAndToolbarStartAsTheProgramAllows_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("menuEnabled");
    QTest::addColumn<int>("buttonX");  // -1: no button
    QTest::addColumn<bool>("buttonEnabled");
    // Commands whose windows are still to come stay unavailable.
    QTest::newRow("New") << app::kCmdNew << true << 0 << true;
    // The buttons are 40 wide and stand side by side, so each x is 40 more than the one before.
    QTest::newRow("Open") << app::kCmdOpen << true << 40 << true;
    QTest::newRow("Database New") << app::kCmdDatabaseNew << true << 80 << true;
    QTest::newRow("Database Open") << app::kCmdDatabaseOpen << true << 120 << true;
    QTest::newRow("Show") << app::kCmdShow << true << 160 << true;
    QTest::newRow("Hide") << app::kCmdHide << false << 200 << false;
    QTest::newRow("Show List") << app::kCmdShowList << false << 240 << false;
    QTest::newRow("Hide List") << app::kCmdHideList << false << 280 << false;
    // Not grayed itself: the "&Relations" popup that holds it is.
    QTest::newRow("Show Relationship") << app::kCmdShowRelationship << true << 320 << false;
    QTest::newRow("Import Data") << app::kCmdImport << true << 360 << true;
    QTest::newRow("Export Data") << app::kCmdExportData << false << 400 << false;
    QTest::newRow("Export All") << app::kCmdExportAll << true << 440 << true;
    QTest::newRow("Print") << app::kCmdPrint << false << 480 << false;
    // The one gap in the toolbar: Print ends at 480 + 40 = 520, and Exit starts 20 further on.
    QTest::newRow("Exit") << app::kCmdExit << true << 540 << true;
    // From here on the rows have no button. The last column is then only a filler, as the test
    // returns before it is compared.
    QTest::newRow("Printer Setup") << app::kCmdPrinterSetup << true << -1 << false;
    QTest::newRow("Help Index") << app::kCmdHelpIndex << true << -1 << false;
    QTest::newRow("Re-Index") << app::kCmdReindex << true << -1 << false;
    QTest::newRow("About") << app::kCmdAbout << true << -1 << false;
}

void MainWindowTest::menuAndToolbarStartAsTheProgramAllows()
{
    QFETCH(int, id);
    QFETCH(bool, menuEnabled);
    QFETCH(int, buttonX);
    QFETCH(bool, buttonEnabled);
    QVERIFY(main()->action(id));
    QCOMPARE(main()->action(id)->isEnabled(), menuEnabled);
    // Null for a command that is offered in the menu only, which is what an x of -1 expects.
    shell::ToolButton* b = main()->button(id);
    if (buttonX < 0) {
        QVERIFY(!b);
        return;
    }
    QVERIFY(b);
    QCOMPARE(b->geometry(), QRect(buttonX, 0, 40, 40));
    QCOMPARE(b->isEnabled(), buttonEnabled);
    // Explains the "Show Relationship" row: its item is enabled, but the popup around it is not,
    // and the button follows the popup. Index 2 is the third menu, after File and Edit.
    QVERIFY(!main()->popup(2)->menuAction()->isEnabled());  // "&Relations" grayed
}

void MainWindowTest::menuTextsCarryTheirKeys()
{
    const QMenuBar* bar = main()->menuBar();
    QCOMPARE(bar->objectName(), QString("KinfoldMenu"));
    QStringList titles;
    // The "&" marks the letter that reaches an item, and a menu shows what follows the tab as the
    // key at the right. Both are part of text(), so they appear in the expected strings.
    for (QAction* a : bar->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Relations", "&Help"}));
    QCOMPARE(main()->action(app::kCmdNew)->text(), QString("&New...\tCtrl+N"));
    QCOMPARE(main()->action(app::kCmdExit)->text(), QString("E&xit\tAlt+F4"));
    QCOMPARE(main()->action(app::kCmdCopy)->text(), QString("&Copy\tCtrl+Ins"));
    QCOMPARE(main()->action(app::kCmdShowRelationship)->text(), QString("Show &Relationship"));
    // The Database submenu and its items can be reached by their letters.
    QCOMPARE(main()->findChild<QMenu*>("submenuDatabase")->menuAction()->text(), QString("Data&base..."));
    QCOMPARE(main()->action(app::kCmdDatabaseNew)->text(), QString("&New..."));
    QCOMPARE(main()->action(app::kCmdDatabaseOpen)->text(), QString("&Open..."));
    QCOMPARE(main()->windowTitle(), QString("Kinfold - Test"));
}

void MainWindowTest::disabledButtonsShowTheEmbossedPicture()
{
    shell::ToolButton* enabled = main()->button(app::kCmdImport);
    shell::ToolButton* disabled = main()->button(app::kCmdExportData);
    QImage picture(":/icons/bmp_export.xpm");
    QCOMPARE(picture.size(), QSize(32, 32));
    QImage face = disabled->faceImage();
    // Builds the expected picture with the same function from the same source, using opaque light
    // gray, white and mid gray. The pixel loop below then checks the result without relying on
    // that function.
    auto expect = app::makeDisabledBitmap(shell::toPixelImage(picture), {0xFFC0C0C0, 0xFFFFFFFF, 0xFF808080});
    QVERIFY(expect);
    QCOMPARE(face, shell::toQImage(*expect));
    // Only the three button colours remain.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            QRgb c = face.pixel(x, y);
            QVERIFY(c == 0xFFC0C0C0 || c == 0xFFFFFFFF || c == 0xFF808080);
        }
    // An enabled button shows its picture unchanged. Both sides are brought to one format first,
    // because QImage treats images of different formats as unequal.
    QCOMPARE(enabled->faceImage().convertToFormat(QImage::Format_ARGB32),
             QImage(":/icons/bmp_import.xpm").convertToFormat(QImage::Format_ARGB32));
    // Every picture: 32 x 32, at most 16 colours, the face colour as background.
    for (const char* name : {"new", "open", "newdata", "opendata", "show", "hide", "showlist", "hidelist",
                             "showrel", "import", "export", "exportall", "print", "exit"}) {
        // With one known format, each distinct pixel value in the set is one colour, however the
        // file was stored.
        QImage img = QImage(QString(":/icons/bmp_%1.xpm").arg(name)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size(), QSize(32, 32));
        QSet<QRgb> colours;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                colours.insert(img.pixel(x, y));
        QVERIFY2(colours.size() <= 16, name);
        // The top left corner stands for the background, which has to match the button face or the
        // picture would show as a square.
        QCOMPARE(img.pixel(0, 0), 0xFFC0C0C0u);
    }
}

void MainWindowTest::highlightedMenuItemsShowTheirHint()
{
    // hover() sends the action's highlight signal without a menu being opened, so the hint can be
    // checked straight away.
    main()->action(app::kCmdImport)->hover();
    QCOMPARE(main()->hintId(), app::kCmdImport);
    QCOMPARE(main()->hintText(), QString("Import data in GEDCOM format."));
    main()->action(app::kCmdShowRelationship)->hover();  // Show Relationship: the menu clears the bar
    QCOMPARE(main()->hintId(), 0);
    QCOMPARE(main()->hintText(), QString());
    main()->action(app::kCmdReindex)->hover();
    QCOMPARE(main()->hintText(), QString("Re-Index the Kinfold databases."));
    // Closing the menu clears the bar.
    QMenu* file = main()->popup(0);
    // The Re-Index hint is still showing at this point, so an id of 0 after hide() means that
    // closing the menu removed it.
    file->popup(main()->mapToGlobal(QPoint(10, 10)));
    file->hide();
    QCOMPARE(main()->hintId(), 0);
}

void MainWindowTest::hoveredButtonsShowTheirHint()
{
    shell::ToolButton* import = main()->button(app::kCmdImport);
    shell::ToolButton* exportAll = main()->button(app::kCmdExportAll);
    // The hint follows from events that may arrive late, so these checks use QTRY_COMPARE, which
    // repeats until the value fits or time runs out.
    QTest::mouseMove(import, QPoint(10, 10));
    QTRY_COMPARE(main()->hintId(), app::kCmdImport);
    QTest::mouseMove(exportAll, QPoint(12, 12));
    QTRY_COMPARE(main()->hintId(), app::kCmdExportAll);
    QCOMPARE(main()->hintText(), QString("Export all data records in GEDCOM format."));
    // A disabled button shows its hint like an enabled one.
    QVERIFY(!main()->button(app::kCmdExportData)->isEnabled());
    // Qt normally keeps mouse events from a disabled widget, so a hint that depended on the button
    // handling them itself would be missing here.
    QTest::mouseMove(main()->button(app::kCmdExportData), QPoint(10, 10));
    QTRY_COMPARE(main()->hintId(), app::kCmdExportData);
    // Off the toolbar the hint goes; another text in the bar stays.
    QTest::mouseMove(main()->client(), QPoint(300, 200));
    QTRY_COMPARE(main()->hintId(), 0);
    QTest::mouseMove(import, QPoint(10, 10));
    QTRY_COMPARE(main()->hintId(), app::kCmdImport);
    // Replaces the button's hint while the mouse is still over the button. Leaving the toolbar may
    // clear a button's hint, but not a result such as this one.
    main()->showHintText("Data import complete.");
    QTest::mouseMove(main()->client(), QPoint(300, 210));
    // Nothing is supposed to change, so a repeated check would pass at once. The wait gives a
    // wrong clear time to happen.
    QTest::qWait(20);
    QCOMPARE(main()->hintText(), QString("Data import complete."));
}

void MainWindowTest::grayedMenuItemsShowTheirHint()
{
    // Hide (grayed until the view is shown) and Print (grayed while the
    // program cannot print), highlighted as the user would.
    struct Case {
        int popup;
        int id;
    };
    for (Case c : {Case{0, app::kCmdHide}, Case{0, app::kCmdPrint}}) {
        QAction* item = main()->action(c.id);
        QVERIFY(!item->isEnabled());
        QMenu* menu = main()->popup(c.popup);
        menu->popup(main()->mapToGlobal(QPoint(10, 10)));
        // Highlights the item as moving to it would, which hover() on the action alone would not
        // do for the Enter key sent below.
        menu->setActiveAction(item);
        QCOMPARE(main()->hintId(), c.id);
        // The hint's text is stored under the same number as the command, so one id serves for
        // both.
        QCOMPARE(main()->hintText(), shell::stringText(c.id));
        // Still not chosen by Enter.
        QSignalSpy issued(main(), &shell::MainWindow::commandIssued);
        // Enter acts on the highlighted item. As that one is grayed, the spy must not see a
        // command.
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(issued.count(), 0);
        menu->hide();
    }
}

void MainWindowTest::relationsStayGrayedAfterADialog()
{
    QAction* relations = main()->popup(app::kRelationsPopup)->menuAction();
    QVERIFY(!relations->isEnabled());
    // A message box disables and enables the main window and its menus.
    ModalScript script;
    script.then([](QWidget* w) { press(w, "OK"); });
    // Blocks until the script presses OK. While the box is up the main window is disabled, and
    // closing it enables the window again.
    shell::MessageBoxId(main(), 346, 310, shell::MbOk);
    QVERIFY(script.done());
    QVERIFY(main()->isEnabled());
    QVERIFY(!relations->isEnabled());
    // Enabling a Qt parent also enables its children, except those disabled on their own. The
    // popup has to be one of these, or every dialog would bring Relations back.
    QVERIFY(!main()->popup(app::kRelationsPopup)->isEnabled());
    // An explicit call does enable the menu, so the checks above are not met merely because it can
    // never change.
    main()->setRelationsEnabled(true);
    QVERIFY(relations->isEnabled());
    main()->setRelationsEnabled(false);
    // The same sequence without a message box, after the setting has been on and off once.
    main()->setEnabled(false);
    main()->setEnabled(true);
    QVERIFY(!relations->isEnabled());
}

void MainWindowTest::ctrlCIsConsumedAndCtrlInsCopies()
{
    // A modeless window of the main window with an edit field, as the Work
    // Sheet will be.
    QDialog sheet(main());
    auto* edit = new QLineEdit("Alpha", &sheet);
    (new QVBoxLayout(&sheet))->addWidget(edit);
    // Registers the dialog as the Work Sheet, which is where the shell looks for the field that
    // the edit commands act on.
    m_shell->ModelessDialogs[shell::kWorkSheet] = &sheet;
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    activate(&sheet);
    edit->setFocus();
    edit->selectAll();
    // A known value, so that an unwanted copy shows up as "Alpha" in its place.
    QApplication::clipboard()->setText("before");
    QSignalSpy commands(main(), &shell::MainWindow::commandIssued);

    // A QLineEdit would normally copy on this key itself. The unchanged clipboard shows that the
    // key was taken before it reached the field, and the spy shows that it became a command.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toInt(), app::kCmdCopyAccel);

    QTest::keyClick(edit, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("Alpha"));
    // Still 1: Ctrl+Ins did the copying without a command being sent.
    QCOMPARE(commands.count(), 1);
    // Plain letters type as usual.
    edit->setText("");
    // The letter of the consumed key has to reach the field when Ctrl is not held.
    QTest::keyClicks(edit, "cw");
    QCOMPARE(edit->text(), QString("cw"));
}

void MainWindowTest::acceleratorsOfGrayedItemsSendNothing()
{
    QSignalSpy commands(main(), &shell::MainWindow::commandIssued);
    QTest::keyClick(main(), Qt::Key_H, Qt::ControlModifier);  // Hide, grayed
    QTest::keyClick(main(), Qt::Key_E, Qt::ControlModifier);  // Export Data, grayed
    QCOMPARE(commands.count(), 0);
    // The positive case: it shows that keys do arrive at this window, so the 0 above comes from
    // the grayed items. The command ends at once, as init() makes the file dialog return nothing.
    QTest::keyClick(main(), Qt::Key_I, Qt::ControlModifier);  // Import Data
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toInt(), app::kCmdImport);
}

void MainWindowTest::editMenuFollowsTheLastFocusedEditField()
{
    QDialog sheet(main());
    auto* edit = new QLineEdit(&sheet);
    (new QVBoxLayout(&sheet))->addWidget(edit);
    m_shell->ModelessDialogs[shell::kWorkSheet] = &sheet;
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    activate(&sheet);
    edit->setFocus();
    // Typed key by key because setText() clears the undo history, and Undo is expected to be
    // enabled below.
    QTest::keyClicks(edit, "Hello world");
    // Selects the five characters of "Hello", which the Clear command later removes, leaving "
    // world".
    edit->setSelection(0, 5);
    QApplication::clipboard()->clear();

    // The user goes to the main window's Edit menu.
    activate(main());
    // The focus has moved to another window by now, so the main window has to remember the field
    // for its Edit menu to have a target.
    QCOMPARE(main()->lastFocus(), edit);
    // The items are worked out at this call. No menu is opened here, so the test has to repeat it
    // after each change of clipboard, selection or Work Sheet.
    main()->updateEditMenu();
    auto enabled = [&](int id) { return main()->action(id)->isEnabled(); };
    QVERIFY(enabled(app::kCmdUndo));       // Undo: typing can be undone
    QVERIFY(enabled(app::kCmdCut));        // Cut
    QVERIFY(enabled(app::kCmdCopy));       // Copy
    QVERIFY(!enabled(app::kCmdPaste));     // Paste: no text on the clipboard
    QVERIFY(enabled(app::kCmdClear));      // Clear
    QVERIFY(enabled(app::kCmdSelectAll));  // Select All
    QApplication::clipboard()->setText("x");
    main()->updateEditMenu();
    QVERIFY(enabled(app::kCmdPaste));

    main()->command(app::kCmdClear);  // Clear removes the selection from the field
    QCOMPARE(edit->text(), QString(" world"));
    QCOMPARE(sheet.focusWidget(), edit);  // the field gets the focus back

    // Without a selection, Cut, Copy and Clear are grayed.
    activate(main());
    edit->deselect();
    main()->updateEditMenu();
    QVERIFY(!enabled(app::kCmdCut) && !enabled(app::kCmdCopy) && !enabled(app::kCmdClear));
    // Needs text in the field but no selection, and " world" is still there.
    QVERIFY(enabled(app::kCmdSelectAll));

    // Without a Work Sheet the focus window is the target: a toolbar-less
    // main window offers none of the edit commands.
    m_shell->ModelessDialogs[shell::kWorkSheet] = nullptr;
    main()->updateEditMenu();
    // Relies on the ids of the edit commands being consecutive from Undo to Select All. The
    // message gives the id that failed, since the loop itself would not show it.
    for (int id = app::kCmdUndo; id <= app::kCmdSelectAll; ++id)
        QVERIFY2(!enabled(id), qPrintable(QString::number(id)));
}

void MainWindowTest::buttonsSendTheirMenuCommand()
{
    // The spy sees ids whatever their source, so a button that sends the same id as its menu item
    // needs no handling of its own.
    QSignalSpy commands(main(), &shell::MainWindow::commandIssued);
    QTest::mouseClick(main()->button(app::kCmdExit), Qt::LeftButton);
    QTest::mouseClick(main()->button(app::kCmdExportData), Qt::LeftButton);  // disabled: nothing
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toInt(), app::kCmdExit);
}

void MainWindowTest::centreWindowPlacesDialogsOnTheScreen()
{
    QDialog small(main());
    small.setFixedSize(200, 100);
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    // Called after the window is exposed, because the size of its frame is not known before.
    shell::CentreWindow(&small);
    const QRect avail = small.screen()->availableGeometry();
    const QSize frame = small.frameGeometry().size();
    const app::Point expect =
        app::centreWindowPosition(shell::screenMetrics(&small), frame.width(), frame.height());
    // The expected point is relative to the usable screen area, while pos() counts from the
    // desktop's origin. Subtracting the area's corner keeps the check right when a panel takes up
    // the top or left edge.
    QCOMPARE(small.pos() - avail.topLeft(), QPoint(expect.x, expect.y));

    QDialog huge(main());
    huge.setFixedSize(avail.width() + 300, avail.height() + 300);
    huge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&huge));
    // A window 300 larger than the area would start about 150 above and to the left of it if
    // simply centred. It is held at the corner instead, so that its title bar can be reached.
    shell::CentreWindow(&huge);
    QCOMPARE(huge.pos(), avail.topLeft());
}

void MainWindowTest::aboutAndHelp()
{
    ModalScript script;
    QString version;
    script.then([&](QWidget* w) {
        auto* label = w->findChild<QLabel*>("version");
        // Tested with an if and not QVERIFY, which would return before accept() and leave the
        // modal dialog open. A missing label leaves version empty, and the comparison below fails.
        if (label)
            version = label->text();
        static_cast<QDialog*>(w)->accept();
    });
    main()->command(app::kCmdAbout);
    QCOMPARE(script.seen, QStringList{"About Kinfold|AboutBox"});
    QCOMPARE(version, QString("Version 4.2.0"));

    main()->command(app::kCmdHelpIndex);
    auto* help = qobject_cast<QTextBrowser*>(main()->helpWindow());
    // Stops the test if the window is missing or of another type, as the lines below use the
    // pointer.
    QVERIFY(help);
    QCOMPARE(help->source(), QUrl("qrc:/help/index.html"));
    QVERIFY(help->toPlainText().contains("Importing and exporting GEDCOM files"));
    main()->command(app::kCmdHelpIndex);  // asked again: the same window comes forward
    QCOMPARE(main()->helpWindow(), help);
    // Whole on the screen, with room for its title bar.
    QVERIFY(QTest::qWaitForWindowExposed(help));
    const QRect avail = help->screen()->availableGeometry();
    QVERIFY(avail.contains(help->frameGeometry()));
    // bottom() is the last row inside a QRect, so adding 1 gives the first row below the window.
    // geometry() leaves out the frame, which the check above covers.
    QVERIFY(help->geometry().bottom() + 1 < avail.bottom());
    // Escape closes it; F1 opens it again.
    QTest::keyClick(help, Qt::Key_Escape);
    // Closing may finish only after further events; helpWindow() turns null once the window is
    // gone.
    QTRY_VERIFY(!main()->helpWindow());
    // F1 is sent to the main window, which has to be active again after the help window had the
    // focus.
    activate(main());
    QTest::keyClick(main(), Qt::Key_F1);
    QTRY_VERIFY(main()->helpWindow());
    main()->helpWindow()->close();
    QTRY_VERIFY(!main()->helpWindow());
}

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
