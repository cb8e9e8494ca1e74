// Browse Individuals: the window, its column headers, its rows.
#include "shell/browsewindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "editing/fieldtext.h"
#include "editing/ui/dragcursor.h"
#include "editing/ui/itemtext.h"
#include "editing/ui/worksheetwindow.h"
#include "genealogy/family.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

namespace {

using editing::BrowseRect;

// The one code that privateRequest answers; any other is ignored.
constexpr int kRequestClose = 105;
// Entries of the name index counted per turn of the event loop.
constexpr int kCountSlice = 8192;
// Entries indexed at once in open(), so the first rows are there before the timer-driven counting
// starts; the rest follow in slices of kCountSlice.
constexpr int kFirstSlice = 4 * editing::BrowseRows::kStride;

// A stored value as one line of a cell: converted for the screen, line
// breaks and tabs shown as blanks.
QString cellText(std::string_view stored)
{
    std::string utf8 = editing::shownText(stored);
    QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // The pair must go before the single characters below: "a\r\nb" becomes "a b", where replacing
    // each character alone would leave two blanks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return s;
}

// Gives the right and bottom edges as one past the last pixel, unlike QRect::right(). A QRect with
// left 10 and width 40 becomes left 10, right 50, while its own right() is 49.
BrowseRect rectOf(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Goes back through width and height rather than the far edges, so the two meanings of "right"
// never mix.
QRect qrectOf(const BrowseRect& r)
{
    return {r.left, r.top, r.width(), r.height()};
}

// The outline of a header being dragged, drawn as a focus rectangle over
// the window.
class DragOutline : public QWidget {
public:
    explicit DragOutline(QWidget* parent) : QWidget(parent)
    {
        // The outline lies on top of the headers while shown; mouse events must pass through it to
        // the widgets beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("dragOutline");
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QPen pen(palette().color(QPalette::WindowText));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        // QPainter draws a one-pixel rectangle one pixel wider and higher than its size, so
        // without the -1 the right and bottom lines would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

}  // namespace

// --------------------------------------------------------------- BrowseModel

BrowseModel::BrowseModel(QObject* parent) : QAbstractListModel(parent) {}

// Resets the model with a first slice of rows, then counts the rest in turns of the event loop.
// m_countScheduled keeps a repeated open() from starting a second chain of timers beside one still
// pending.
void BrowseModel::open()
{
    beginResetModel();
    m_rows.open(kFirstSlice);
    m_count = m_rows.count();
    endResetModel();
    if (!m_rows.complete() && !m_countScheduled) {
        m_countScheduled = true;
        QTimer::singleShot(0, this, &BrowseModel::countMore);
    }
}

// One turn of the background count. The flag is cleared first because the queued call has now been
// used up; it is set again only if another turn is queued. Completion may have come in between
// through completeNow(), in which case nothing is left to do.
void BrowseModel::countMore()
{
    m_countScheduled = false;
    if (m_rows.complete())
        return;
    m_rows.indexMore(kCountSlice);
    announceRows();
    if (!m_rows.complete()) {
        m_countScheduled = true;
        QTimer::singleShot(0, this, &BrowseModel::countMore);
    }
}

// Indexes whatever is left in one go, for callers that need a row the slices may not have reached
// yet. A count turn still queued then finds the rows complete and stops.
void BrowseModel::completeNow()
{
    m_rows.indexAll();
    announceRows();
}

// Rows are released inside the reset, so the views drop their indexes and see zero rows afterwards
// rather than asking for rows that are gone.
void BrowseModel::close()
{
    beginResetModel();
    m_rows.close();
    m_count = 0;
    endResetModel();
}

// Tells the views about rows indexed since the last call. m_count is the number already announced,
// not the number indexed: going from 100 to 250 inserts rows 100 to 249. It may change only
// between beginInsertRows and endInsertRows, since rowCount() reports it.
void BrowseModel::announceRows()
{
    const int n = m_rows.count();
    if (n <= m_count)
        return;
    beginInsertRows(QModelIndex(), m_count, n - 1);
    m_count = n;
    endInsertRows();
}

int BrowseModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : m_count;
}

// Supplies just the surname, as the row's plain text. The visible columns do not come from here:
// BrowseDelegate reads the whole record from rows() itself.
QVariant BrowseModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || role != Qt::DisplayRole)
        return {};
    const std::vector<std::string>* fields = m_rows.row(index.row());
    if (!fields)
        return {};
    return cellText((*fields)[genealogy::kSurname]);
}

// ------------------------------------------------------------ BrowseDelegate

BrowseDelegate::BrowseDelegate(BrowseWindow* window, BrowseModel* model)
    : QStyledItemDelegate(window), m_window(window), m_model(model)
{}

// Every row is one text line of the window's font, the same font paint() uses. The view is set to
// uniform item sizes, so the height must not depend on the index.
QSize BrowseDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), QFontMetrics(m_window->font()).height()};
}

void BrowseDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect line = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(line, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    const QColor ink = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    p->setFont(m_window->font());
    // A row that cannot be fetched still gets its background and focus frame, but no cells.
    if (const std::vector<std::string>* fields = m_model->rows().row(index.row())) {
        // Column places are read from the headers at each paint, so moving or resizing a header
        // needs only a repaint of the list to take effect.
        const auto columns = m_window->columns();
        for (int k = 0; k < editing::kBrowseColumnCount; ++k) {
            const editing::BrowseCell cell = editing::browseCell(columns[size_t(k)]);
            const QRect r(cell.left, line.top(), std::max(0, cell.right - cell.left), line.height());
            p->setPen(ink);
            p->setClipRect(r);
            p->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, cellText((*fields)[size_t(k)]));
            // The clip holds a long value inside its own cell; it is lifted before the separator,
            // whose x need not lie within the text's rectangle.
            p->setClipping(false);
            p->drawLine(cell.separatorX, line.top(), cell.separatorX, line.bottom());
        }
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = line;
        focus.palette = pal;
        focus.backgroundColor = pal.color(selected ? QPalette::Highlight : QPalette::Base);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, option.widget);
    }
    p->restore();
}

// -------------------------------------------------------------- ColumnHeader

ColumnHeader::ColumnHeader(BrowseWindow* window, int id, const QString& caption)
    : QWidget(window), m_window(window), m_id(id), m_caption(caption)
{
    setObjectName(QStringLiteral("column%1").arg(id));
    editing::ui::setControlId(this, id);
    setAccessibleName(caption);
    // Without tracking, moves arrive only while a button is down, and hovering could not choose
    // the drag mode or the cursor before the press.
    setMouseTracking(true);
}

void ColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, QColor(0xC0, 0xC0, 0xC0));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setFont(m_window->font());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    // A sunken edge inside: shadow along the left and top, white along the
    // right and bottom.
    r.adjust(2, 2, -2, -2);
    const int right = r.right(), bottom = r.bottom();
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(r.left(), bottom, r.left(), r.top());
    p.drawLine(r.left(), r.top(), right, r.top());
    p.setPen(Qt::white);
    p.drawLine(right, r.top(), right, bottom);
    p.drawLine(right, bottom, r.left(), bottom);
}

// Starts a drag in the mode that hovering last left in the window's shared ColumnDrag. The
// header's rectangle is in window coordinates, the grab point in the header's own. Raising keeps
// the grabbed header above its neighbours.
void ColumnHeader::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    raise();
    const QPoint grab = e->position().toPoint();
    editing::beginColumnDrag(m_window->drag(), rectOf(geometry()), {grab.x(), grab.y()});
    m_window->showOutline(true);
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* e)
{
    editing::ColumnDrag& drag = m_window->drag();
    if (drag.active && (e->buttons() & Qt::LeftButton)) {
        // Drag points are in window coordinates, matching the rectangle given at the press, so the
        // event's position is mapped from the header first.
        const QPoint p = mapTo(m_window, e->position().toPoint());
        editing::moveColumnDrag(drag, {p.x(), p.y()});
        m_window->showOutline(true);
        return;
    }
    // With no drag running, the pointer is tested against the header, both in screen coordinates,
    // and the resulting mode is kept for the next press.
    const QPoint g = e->globalPosition().toPoint();
    const BrowseRect screen = rectOf(QRect(mapToGlobal(QPoint(0, 0)), size()));
    drag.ColumnDragMode = editing::columnHitTest(screen, {g.x(), g.y()}, drag.ColumnDragMode);
    if (drag.ColumnDragMode == editing::kColumnDragResize)
        setCursor(Qt::SizeHorCursor);
    else if (drag.ColumnDragMode == editing::kColumnDragMove)
        setCursor(editing::ui::dragCursor());
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* e)
{
    editing::ColumnDrag& drag = m_window->drag();
    if (e->button() != Qt::LeftButton || !drag.active)
        return;
    m_window->showOutline(false);
    // The final rectangle is applied according to the mode: a move takes its place and size, a
    // resize only its size. packColumns() then settles all the headers, and the list is repainted
    // because its cells follow them.
    const BrowseRect r = editing::endColumnDrag(drag);
    if (drag.ColumnDragMode == editing::kColumnDragMove)
        setGeometry(qrectOf(r));
    else if (drag.ColumnDragMode == editing::kColumnDragResize)
        resize(r.width(), r.height());
    m_window->packColumns();
    update();
    m_window->list()->viewport()->update();
    m_window->list()->setFocus();
}

// QWidget's default treats a double click as another press, which would begin a second drag;
// accepting it here prevents that.
void ColumnHeader::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
}

// ------------------------------------------------------------ BrowseListView

BrowseListView::BrowseListView(BrowseWindow* window) : QListView(window), m_window(window)
{
    setObjectName(QStringLiteral("list%1").arg(editing::kBrowseListBox));
    editing::ui::setControlId(this, editing::kBrowseListBox);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells are drawn at the headers' x positions, which holds only while the list neither scrolls
    // sideways nor has a frame to shift its viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void BrowseListView::keyPressEvent(QKeyEvent* e)
{
    // Enter does the same as a double click on a row. It is accepted here so that it does not
    // travel on to the dialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        m_window->command(1);
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

// Type-ahead by name prefix. Keys within the system's input interval add up: "S" then "m" looks
// for "Sm", but after a longer pause "m" starts afresh.
void BrowseListView::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    if (!(m_lastKey.isValid() && m_lastKey.elapsed() <= QApplication::keyboardInputInterval()))
        m_typed.clear();
    m_lastKey.restart();
    m_typed += search;
    QByteArray typed = m_typed.toUtf8();
    auto* m = m_window->model();
    int row = m->rows().findPrefix(std::string_view(typed.constData(), size_t(typed.size())));
    // The match may lie beyond the rows announced so far, and the model can make a valid index
    // only for an announced row. So all rows are completed before the range check and the
    // selection.
    m->completeNow();
    if (row < 0 || row >= m->rowCount())
        return;
    setCurrentIndex(m->index(row));
    scrollTo(m->index(row), QAbstractItemView::PositionAtTop);
}

// -------------------------------------------------------------- BrowseWindow

BrowseWindow::BrowseWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_BROWSELIST");
    setWindowTitle(tr("Browse Individuals"));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The hidden push button: the measure of the headers.
    m_push = new QPushButton(tr("Push"), this);
    m_push->setObjectName(QStringLiteral("button%1").arg(editing::kBrowsePushButton));
    m_push->setGeometry(0, 0, editing::ui::dialogUnitsX(font(), 40), editing::ui::dialogUnitsY(font(), 14));
    m_push->hide();
    const int bw = m_push->width();
    m_headerHeight = m_push->height();

    // Captions are measured in the bold face of the window's font and drawn
    // in its regular face, with a margin, so each fits inside its sunken
    // edge.
    std::array<int, editing::kBrowseColumnCount> extents{};
    QFont measure = font();
    measure.setBold(true);
    QFontMetrics fm(measure);
    for (int k = 0; k < editing::kBrowseColumnCount; ++k) {
        std::string_view c = editing::BrowseColumns[size_t(k)];
        extents[size_t(k)] = fm.horizontalAdvance(QString::fromLatin1(c.data(), qsizetype(c.size()))) +
                             2 * fm.averageCharWidth();
    }
    const auto places = editing::initialColumns(extents, bw);
    for (int k = 0; k < editing::kBrowseColumnCount; ++k) {
        std::string_view c = editing::BrowseColumns[size_t(k)];
        auto* h = new ColumnHeader(this, editing::kBrowseFirstColumn + k,
                                   QString::fromLatin1(c.data(), qsizetype(c.size())));
        h->setGeometry(places[size_t(k)].left, 0, places[size_t(k)].width, m_headerHeight);
        m_headers[size_t(k)] = h;
    }

    m_model = new BrowseModel(this);
    m_list = new BrowseListView(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BrowseDelegate(this, m_model));
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { command(1); });
    m_outline = new DragOutline(this);

    // resizeEvent() uses m_list without a check, so the list is created before the window is given
    // its size.
    resize(editing::ui::dialogUnitsX(font(), 300), editing::ui::dialogUnitsY(font(), 155));
    CentreWindow(this);
    // Opened last, when the view is already attached and receives the reset and every later
    // insertion.
    m_model->open();
}

BrowseWindow::~BrowseWindow() = default;

std::array<editing::ColumnPlace, editing::kBrowseColumnCount> BrowseWindow::columns() const
{
    std::array<editing::ColumnPlace, editing::kBrowseColumnCount> out;
    for (int k = 0; k < editing::kBrowseColumnCount; ++k) {
        const QRect g = m_headers[size_t(k)]->geometry();
        out[size_t(k)] = {editing::kBrowseFirstColumn + k, g.x(), g.width()};
    }
    return out;
}

void BrowseWindow::packColumns()
{
    for (const editing::ColumnPlace& c : editing::PackColumns(columns())) {
        // Headers are found by id, not by position in the result: id kBrowseFirstColumn + 2 is
        // m_headers[2], wherever that column now stands. m_headers therefore stays in field order,
        // as the delegate expects.
        ColumnHeader* h = m_headers[size_t(c.id - editing::kBrowseFirstColumn)];
        h->setGeometry(c.left, 0, c.width, h->height());
        h->update();
    }
}

void BrowseWindow::showOutline(bool show)
{
    if (!show) {
        m_outline->hide();
        return;
    }
    // Follows the shared drag's current rectangle, so each mouse move must call this again after
    // updating the drag.
    m_outline->setGeometry(qrectOf(m_drag.ColumnDragRect));
    m_outline->raise();
    m_outline->show();
    m_outline->update();
}

// Reads the chosen row's record into the family's currentIndividual, then asks for it to be shown.
// The row must be selected as well as current, since Qt can have a current index with no
// selection. The seek comes before the read because the read takes its record from f.indiviNM.
void BrowseWindow::command(int id)
{
    if (id != 1)
        return;
    genealogy::FamilyDatabase& f = genealogy::family();
    QModelIndex current = m_list->currentIndex();
    if (current.isValid() && m_list->selectionModel()->isSelected(current) &&
        editing::SeekIndividual(m_model->rows().walk(), current.row()) == 1 && f.individuals()) {
        // A row that cannot be read leaves CurrentIndividual as it was, and
        // the Work Sheet shows its individual again.
        genealogy::ReadRecordBuffer(f.individuals(), f.indiviNM, f.currentIndividual);
    }
    if (onShowIndividual)
        onShowIndividual();
}

void BrowseWindow::privateRequest(int code)
{
    // close() delivers the close event directly, so on a first close the rows are released and
    // onClosed has run before this returns.
    if (code == kRequestClose)
        close();
}

void BrowseWindow::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The list fills the window below the headers, less one pixel: a height of 300 with headers of
    // 24 gives 275. A window shorter than its headers gives zero, not a negative height.
    m_list->setGeometry(0, m_headerHeight, width(), std::max(0, height() - m_headerHeight - 1));
    m_list->viewport()->update();
}

void BrowseWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Puts typing and Enter on the list as soon as the window appears.
    m_list->setFocus();
}

void BrowseWindow::closeEvent(QCloseEvent* e)
{
    // More than one close event can arrive; the flag makes the release of the rows and the
    // onClosed call happen once.
    if (!m_closed) {
        m_closed = true;
        // The rows go now, while the family's tables are open.
        m_model->close();
        if (onClosed)
            onClosed();
    }
    // Not QDialog's: that would ask reject(), which the window ignores.
    e->accept();
}

}  // namespace kinfold::shell
