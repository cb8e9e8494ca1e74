// The family view's boxes, lists, layout and painting.
#include "shell/familyview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "editing/ui/dragcursor.h"
#include "editing/ui/marriagedialogs.h"
#include "shell/mainwindow.h"

namespace kinfold::shell {

namespace {

using editing::familyView;
using editing::ui::displayString;

// Paints the core's family view and turns mouse and key gestures into calls on it. A gesture
// changes the core first and then calls FamilyViewWindows::refresh, which repaints the boxes and
// has both lists read their lines and selection again. Drops are resolved by taking the widget
// under the pointer and climbing to the view window that contains it. Placement and painting are
// separate: LayoutFamilyView sets the geometry, and PaintFamilyView places the captions from it,
// so layout has to come first.
QString caption(int id)
{
    std::string_view c = editing::familyBoxCaption(id);
    return QString::fromUtf8(c.data(), qsizetype(c.size()));
}

}  // namespace

// ------------------------------------------------------------ FamilyBoxWidget

FamilyBoxWidget::FamilyBoxWidget(FamilyViewWindows& view, int id, QWidget* parent)
    : QFrame(parent), m_view(view), m_id(id)
{
    setObjectName(QStringLiteral("familyBox%1").arg(id));
    setProperty("familyBoxId", id);
    // A border, as every window of the view has.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // The box takes the focus only as its gestures say, never on a mere
    // press.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(caption(id).trimmed());
}

void FamilyBoxWidget::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    QRect r = contentsRect();
    if (m_id == editing::kIndividualBox) {
        p.setPen(QPen(text, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // hence the -1: a 100 by 20 area is drawn as 99 by 19 and covers exactly 100 by 20.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    const editing::FamilyBox& box = familyView().box(m_id);
    // An empty box shows neither text nor focus rectangle.
    if (!box.text)
        return;
    r.adjust(1, 1, -1, -1);
    if (hasFocus()) {
        p.setPen(QPen(text, 1, Qt::DotLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // Both insets apply with or without the focus, so the text does not shift when the focus comes
    // or goes. It starts 2 pixels inside the contents, or 3 in the Individual box with its extra
    // frame.
    r.adjust(1, 1, -1, -1);
    p.setPen(text);
    p.setClipRect(r);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, displayString(*box.text));
}

void FamilyBoxWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_id != editing::kIndividualBox)
        m_captured = true;
    // Accepting the press keeps the moves and the release coming to this box after the pointer has
    // left it; the drag depends on that.
    e->accept();
}

void FamilyBoxWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (m_captured)
        setCursor(editing::ui::dragCursor());
    e->accept();
}

void FamilyBoxWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (!m_captured) {
        // The Individual box: a click focuses it.
        setFocus(Qt::MouseFocusReason);
        update();
        return;
    }
    m_captured = false;
    unsetCursor();
    // Dragging an empty box does nothing, and the focus stays where it was.
    if (!familyView().box(m_id).holdsIndividual())
        return;
    // The release arrives at the box where the press began, so the drop target has to be looked up
    // by screen position. It is null when no widget of this program is there; windowIdOf and
    // focusDropTarget both accept that.
    QWidget* target = QApplication::widgetAt(e->globalPosition().toPoint());
    if (m_view.windowIdOf(target) == editing::kIndividualBox) {
        editing::centreOnBox(m_id);
        m_view.refresh();
    }
    // A plain click counts as a drop on the box itself, which is how a filled box other than the
    // Individual box gets the focus.
    m_view.focusDropTarget(target);
}

void FamilyBoxWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    const editing::FamilyBox& box = familyView().box(m_id);
    if (e->button() != Qt::LeftButton || !box.holdsIndividual())
        return;
    // idText is optional and is read only after holdsIndividual has passed.
    m_view.openWorkSheet(editing::IndividualId(genealogy::ParsePosition(*box.idText)));
}

void FamilyBoxWidget::focusInEvent(QFocusEvent* e)
{
    QFrame::focusInEvent(e);
    // The dotted rectangle depends on hasFocus, so gaining or losing the focus needs a repaint.
    update();
}

void FamilyBoxWidget::focusOutEvent(QFocusEvent* e)
{
    QFrame::focusOutEvent(e);
    update();
}

void FamilyBoxWidget::editClear()
{
    editing::clearBox(m_id);
    m_view.refresh();
}

// ------------------------------------------------------------ FamilyListModel

FamilyListModel::FamilyListModel(int listId, QObject* parent) : QAbstractListModel(parent), m_listId(listId)
{}

const editing::FamilyList& FamilyListModel::list() const
{
    return familyView().list(m_listId);
}

// Skips the reset when neither revision nor count has changed, since a reset discards the view's
// selection and current line. m_revision starts with all bits set, so a list at revision 0 is
// still read the first time.
void FamilyListModel::sync()
{
    if (list().revision == m_revision && list().count() == m_rows)
        return;
    beginResetModel();
    m_revision = list().revision;
    m_rows = list().count();
    endResetModel();
}

int FamilyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant FamilyListModel::data(const QModelIndex& index, int role) const
{
    const editing::FamilyList& l = list();
    // m_rows is what the view was last told, l.count() what the core holds now, and they can
    // differ until sync runs. If the core drops from 5 lines to 3, row 4 yields an empty value
    // instead of reading past the end; a newly added line stays out until the reset.
    if (!index.isValid() || index.row() >= l.count() || index.row() >= m_rows)
        return {};
    const editing::ListLine& line = l.lines[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return displayString(line.text);
    if (role == Qt::UserRole)
        return qlonglong(line.id);
    return {};
}

// ----------------------------------------------------------- FamilyListWidget

FamilyListWidget::FamilyListWidget(FamilyViewWindows& view, int id, QWidget* parent)
    : QListView(parent), m_view(view), m_model(new FamilyListModel(id, this)), m_id(id)
{
    setObjectName(id == editing::kChildrenList ? "childrenList" : "spouseList");
    setProperty("familyBoxId", id);
    setModel(m_model);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setAccessibleName(caption(id).trimmed());
}

editing::FamilyList& FamilyListWidget::coreList() const
{
    return familyView().list(m_id);
}

void FamilyListWidget::syncFromCore()
{
    // Must precede the selection work: a reset in sync would wipe a selection made earlier, and
    // the index has to belong to the new rows.
    m_model->sync();
    const editing::FamilyList& l = coreList();
    QItemSelectionModel* sel = selectionModel();
    if (l.hasSelection()) {
        QModelIndex index = m_model->index(l.selected);
        sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else {
        sel->clearSelection();
    }
    viewport()->update();
}

// Writes the selection to the core and lets syncFromCore show it. A press below the last line
// gives row -1, which leaves the selection as it was.
void FamilyListWidget::selectRow(int row)
{
    editing::FamilyList& l = coreList();
    if (row >= 0 && row < l.count())
        l.selected = row;
    syncFromCore();
}

void FamilyListWidget::mousePressEvent(QMouseEvent* e)
{
    // QListView's own handler is not called, so presses select through selectRow alone and the
    // core's selection stays the one that counts.
    setFocus(Qt::MouseFocusReason);
    const int row = indexAt(e->position().toPoint()).row();
    if (e->button() == Qt::LeftButton) {
        m_leftDrag = true;
        m_captured = true;
        selectRow(row);
    } else if (e->button() == Qt::RightButton) {
        // Taken as a press of the left button: the line under the pointer is
        // selected and is where the move starts.
        selectRow(row);
        m_rightDrag = true;
        m_dragStart = coreList().selected;
    }
    e->accept();
}

void FamilyListWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (m_rightDrag) {
        viewport()->setCursor(editing::ui::dragCursor());
        // The selection follows the pointer, as a held left button would
        // have it.
        int row = indexAt(e->position().toPoint()).row();
        // Off the lines the row is -1, so the last line passed stays selected and becomes the
        // destination.
        if (row >= 0 && row != coreList().selected)
            selectRow(row);
    } else if (m_leftDrag) {
        viewport()->setCursor(editing::ui::dragCursor());
    }
    e->accept();
}

void FamilyListWidget::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() == Qt::RightButton && m_rightDrag) {
        m_rightDrag = false;
        viewport()->unsetCursor();
        const int from = m_dragStart, to = coreList().selected;
        // The move runs once the mouse message is done (message 1169).
        QTimer::singleShot(0, this, [this, from, to] {
            editing::moveListLine(m_id, from, to);
            m_view.refresh();
        });
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    m_leftDrag = false;
    viewport()->unsetCursor();
    const bool captured = m_captured;
    m_captured = false;
    editing::FamilyList& l = coreList();
    QWidget* target = QApplication::widgetAt(e->globalPosition().toPoint());
    if (l.hasSelection() && m_view.windowIdOf(target) == editing::kIndividualBox) {
        editing::centreOnLine(m_id, l.selected);
        m_view.refresh();
    }
    // Runs after a plain click and also after a drop on the Individual box, once the centring is
    // done. The release ending a double click is left out, because mouseDoubleClickEvent does not
    // set m_captured.
    if (captured) {
        editing::showSelectionRelatives(m_id);
        m_view.refresh();
    }
}

void FamilyListWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    const editing::FamilyList& l = coreList();
    if (e->button() == Qt::LeftButton && l.hasSelection())
        m_view.openWorkSheet(l.lines[size_t(l.selected)].id);
}

void FamilyListWidget::keyPressEvent(QKeyEvent* e)
{
    // The base class moves the current line first; the result is then copied to the core, so a
    // later syncFromCore does not jump back.
    QListView::keyPressEvent(e);
    QModelIndex current = currentIndex();
    // clearSelection leaves the current index in place, so a valid current line is not proof that
    // it is selected.
    if (current.isValid() && selectionModel()->isSelected(current))
        coreList().selected = current.row();
}

void FamilyListWidget::keyReleaseEvent(QKeyEvent* e)
{
    QListView::keyReleaseEvent(e);
    // While a key is held the selection keeps moving, but the relatives are looked up only at the
    // final release.
    if (e->isAutoRepeat())
        return;
    editing::showSelectionRelatives(m_id);
    m_view.refresh();
}

void FamilyListWidget::editClear()
{
    editing::clearListLine(m_id);
    m_view.refresh();
}

// ---------------------------------------------------------- FamilyViewWindows

FamilyViewWindows::FamilyViewWindows(MainWindow& main, QWidget* client)
    : QObject(client), m_main(main), m_client(client)
{
    // Ids below kBoxCount become boxes and the rest lists; the static casts in box() and list()
    // rely on this split. The client is the Qt parent and deletes them, and they stay hidden until
    // ShowFamilyBoxes.
    for (int id = 0; id < editing::kFamilyBoxCount; ++id) {
        QWidget* w = id < editing::kBoxCount ? static_cast<QWidget*>(new FamilyBoxWidget(*this, id, client))
                                             : static_cast<QWidget*>(new FamilyListWidget(*this, id, client));
        w->hide();
        m_windows[size_t(id)] = w;
    }
}

FamilyBoxWidget* FamilyViewWindows::box(int id) const
{
    return id >= 0 && id < editing::kBoxCount ? static_cast<FamilyBoxWidget*>(window(id)) : nullptr;
}

FamilyListWidget* FamilyViewWindows::list(int id) const
{
    return id == editing::kChildrenList || id == editing::kSpouseList
               ? static_cast<FamilyListWidget*>(window(id))
               : nullptr;
}

editing::ViewMetrics FamilyViewWindows::metrics() const
{
    // Layout and painting both take their measures from here, so the connecting lines agree with
    // the placed windows as long as LayoutFamilyView has run for the current size and font.
    QFontMetrics fm(m_client->font());
    editing::ViewMetrics m;
    m.clientWidth = m_client->width();
    m.clientHeight = m_client->height();
    QWidget* first = m_main.button(101);
    m.toolbarHeight = first ? first->height() : 40;
    m.charHeight = fm.height();
    m.ascent = fm.ascent();
    return m;
}

void FamilyViewWindows::LayoutFamilyView()
{
    const auto rects = editing::LayoutFamilyView(metrics());
    for (int id : editing::kLayoutOrder) {
        const editing::ViewRect& r = rects[size_t(id)];
        window(id)->setGeometry(r.x, r.y, r.width, r.height);
        window(id)->update();
    }
}

void FamilyViewWindows::ShowFamilyBoxes(bool show)
{
    for (QWidget* w : m_windows)
        w->setVisible(show);
    m_client->update();
}

bool FamilyViewWindows::shown() const
{
    return window(editing::kIndividualBox)->isVisible();
}

void FamilyViewWindows::PaintFamilyView(QPainter& p) const
{
    const editing::ViewMetrics m = metrics();
    p.save();
    p.setPen(QPen(m_client->palette().color(QPalette::WindowText), 1));
    for (const auto& line : editing::familyViewLines(m)) {
        QPolygon polyline;
        for (const editing::ViewPoint& pt : line)
            polyline << QPoint(pt.x, pt.y);
        p.drawPolyline(polyline);
    }
    // Each caption stands on its window's top edge.
    QFontMetrics fm(m_client->font());
    p.setFont(m_client->font());
    p.setBackgroundMode(Qt::TransparentMode);
    for (int id : editing::kLayoutOrder) {
        const QRect g = window(id)->geometry();
        // drawText takes the baseline, so the descent is subtracted to end the letters' tails at
        // the window's edge: top 100 with descent 4 puts the baseline at 96.
        p.drawText(g.left(), g.top() - fm.descent(), caption(id));
    }
    p.restore();
}

void FamilyViewWindows::refresh()
{
    // Boxes read the core while painting, so a repaint is enough; the lists keep a row count and a
    // selection and must be synchronised.
    for (int id = 0; id < editing::kBoxCount; ++id)
        window(id)->update();
    list(editing::kChildrenList)->syncFromCore();
    list(editing::kSpouseList)->syncFromCore();
}

int FamilyViewWindows::windowIdOf(const QWidget* w) const
{
    // Climbs the parents because the widget under the pointer is often a child, such as a list's
    // viewport or scroll bar. A null widget gives -1.
    for (; w; w = w->parentWidget())
        for (int id = 0; id < editing::kFamilyBoxCount; ++id)
            if (m_windows[size_t(id)] == w)
                return id;
    return -1;
}

editing::DropTarget FamilyViewWindows::dropTarget(const QWidget* w) const
{
    int id = windowIdOf(w);
    return id >= 0 ? editing::DropTarget::box(id) : editing::DropTarget::elsewhere();
}

void FamilyViewWindows::openWorkSheet(editing::IndividualId id)
{
    // Any result but 1 stops here, so the editor opens only after the requested individual has
    // been loaded.
    if (editing::LoadSelectedIndividual(id) != 1)
        return;
    m_main.editCurrentIndividual();
}

void FamilyViewWindows::focusDropTarget(QWidget* target)
{
    if (!target)
        return;
    int id = windowIdOf(target);
    // Inside the view the focus goes to the box or list itself rather than the child that was hit;
    // elsewhere the hit widget is used.
    QWidget* w = id >= 0 ? window(id) : target;
    // Only the main window's own windows take the focus from a drop; a drop
    // from the pick list brings the main window forward with it.
    if (w->window() != m_client->window())
        return;
    w->activateWindow();
    w->setFocus(Qt::MouseFocusReason);
    w->update();
}

}  // namespace kinfold::shell
