// The main window: menu, accelerators, toolbar, hint bar, banner, commands.
#include "shell/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/commands.h"
#include "app/editmenu.h"
#include "editing/familyview.h"
#include "editing/linkdialogs.h"
#include "editing/ui/individuallist.h"
#include "editing/ui/marriagedialogs.h"
#include "editing/ui/picklistwindow.h"
#include "editing/ui/worksheetwindow.h"
#include "printing/setuprules.h"
#include "shell/abortdialog.h"
#include "shell/browsewindow.h"
#include "shell/familyview.h"
#include "shell/importsummarydialog.h"
#include "shell/printcommands.h"
#include "shell/shell.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

namespace {

// The length goes along explicitly, so the view need not end in a zero byte; the bytes are read as
// UTF-8.
QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Classic button colours: the face the toolbar paints, its highlight and
// its shadow.  The pictures use the face colour as their background.
constexpr QRgb kFace = 0xFFC0C0C0;
constexpr QRgb kHighlight = 0xFFFFFFFF;
constexpr QRgb kShadow = 0xFF808080;

// The key is the name as given, while the resource path uses its lower-case form. A picture that
// fails to load is cached as a null image and not tried again, so callers test isNull().
QImage toolbarImage(const QString& name)
{
    static QHash<QString, QImage> cache;  // loaded on first drawing, kept for the run
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, QImage(":/icons/" + name.toLower() + ".xpm"));
    return *it;
}

// The menus highlight a grayed item as they do an enabled one, so that it
// shows its hint too; it still cannot be chosen.
class MenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        // This hint is answered for the menus that carry this style; the other hints go on to the
        // base style.
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// True for a window owned by the main window (a modeless window).
bool ownedBy(const QWidget* w, const QWidget* main)
{
    // Only one step of ownership is followed. A line edit inside the pick list has the list as its
    // window and the list's parent is the main window, so the answer is true. A widget of the main
    // window itself gives false, and so does a dialog whose parent is a modeless window.
    if (!w)
        return false;
    const QWidget* top = w->window();
    return top != main && top->parentWidget() && top->parentWidget()->window() == main;
}

// The accelerators "KINAccel": tried before any window sees a key, while no
// modal dialog runs and the main window accepts input.
class AcceleratorFilter : public QObject {
public:
    explicit AcceleratorFilter(MainWindow* main) : QObject(main), m_main(main) {}

protected:
    // Installed on the application, so it sees the events of all objects before they do. Returning
    // false lets the key go on to its widget; returning true swallows it there.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Key events also pass through objects that are not widgets, such as the native window
        // object. Skipping those makes the cast below valid and keeps one key press from sending
        // its command twice.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Control must be the sole modifier apart from the keypad flag, so Ctrl+Shift+C is left to
        // the focused widget.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        // runFramed() and printerSetup() disable the main window while they work, which also turns
        // the accelerators off for that time.
        if (QApplication::activeModalWidget() || !m_main->isEnabled())
            return false;
        auto* target = static_cast<QWidget*>(watched);
        // Windows without the main window as parent, such as the help window, keep their Control
        // keys for themselves.
        if (target->window() != m_main && !ownedBy(target, m_main))
            return false;
        for (const auto& a : app::accelerators()) {
            // The table holds capital letters and Qt's letter keys are consecutive: 'C' gives
            // Key_A + 2, which is Key_C.
            if (key->key() != Qt::Key_A + (a.key - 'A'))
                continue;
            // A command may have an accelerator but no menu item. The lookup then gives null and
            // the command is sent all the same.
            QAction* item = m_main->action(a.command);
            // A grayed item's key is still taken, but sends nothing.
            if (!item || item->isEnabled())
                m_main->command(a.command);
            return true;
        }
        return false;
    }

private:
    MainWindow* m_main;
};

}  // namespace

// ---------------------------------------------------------------- ToolButton

ToolButton::ToolButton(int id, const QString& text, const QString& bitmap, QWidget* parent)
    : QAbstractButton(parent), m_id(id), m_bitmap(bitmap)
{
    setObjectName(QStringLiteral("button%1").arg(id));
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    setFixedSize(app::kToolButtonSize, app::kToolButtonSize);
    setMouseTracking(true);
    // While disabled, the button lets mouse moves fall through to the client area, whose
    // pointerAt() finds it by position. That is how a grayed button still shows its hint.
    setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    // A click must not take the focus, or the Edit commands would lose the control they are to act
    // on.
    setFocusPolicy(Qt::NoFocus);
}

QSize ToolButton::sizeHint() const
{
    return {app::kToolButtonSize, app::kToolButtonSize};
}

// The grayed look is worked out at each call from the cached picture. If makeDisabledBitmap()
// gives no result, the normal picture is used, and a null picture comes back as it is.
QImage ToolButton::faceImage() const
{
    QImage image = toolbarImage(m_bitmap);
    if (image.isNull() || isEnabled())
        return image;
    auto embossed = app::makeDisabledBitmap(toPixelImage(image), {kFace, kHighlight, kShadow});
    return embossed ? toQImage(*embossed) : image;
}

void ToolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The border, then the face: grey with a white edge along the left and
    // top, and the light-grey inner area with the picture.
    QRect r = rect();
    // A one-pixel pen draws the right and bottom lines just outside the rectangle's size, hence
    // the -1 to stay inside the widget.
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    // The whole inside is filled with the shadow first. The lines below cover its left and top
    // edges and the face covers the middle, so what remains of the shadow forms the right and
    // bottom edges.
    p.fillRect(r, QColor(kShadow));
    const bool down = isDown();
    p.setPen(down ? QColor(0x40, 0x40, 0x40) : QColor(kHighlight));
    p.drawLine(r.bottomLeft(), r.topLeft());
    p.drawLine(r.topLeft(), r.topRight());
    r.adjust(2, 2, -2, -2);
    p.fillRect(r, QColor(kFace));
    QImage image = faceImage();
    // The picture moves one pixel right and down while the button is pressed, from offset 1 to
    // offset 2.
    if (!image.isNull())
        p.drawImage(r.topLeft() + QPoint(down ? 2 : 1, down ? 2 : 1), image);
}

void ToolButton::changeEvent(QEvent* e)
{
    // isEnabled() also turns false when the main window is disabled, so the attribute is brought
    // up to date here and not in setButtonEnabled().
    if (e->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QAbstractButton::changeEvent(e);
}

// Enabled buttons get the moves themselves; disabled ones are served by ClientArea::pointerAt().
// Both share the main window's lastHoverButton, so a hint is set once on entering a button and not
// at each move.
void ToolButton::mouseMoveEvent(QMouseEvent* e)
{
    auto* main = qobject_cast<MainWindow*>(window());
    if (main && main->lastHoverButton() != this) {
        main->ShowHint(m_id);
        main->setLastHoverButton(this);
    }
    QAbstractButton::mouseMoveEvent(e);
}

// ---------------------------------------------------------------- ClientArea

ClientArea::ClientArea(MainWindow* main) : QWidget(main), m_main(main)
{
    setObjectName("ClientArea");
    setAutoFillBackground(true);
    setMinimumSize(580 + 20, 300);
    // Without tracking, moves would arrive only while a mouse button is held, and the hints of
    // grayed buttons would not appear.
    setMouseTracking(true);
}

void ClientArea::mouseMoveEvent(QMouseEvent* e)
{
    pointerAt(e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

void ClientArea::leaveEvent(QEvent* e)
{
    // The buttons stand at y 0, so a point with y -1 lies on none of them and pointerAt() treats
    // it as having left the toolbar.
    pointerAt(QPoint(-1, -1));
    QWidget::leaveEvent(e);
}

// Works out which toolbar button lies under the point, in this widget's coordinates, and acts only
// when that differs from the last one. The buttons are children of this widget, so their geometry
// can be compared with the point directly.
void ClientArea::pointerAt(const QPoint& pos)
{
    ToolButton* button = nullptr;
    for (const auto& b : app::toolbar())
        if (ToolButton* w = m_main->button(b.id); w && w->isVisible() && w->geometry().contains(pos))
            button = w;
    if (button && m_main->lastHoverButton() != button) {
        m_main->ShowHint(button->id());
        m_main->setLastHoverButton(button);
    } else if (!button && m_main->lastHoverButton()) {
        // Off the toolbar: its hint goes, whatever else the bar says stays.
        if (m_main->hintId() == m_main->lastHoverButton()->id())
            m_main->ShowHint(0);
        m_main->setLastHoverButton(nullptr);
    }
}

// The strip is one text line high at the bottom edge. With a height of 500, leading 0 and font
// height 16 it starts at y 484. paintHintBar() computes the same y, so the two must change
// together or a new hint would be repainted incompletely.
QRect ClientArea::hintRect() const
{
    QFontMetrics fm(font());
    int y = height() - fm.leading() - fm.height();
    return {0, y, width(), height() - y};
}

void ClientArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintHintBar(p);
    // The banner fills the space as long as the family view is hidden; the hint bar is painted in
    // both cases.
    if (m_main->familyViewShown())
        m_main->familyViewWindows()->PaintFamilyView(p);
    else
        paintBanner(p);
}

void ClientArea::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The view's windows follow the size, shown or hidden.
    if (FamilyViewWindows* view = m_main->familyViewWindows())
        view->LayoutFamilyView();
}

void ClientArea::paintHintBar(QPainter& p)
{
    QFontMetrics fm(font());
    int y = height() - fm.leading() - fm.height();
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, y, width(), y);
    p.setPen(palette().color(QPalette::WindowText));
    // At most 79 characters are painted; the stored hint text stays whole.
    QString text = m_main->hintText().left(79);
    if (!text.isEmpty())
        p.drawText(2 * fm.averageCharWidth(), y + 1 + fm.ascent(), text);
}

// Draws the program name, large and near the middle, with the byline below it. All sizes derive
// from the widget's own font, so the banner scales with it, and the name's position follows the
// window size.
void ClientArea::paintBanner(QPainter& p)
{
    const int w = width();
    const int h = height();
    QFontMetrics system(font());
    const int m0 = system.leading() + system.height();

    QFont a;
    a.setFamilies({"Times New Roman", "Times", "Liberation Serif", "DejaVu Serif"});
    a.setStyleHint(QFont::Serif, QFont::PreferQuality);
    a.setPixelSize(3 * system.height());
    a.setWeight(QFont::Bold);
    a.setItalic(true);
    a.setUnderline(true);
    QFontMetrics fa(a);
    const QString name = qs(app::kProgramName);
    // The width is estimated as the number of characters times the average width, then the start
    // moves left by one system line. With w 760, 10 characters of average width 20 and m0 16, x is
    // 380 - 100 - 16 = 264.
    int x = w / 2 - (static_cast<int>(name.size()) * fa.averageCharWidth()) / 2 - m0;
    int y = h / 2 - (fa.leading() + fa.height()) / 2;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(a);
    p.drawText(x, y + fa.ascent(), name);

    QFont b;
    b.setFamilies(a.families());
    b.setStyleHint(QFont::Serif, QFont::PreferQuality);
    // The byline is a fifth of the name's height, 11 pixels for a height of 55. The lower bound of
    // 1 is there because Qt does not accept a pixel size of 0.
    b.setPixelSize(std::max(1, fa.height() / 5));
    QFontMetrics fb(b);
    y += fa.leading() + fa.height();
    p.setFont(b);
    // The byline starts 20 average characters to the right of the name's start, with one empty
    // line of its own size between them.
    p.drawText(x + 20 * fb.averageCharWidth(), y + fb.leading() + fb.height() + fb.ascent(),
               qs(app::kByline));
    p.setFont(font());
}

// ---------------------------------------------------------------- MainWindow

MainWindow::MainWindow(Shell& shell) : m_shell(shell)
{
    setObjectName("KinfoldMain");
    setWindowTitle(qs(app::kProgramTitle));
    setWindowIcon(QIcon(":/icons/kinfold.xpm"));
    // The order of the steps below matters: the client area must exist before the toolbar and the
    // view, which are built as its children, and the view before its windows are handed to the
    // shell.
    buildMenu();
    m_client = new ClientArea(this);
    setCentralWidget(m_client);
    buildToolbar();
    m_view = new FamilyViewWindows(*this, m_client);
    // The shell keeps a pointer to each box window under its box id; the windows themselves are
    // created by the view.
    for (int id = 0; id < editing::kFamilyBoxCount; ++id)
        m_shell.familyBoxes[size_t(id)] = m_view->window(id);
    m_view->LayoutFamilyView();
    // The link rules ask their questions with this window as the owner,
    // after the view shows what the question is about.
    m_questions = std::make_unique<editing::ui::DialogLinkQuestions>(this);
    m_print = std::make_unique<PrintCommands>(shell, *this);
    m_questions->beforeAsking = [this] { m_view->refresh(); };
    // The link rules keep a plain pointer to the questions object owned by this window, so the
    // destructor has to take it back.
    editing::setLinkDialogs(m_questions.get());
    m_accelFilter = new AcceleratorFilter(this);
    qApp->installEventFilter(m_accelFilter);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);
    move(2, 2);
    resize(760, 520);
}

MainWindow::~MainWindow()
{
    // Owned windows still open (the pick list) change the focus as they go,
    // after this window's own part is gone: nothing of it may hear of that.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    // Taken back before m_questions is destroyed with the other members, so the link rules are not
    // left with a dangling pointer.
    editing::setLinkDialogs(nullptr);
    qApp->removeEventFilter(m_accelFilter);
    // The help window has no parent and so does not go with this window. It deletes itself when
    // closed, in which case m_help is already null.
    if (m_help)
        delete m_help.data();
}

// Builds the menu bar from the tables in app and records each action under its command id and each
// popup under its position. The enabling methods and the accelerators find them there later.
void MainWindow::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("KinfoldMenu");
    int position = 0;
    // A std::function and not a plain lambda, because it calls itself for submenus.
    std::function<void(QMenu*, std::span<const app::MenuItem>)> fill;
    fill = [&](QMenu* menu, std::span<const app::MenuItem> items) {
        for (const auto& item : items) {
            // An entry with neither id nor text stands for a separator.
            if (item.id == 0 && item.text.empty()) {
                menu->addSeparator();
                continue;
            }
            if (!item.sub.empty()) {
                QMenu* sub = menu->addMenu(qs(item.text));
                sub->setObjectName("submenuDatabase");
                // A style set on a menu does not reach its submenus, so it is passed on by hand;
                // otherwise grayed items in the submenu would not highlight and show their hints.
                sub->setStyle(menu->style());
                // A submenu's title has no hint of its own. Hovering over it clears the hint of
                // the item passed before.
                connect(sub->menuAction(), &QAction::hovered, this, [this] { ShowHint(0); });
                fill(sub, item.sub);
                continue;
            }
            QAction* act = menu->addAction(qs(item.text));
            const int id = item.id;
            act->setObjectName(QStringLiteral("action%1").arg(id));
            act->setData(id);
            // commandUnavailable() overrides the table, here and in setMenuItemEnabled(), so an
            // unavailable command stays grayed throughout.
            act->setEnabled(!item.grayed && !app::commandUnavailable(id));
            connect(act, &QAction::triggered, this, [this, id] { command(id); });
            connect(act, &QAction::hovered, this, [this, id] { ShowHint(app::menuHintFor(id)); });
            m_actions.insert(id, act);
        }
    };
    // One style object serves all popups. setStyle() does not take ownership, so the main window
    // is made its parent to have it deleted in the end.
    auto* menuStyle = new MenuStyle;
    menuStyle->setParent(this);
    for (const auto& popup : app::menuBar()) {
        QMenu* menu = bar->addMenu(qs(popup.title));
        menu->setObjectName(QStringLiteral("popup%1").arg(position));
        menu->setStyle(menuStyle);
        // The popup itself is disabled, not only its title: a popup that
        // is merely a child of the main window would be enabled again with
        // it after any modal dialog.
        menu->setEnabled(!popup.grayed);
        fill(menu, popup.items);
        // Closing a popup without choosing would otherwise leave the last hovered item's hint in
        // the bar.
        connect(menu, &QMenu::aboutToHide, this, [this] { ShowHint(0); });
        // The position in the table is the index by which kEditPopup and kRelationsPopup are
        // looked up, so reordering the table means changing those constants. at() checks the index
        // should the table outgrow m_popups.
        m_popups.at(static_cast<size_t>(position)) = menu;
        ++position;
    }
    // The Edit items are worked out when the popup opens and not kept current in between.
    connect(m_popups[app::kEditPopup], &QMenu::aboutToShow, this, &MainWindow::updateEditMenu);
    // F1 opens the help from any window of the program.
    if (QAction* help = m_actions.value(app::kCmdHelpIndex)) {
        help->setShortcut(QKeySequence(Qt::Key_F1));
        help->setShortcutContext(Qt::ApplicationShortcut);
    }
}

void MainWindow::buildToolbar()
{
    // The buttons are placed by the table's x positions, not by a layout, and share the client
    // area with the banner and the family view.
    for (const auto& b : app::toolbar()) {
        auto* button = new ToolButton(b.id, qs(b.text), qs(b.bitmap), m_client);
        button->move(b.x, 0);
        button->setEnabled(b.enabledAtStart && !app::commandUnavailable(b.id));
        const int id = b.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { command(id); });
        m_buttons.insert(id, button);
    }
}

void MainWindow::setMenuItemEnabled(int id, bool enabled)
{
    // An id without a menu item is ignored, which lets callers treat menu and toolbar alike even
    // when a command appears in just one of them.
    if (QAction* a = m_actions.value(id))
        a->setEnabled(enabled && !app::commandUnavailable(id));
}

void MainWindow::setButtonEnabled(int id, bool enabled)
{
    if (ToolButton* b = m_buttons.value(id))
        b->setEnabled(enabled && !app::commandUnavailable(id));
}

void MainWindow::setRelationsEnabled(bool enabled)
{
    // Popup and title are switched together: the title shows the state in the menu bar, and the
    // popup holds it by itself when the main window is disabled and enabled again.
    m_popups[app::kRelationsPopup]->setEnabled(enabled);
    m_popups[app::kRelationsPopup]->menuAction()->setEnabled(enabled);
}

// Id 0 clears the bar. An id already showing is skipped, which avoids repainting on repeated hover
// signals, and otherwise only the strip of the hint bar is repainted.
void MainWindow::ShowHint(int id)
{
    if (m_hintId == id)
        return;
    m_hintId = id;
    m_hintText = id ? stringText(id) : QString();
    m_client->update(m_client->hintRect());
}

void MainWindow::showHintText(const QString& text)
{
    // The id -1 marks a free text. It equals no command hint and not 0 either, so the next
    // ShowHint(), a clearing one included, replaces the text.
    m_hintId = -1;
    m_hintText = text;
    m_client->update(m_client->hintRect());
}

QString MainWindow::hintText() const
{
    return m_hintText;
}

// The one entry point for menu items, toolbar buttons and accelerators. The signal goes out before
// the work, also for ids nothing handles, and the nested calls below emit their own: New announces
// itself and then Hide.
void MainWindow::command(int id)
{
    emit commandIssued(id);
    switch (id) {
    case app::kCmdNew:
        // Hide does nothing if there is no pick list, so it can be sent without asking first.
        command(app::kCmdHide);
        // The Work Sheet is opened at once, while request 101 waits in the event queue. By the
        // time it is delivered the sheet exists to receive it.
        sendRequest(400);
        postRequest(101);
        break;
    case app::kCmdOpen:
        command(app::kCmdHide);
        sendRequest(105);
        postRequest(402);
        break;
    case app::kCmdAbout:
        showAbout();
        break;
    case app::kCmdPrint:
        // The reports of the Work Sheet's individual while the sheet is
        // open; else the charts of the family view: Chart Setup posts the
        // chart chosen.
        if (editing::ui::WorkSheetWindow* sheet = workSheet()) {
            runFramed([sheet] { sheet->request(editing::kSheetRequestPrint, 0); });
        } else if (familyViewShown()) {
            // A result of 0 from the setup posts nothing. Any other is a request code, which
            // sendRequest() handles after this command has returned.
            if (int request = m_print->chartSetup())
                postRequest(request);
        }
        break;
    case app::kCmdPrinterSetup:
        printerSetup();
        break;
    case app::kCmdExit:
        // Queued, so that the menu or key handler now running can finish before the event loop
        // ends.
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        break;
    case app::kCmdUndo:
    case app::kCmdCut:
    case app::kCmdCopy:
    case app::kCmdPaste:
    case app::kCmdClear:
    case app::kCmdSelectAll:
        editCommand(id);
        break;
    case app::kCmdHelpIndex:
        helpIndex();
        break;
    case app::kCmdReindex:
        reindexData();
        break;
    case app::kCmdImport:
        importData();
        break;
    case app::kCmdExportAll:
        exportAll();
        break;
    case app::kCmdExportData:
        exportData();
        break;
    case app::kCmdShowRelationship:
        showRelationship();
        break;
    case app::kCmdShow:
        showView();
        break;
    case app::kCmdHide:
        hideView();
        break;
    case app::kCmdPlaceIndividual:
        // The five placing commands differ only in the target box; the individual is the line
        // selected in the pick list.
        placeIndividual(editing::DropTarget::box(editing::kIndividualBox));
        break;
    case app::kCmdPlaceSpouse:
        placeIndividual(editing::DropTarget::box(editing::kSpouseList));
        break;
    case app::kCmdPlaceChildren:
        placeIndividual(editing::DropTarget::box(editing::kChildrenList));
        break;
    case app::kCmdPlaceFather:
        placeIndividual(editing::DropTarget::box(editing::kFatherBox));
        break;
    case app::kCmdPlaceMother:
        placeIndividual(editing::DropTarget::box(editing::kMotherBox));
        break;
    case app::kCmdShowList:
        showPickList(true);
        break;
    case app::kCmdHideList:
        showPickList(false);
        break;
    case app::kCmdDatabaseNew:
        command(app::kCmdHide);
        sendRequest(105);
        m_shell.NewFamily(this);
        break;
    case app::kCmdDatabaseOpen:
        command(app::kCmdHide);
        sendRequest(105);
        m_shell.OpenFamily(this);
        break;
    default:
        // Ctrl+C (105) and the commands whose owners are not part of the
        // program yet: nothing happens.
        break;
    }
}

// Runs a numbered request at once and returns 1 if the code is known, else 0. Only codes 101 to
// 105 make use of param.
int MainWindow::sendRequest(int code, qintptr param)
{
    // The result is 1 with or without a sheet: sendRequest(103) while none is open does nothing
    // and still returns 1, so the result does not tell whether a sheet got the request.
    if (code >= 101 && code <= 105) {
        // Forwarded to the Individual Work Sheet when it exists.
        if (editing::ui::WorkSheetWindow* sheet = workSheet())
            sheet->request(code, param);
        return 1;
    }
    switch (code) {
    case 400:
        openWorkSheet();
        return 1;
    case 402:
        runIndividualList();
        return 1;
    case 403:
        openPickList();
        return 1;
    case 406:
        openBrowse();
        return 1;
    case printing::kRequestPedigree:
    case printing::kRequestFamilyChart:
        runFramed([this, code] { m_print->printChart(code); });
        return 1;
    default:
        return 0;
    }
}

bool MainWindow::familyViewShown() const
{
    // m_view is tested because the client area may ask while the constructor is still at work.
    return m_view && m_view->shown();
}

editing::ui::PickListWindow* MainWindow::pickList() const
{
    // The cast gives null for an empty slot as well as for a window of another class, so callers
    // test the result each time.
    return qobject_cast<editing::ui::PickListWindow*>(m_shell.ModelessDialogs[kPickList].data());
}

editing::ui::WorkSheetWindow* MainWindow::workSheet() const
{
    return qobject_cast<editing::ui::WorkSheetWindow*>(m_shell.ModelessDialogs[kWorkSheet].data());
}

BrowseWindow* MainWindow::browseWindow() const
{
    return qobject_cast<BrowseWindow*>(m_shell.ModelessDialogs[kBrowseList].data());
}

// At most one Work Sheet is open: a second request brings the existing one to the front. The
// callbacks set here are how the sheet reaches the main window.
void MainWindow::openWorkSheet()
{
    if (editing::ui::WorkSheetWindow* existing = workSheet()) {
        existing->raise();
        existing->activateWindow();
        return;
    }
    // SetBusy(false) comes first and SetBusy(true) last around the work, here and in the other
    // openers; a return added in between would leave the pair open.
    SetBusy(false);
    auto* sheet = new editing::ui::WorkSheetWindow(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onBrowse = [this] { postRequest(406); };
    sheet->onCloseBrowse = [this] {
        if (BrowseWindow* browse = browseWindow())
            browse->privateRequest(105);
    };
    sheet->onOpenList = [this] {
        // Open sends request 105 to this very sheet. Queueing lets the sheet's own callback return
        // before that happens.
        QMetaObject::invokeMethod(
            this, [this] { command(app::kCmdOpen); }, Qt::QueuedConnection);
    };
    sheet->onRestricted = [this](bool restricted) { restrictForWorkSheet(restricted); };
    sheet->onPrintEnabled = [this](bool enabled) {
        setMenuItemEnabled(app::kCmdPrint, enabled);
        setButtonEnabled(app::kCmdPrint, enabled);
    };
    sheet->onPrint = [this, sheet] {
        printing::IndividualFields fields;
        // The fields are passed by position, so they must be added in index order without gaps.
        for (int i = 0; i < genealogy::kIndividualFieldCount; ++i)
            fields.push_back(sheet->sheet().field(i));
        m_print->workSheetReports(sheet, fields, browseWindow());
    };
    // Registered before show(), so that code run by the events of showing already finds the sheet
    // through workSheet().
    m_shell.ModelessDialogs[kWorkSheet] = sheet;
    sheet->show();
    SetBusy(true);
}

void MainWindow::openBrowse()
{
    if (BrowseWindow* existing = browseWindow()) {
        existing->raise();
        existing->activateWindow();
        return;
    }
    SetBusy(false);
    auto* browse = new BrowseWindow(this);
    browse->setAttribute(Qt::WA_DeleteOnClose);
    browse->onShowIndividual = [this] {
        if (editing::ui::WorkSheetWindow* sheet = workSheet())
            sheet->request(editing::kSheetRequestShowAgain, 0);
    };
    browse->onClosed = [this] {
        // The slot is emptied before the sheet is told, so browseWindow() gives null to whatever
        // the sheet does in browseClosed().
        m_shell.ModelessDialogs[kBrowseList] = nullptr;
        if (editing::ui::WorkSheetWindow* sheet = workSheet())
            sheet->browseClosed();
    };
    m_shell.ModelessDialogs[kBrowseList] = browse;
    browse->show();
    SetBusy(true);
}

void MainWindow::runIndividualList()
{
    // The dialog lives on the stack and exec() blocks until it closes, so its callback cannot
    // outlive it. A selection opens the sheet at once and posts request 102, which arrives when
    // the sheet is there.
    editing::ui::IndividualListDialog dialog(this);
    dialog.onSelect = [this] {
        sendRequest(400);
        postRequest(102, 0);
    };
    dialog.exec();
}

void MainWindow::restrictForWorkSheet(bool restricted)
{
    // With the family view hidden meanwhile, those commands are grayed by
    // Hide and stay so.
    if (!restricted && !familyViewShown())
        return;
    // Releasing enables all four commands, Show List included; that one is corrected further down.
    for (int id : {app::kCmdShowList, app::kCmdHideList, app::kCmdExportData, app::kCmdShowRelationship}) {
        setMenuItemEnabled(id, !restricted);
        setButtonEnabled(id, !restricted);
    }
    setRelationsEnabled(!restricted);
    if (restricted)
        return;
    // Back as the family view stood with its pick list shown.
    setMenuItemEnabled(app::kCmdPrint, true);
    setButtonEnabled(app::kCmdPrint, true);
    // The pick list is shown again below, so Show List must be gray and Hide List, enabled in the
    // loop, is the one to offer.
    setMenuItemEnabled(app::kCmdShowList, false);
    setButtonEnabled(app::kCmdShowList, false);
    if (editing::ui::PickListWindow* list = pickList())
        list->show();
}

// Shows the family boxes and switches the commands over to the shown state. The pick list follows
// by posted request 403, after this command has returned.
void MainWindow::showView()
{
    sendRequest(105);
    m_view->ShowFamilyBoxes(true);
    postRequest(403);
    setMenuItemEnabled(app::kCmdShow, false);
    setButtonEnabled(app::kCmdShow, false);
    for (int id :
         {app::kCmdHide, app::kCmdHideList, app::kCmdPrint, app::kCmdExportData, app::kCmdShowRelationship}) {
        setMenuItemEnabled(id, true);
        setButtonEnabled(id, true);
    }
    setRelationsEnabled(true);
    // The centre individual is put back first and the windows are refreshed after it, so that they
    // draw the new contents.
    editing::ShowCentreAgain();
    m_view->refresh();
}

// The reverse of showView(). The pick list serves as the sign that there is a view to hide, and
// without one nothing changes.
void MainWindow::hideView()
{
    editing::ui::PickListWindow* list = pickList();
    if (!list)
        return;
    sendRequest(105);
    list->privateRequest(105);
    // Emptied here and not left to the window's deletion, so from this point on pickList() reports
    // none.
    m_shell.ModelessDialogs[kPickList] = nullptr;
    editing::ResetRecordBuffers();
    m_view->ShowFamilyBoxes(false);
    editing::ClearFamilyView();
    editing::familyView().box(editing::kIndividualBox).clear();
    // Comes after the data has been cleared, or the windows would keep the old family until the
    // view is shown again.
    m_view->refresh();
    setMenuItemEnabled(app::kCmdHide, false);
    setButtonEnabled(app::kCmdHide, false);
    setMenuItemEnabled(app::kCmdShow, true);
    setButtonEnabled(app::kCmdShow, true);
    // Unlike showView(), this list includes Show List: with the view hidden there is no pick list
    // to bring back.
    for (int id : {app::kCmdPrint, app::kCmdShowList, app::kCmdHideList, app::kCmdExportData,
                   app::kCmdShowRelationship}) {
        setMenuItemEnabled(id, false);
        setButtonEnabled(id, false);
    }
    setRelationsEnabled(false);
}

// Hides or shows the existing window without closing it, so the lines need not be read again.
// Exactly one of Show List and Hide List is asked to be enabled, and the Relations popup follows
// the list, since placing needs a selected line.
void MainWindow::showPickList(bool show)
{
    if (editing::ui::PickListWindow* list = pickList()) {
        list->setVisible(show);
        if (show)
            list->raise();
    }
    setMenuItemEnabled(app::kCmdShowList, !show);
    setButtonEnabled(app::kCmdShowList, !show);
    setMenuItemEnabled(app::kCmdHideList, show);
    setButtonEnabled(app::kCmdHideList, show);
    setRelationsEnabled(show);
}

void MainWindow::openPickList()
{
    if (editing::ui::PickListWindow* existing = pickList()) {
        existing->raise();
        return;
    }
    SetBusy(false);
    auto* list = new editing::ui::PickListWindow(this);
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->onDrop = [this](QWidget* target) { placeIndividual(m_view->dropTarget(target)); };
    list->onEdit = [this, list] {
        // Editing goes on only if a line is selected and its record could be loaded, which
        // LoadSelectedIndividual() reports with 1.
        std::optional<editing::PickedLine> line = list->selectedLine();
        if (line && editing::LoadSelectedIndividual(line->id) == 1)
            editCurrentIndividual();
    };
    // A request to close the list is answered as the Hide List command, so the window and its
    // lines are kept.
    list->onCloseRequested = [this] { command(app::kCmdHideList); };
    m_shell.ModelessDialogs[kPickList] = list;
    // The lines are read with buffers of their own; the standing ones start
    // empty before and after.
    editing::ResetRecordBuffers();
    list->fill();
    editing::ResetRecordBuffers();
    list->show();
    list->placeAtBottomLeft();
    SetBusy(true);
}

// All placing ends here, by command or by drop. Without a list or a selected line the rules
// receive an empty option, and the view is refreshed whatever they decide.
void MainWindow::placeIndividual(const editing::DropTarget& target)
{
    editing::ui::PickListWindow* list = pickList();
    std::optional<editing::PickedLine> picked = list ? list->selectedLine() : std::nullopt;
    editing::PlaceIndividual(picked, target);
    m_view->refresh();
}

void MainWindow::editCurrentIndividual()
{
    if (sendRequest(400) != 1)
        return;
    // Posted after the sheet has been opened, so it reaches the new window. The pick list is only
    // hidden; restrictForWorkSheet(false) shows it again when the family view is still up.
    postRequest(102, 204);
    if (editing::ui::PickListWindow* list = pickList())
        list->hide();
}

// Runs sendRequest() from the event loop, after the current handler has returned and in the order
// of posting. The result is lost. Since this window is the context object, requests still waiting
// are dropped when it is destroyed.
void MainWindow::postRequest(int code, qintptr param)
{
    QMetaObject::invokeMethod(
        this, [this, code, param] { sendRequest(code, param); }, Qt::QueuedConnection);
}

void MainWindow::onFocusChanged(QWidget* old, QWidget* now)
{
    // The Edit commands act on the edit control the user left for the main
    // window's menu, or else on whatever has the focus.
    if (now && now->window() == this) {
        // Going from a field of the Work Sheet to the main window, as when its menu is used, keeps
        // that field as the target. A move inside the main window takes the new widget.
        m_lastFocus = (old && ownedBy(old, this)) ? old : now;
    } else if (now) {
        m_lastFocus = now;
    } else if (old && ownedBy(old, this)) {
        // The focus went to no widget, for instance to another program. A control in a modeless
        // window is remembered; in any other case the earlier target stays.
        m_lastFocus = old;
    }
}

void MainWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        QWidget* focus = QApplication::focusWidget();
        // On activation a target in a modeless window is kept, because the user may have come just
        // to use the menu. Otherwise the widget with the focus takes its place, which can be none.
        if (!(m_lastFocus && ownedBy(m_lastFocus, this)))
            m_lastFocus = focus;
    }
    QMainWindow::changeEvent(e);
}

// Collects the state of the target and of the focused window into plain structures, lets
// app::updateEditMenu() decide, and applies the answer to the six items.
void MainWindow::updateEditMenu()
{
    QWidget* focus = QApplication::focusWidget();
    // With no Work Sheet open there is no field to remember, so the target is simply the current
    // focus.
    if (!m_shell.ModelessDialogs[kWorkSheet])
        m_lastFocus = focus;

    app::EditTarget w;
    QWidget* target = m_lastFocus;
    if (target) {
        w.parentExists = target->parentWidget() != nullptr;
        w.inModelessWindow = ownedBy(target, this);
        // The three Qt edit classes have no common interface for undo and selection, so each is
        // asked in its own way. Any other widget leaves isEdit at its default.
        if (auto* line = qobject_cast<QLineEdit*>(target)) {
            w.isEdit = true;
            w.canUndo = line->isUndoAvailable();
            w.hasSelection = line->hasSelectedText();
        } else if (auto* text = qobject_cast<QTextEdit*>(target)) {
            w.isEdit = true;
            w.canUndo = text->document()->isUndoAvailable();
            w.hasSelection = text->textCursor().hasSelection();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
            w.isEdit = true;
            w.canUndo = plain->document()->isUndoAvailable();
            w.hasSelection = plain->textCursor().hasSelection();
        }
    }
    app::FocusWindow f;
    if (focus) {
        f.exists = true;
        // Family-view windows are known by this property, which holds their box id; -1 stands for
        // a widget without one.
        QVariant box = focus->property("familyBoxId");
        f.childOfMain = focus->window() == this && box.isValid();
        f.controlId = box.isValid() ? box.toInt() : -1;
    }
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    bool clipboardText = clip && clip->hasText();
    // A family-view window with the focus has it instead of the main window.
    const bool mainHasFocus = isActiveWindow() && target && !f.childOfMain;
    app::EditMenuState s = app::updateEditMenu(mainHasFocus, w, clipboardText, f);
    setMenuItemEnabled(app::kCmdUndo, s.undo);
    setMenuItemEnabled(app::kCmdCut, s.cut);
    setMenuItemEnabled(app::kCmdCopy, s.copy);
    setMenuItemEnabled(app::kCmdPaste, s.paste);
    setMenuItemEnabled(app::kCmdClear, s.clear);
    setMenuItemEnabled(app::kCmdSelectAll, s.selectAll);
    // The rules may choose the focused window itself as the target. editCommand() must then act on
    // it, so it is stored.
    if (s.targetIsFocus)
        m_lastFocus = focus;
}

// Acts on m_lastFocus, not on the current focus, since using the menu may have moved that to the
// main window.
void MainWindow::editCommand(int id)
{
    QWidget* w = m_lastFocus;
    if (!w)
        return;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        switch (id) {
        case app::kCmdUndo:
            line->undo();
            break;
        case app::kCmdCut:
            line->cut();
            break;
        case app::kCmdCopy:
            line->copy();
            break;
        case app::kCmdPaste:
            line->paste();
            break;
        case app::kCmdClear:
            // del() removes the selection or, with nothing selected, the character after the
            // cursor. The two multi-line cases below remove a selection and nothing else.
            line->del();
            break;
        case app::kCmdSelectAll:
            line->selectAll();
            break;
        }
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        switch (id) {
        case app::kCmdUndo:
            text->undo();
            break;
        case app::kCmdCut:
            text->cut();
            break;
        case app::kCmdCopy:
            text->copy();
            break;
        case app::kCmdPaste:
            text->paste();
            break;
        case app::kCmdClear:
            text->textCursor().removeSelectedText();
            break;
        case app::kCmdSelectAll:
            text->selectAll();
            break;
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        switch (id) {
        case app::kCmdUndo:
            plain->undo();
            break;
        case app::kCmdCut:
            plain->cut();
            break;
        case app::kCmdCopy:
            plain->copy();
            break;
        case app::kCmdPaste:
            plain->paste();
            break;
        case app::kCmdClear:
            plain->textCursor().removeSelectedText();
            break;
        case app::kCmdSelectAll:
            plain->selectAll();
            break;
        }
    } else if (id == app::kCmdClear) {
        // Family-view boxes and lists act on Clear; others ignore it.
        QMetaObject::invokeMethod(w, "editClear");
    }
    // Control goes back to the window and the widget the user was working in, after any command
    // and also when the widget had no use for it.
    w->activateWindow();
    w->setFocus();
}

void MainWindow::printerSetup()
{
    // Nothing but the printer's dialog takes input meanwhile; the windows
    // come back in the same order, the main window last.
    QPointer<QWidget> list = familyViewShown() ? pickList() : nullptr;
    setEnabled(false);
    if (list)
        list->setEnabled(false);
    m_print->printerSetup();
    if (list)
        list->setEnabled(true);
    setEnabled(true);
}

// Runs the work to its end before returning, so callers may capture local variables by reference.
// The main window is disabled meanwhile, which blocks its menu, toolbar and accelerators.
void MainWindow::runFramed(const std::function<void()>& work)
{
    setEnabled(false);
    SetBusy(false);
    work();
    SetBusy(true);
    setEnabled(true);
}

void MainWindow::importData()
{
    if (!m_shell.databaseOpen()) {
        m_shell.warn(app::kMsgCouldNotCreate, {});
        return;
    }
    std::string file = m_shell.chooseFile(this, false);
    // An empty path means that no file was chosen, and the command ends without a message.
    if (file.empty())
        return;
    int hint = 0;
    // The abort dialog exists only within this block, and its cancel check is handed to the
    // import. The hint is carried out in a local variable and shown once the window is enabled
    // again.
    runFramed([&] {
        AbortDialog dialog(m_shell, this, tr("Import Data..."), tr("Please Wait..."),
                           tr("Canceling Import Process."));
        hint = m_shell.backend().importGedcom(file, dialog.cancelCheck());
        dialog.finish();
    });
    if (hint)
        ShowHint(hint);
    // What the file held that the tables did not take, after the hint.
    std::string summary = m_shell.backend().importSummary();
    if (!summary.empty())
        ImportSummaryDialog::showSummary(this, QString::fromStdString(summary).trimmed());
}

void MainWindow::exportAll()
{
    if (!m_shell.databaseOpen()) {
        m_shell.warn(app::kMsgCouldNotCreate, {});
        return;
    }
    std::string file = m_shell.chooseFile(this, true);
    if (file.empty())
        return;
    // The current family's name from the profile serves as the dialog's text, with a general
    // wording if none is stored. At most 78 characters of it are shown.
    QString family = QString::fromStdString(
        m_shell.profile().getString(app::kSectionKinfold, app::kKeyCurFamily, "GEDCOM Records"));
    int hint = 0;
    runFramed([&] {
        AbortDialog dialog(m_shell, this, tr("Exporting Data For..."), family.left(78),
                           tr("Canceling Export Process."));
        hint = m_shell.backend().exportAll(file, dialog.cancelCheck());
        dialog.finish();
    });
    if (hint)
        ShowHint(hint);
}

void MainWindow::reindexData()
{
    SetBusy(false);
    // The family is closed and marked so before its files are rebuilt. The flag then takes the
    // backend's result: after a failure the database counts as closed, and import and export
    // answer with their warning.
    m_shell.CloseFamily();
    m_shell.setDatabaseOpen(false);
    bool open = m_shell.backend().reindexFamily(m_shell.dbPath());
    m_shell.setDatabaseOpen(open);
    SetBusy(true);
}

void MainWindow::helpIndex()
{
    // One help window at a time; it is brought to the front if still open. After closing it
    // deletes itself and m_help is null, so the next call builds a new one.
    if (m_help) {
        m_help->show();
        m_help->raise();
        m_help->activateWindow();
        return;
    }
    // Created without a parent, which makes it independent of the main window: it can lie behind
    // it, and the destructor has to delete it.
    auto* help = new QTextBrowser;
    help->setObjectName("HelpWindow");
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setWindowTitle(tr("Kinfold Help"));
    help->setOpenExternalLinks(false);
    help->document()->setDocumentMargin(14);
    help->setSource(QUrl("qrc:/help/index.html"));
    new QShortcut(QKeySequence(Qt::Key_Escape), help, [help] { help->close(); });
    // Whole on the screen, its frame and title bar included, beside the
    // main window's top-left corner when there is room.
    QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    const QRect avail = screen->availableGeometry();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    // On an available area of 800 by 600 with titleBar 30, the width is min(680, 784) = 680 and
    // the height min(620, 554) = 554.
    const QSize size(std::min(680, avail.width() - 16), std::min(620, avail.height() - titleBar - 16));
    help->resize(size);
    QPoint at = frameGeometry().topLeft() + QPoint(40, 40);
    // std::clamp() needs a lower bound not above the upper one. The 16 pixels held back in the
    // size ensure it: the upper bounds lie at least 7 pixels right of the left edge and 15 below
    // the top.
    at.setX(std::clamp(at.x(), avail.left(), avail.right() - size.width() - 8));
    at.setY(std::clamp(at.y(), avail.top(), avail.bottom() - size.height() - titleBar));
    help->move(at);
    m_help = help;
    help->show();
}

// Builds the box without running it. The owner becomes its parent, and the caller decides how it
// is shown and when it is deleted.
QDialog* createAboutBox(QWidget* owner)
{
    auto* box = new QDialog(owner);
    box->setObjectName("AboutBox");
    box->setWindowTitle(QObject::tr("About Kinfold"));
    auto* icon = new QLabel(box);
    icon->setPixmap(QPixmap(":/icons/kinfold.xpm").scaled(64, 64));
    auto* name = new QLabel(qs(app::kProgramName), box);
    QFont big = name->font();
    // The name is shown at 1.8 times the normal size, 18 points for a 10-point font.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    auto* version = new QLabel(QObject::tr("Version %1").arg(qs(app::programVersion())), box);
    version->setObjectName("version");
    auto* what = new QLabel(QObject::tr("A genealogy program: family databases of individuals, "
                                        "their parents, marriages and events, exchanged with "
                                        "other programs as GEDCOM."),
                            box);
    what->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version);
    text->addSpacing(6);
    text->addWidget(what);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // The width is fixed first, so that adjustSize() can find the height the wrapped text needs;
    // centring then works with the final size.
    box->setFixedWidth(380);
    box->adjustSize();
    CentreWindow(box);
    return box;
}

void MainWindow::showAbout()
{
    QDialog* box = createAboutBox(this);
    // exec() returns when the box is closed, and the box is then deleted by itself, so it must not
    // be used after that call.
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_about = box;
    box->exec();
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Closing the main window ends the program in the same queued way as Exit. Otherwise a help
    // window still open could keep it running, as it does not belong to this window.
    e->accept();
    QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}

}  // namespace kinfold::shell
