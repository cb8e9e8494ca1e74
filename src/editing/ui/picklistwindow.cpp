// The pick list window, its list view and its model.
#include "editing/ui/picklistwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "editing/ui/dragcursor.h"
#include "editing/ui/itemtext.h"
#include "editing/ui/marriagedialogs.h"

namespace kinfold::editing::ui {

namespace {

constexpr int kListBox = 1001;
constexpr int kEditButton = 201;
// The private request that destroys the window.
constexpr int kRequestClose = 105;
// Entries of the name index counted per turn of the event loop: a few
// milliseconds, so the window answers the user while the count completes.
constexpr int kCountSlice = 8192;
// The lines counted before the window first shows: more than a screenful.
constexpr int kFirstSlice = 4 * PickList::kStride;

}  // namespace

// ------------------------------------------------------------ PickListModel

PickListModel::PickListModel(QObject* parent) : QAbstractListModel(parent) {}

void PickListModel::open()
{
    beginResetModel();
    m_list.open(kFirstSlice);
    m_rows = m_list.count();
    endResetModel();
    if (!m_list.complete() && !m_countScheduled) {
        m_countScheduled = true;
        QTimer::singleShot(0, this, &PickListModel::countMore);
    }
}

void PickListModel::countMore()
{
    m_countScheduled = false;
    if (m_list.complete())
        return;
    m_list.indexMore(kCountSlice);
    announceRows();
    if (!m_list.complete()) {
        m_countScheduled = true;
        QTimer::singleShot(0, this, &PickListModel::countMore);
    }
}

void PickListModel::close()
{
    beginResetModel();
    m_list.close();
    m_rows = 0;
    endResetModel();
}

void PickListModel::completeNow()
{
    m_list.indexAll();
    announceRows();
}

void PickListModel::announceRows()
{
    const int n = m_list.count();
    if (n <= m_rows)
        return;
    beginInsertRows(QModelIndex(), m_rows, n - 1);
    m_rows = n;
    endInsertRows();
}

std::optional<PickedLine> PickListModel::line(int row)
{
    if (row < 0 || row >= m_rows)
        return std::nullopt;
    return m_list.line(row);
}

int PickListModel::findPrefix(const QString& prefix)
{
    QByteArray typed = prefix.toUtf8();
    int row = m_list.findPrefix(std::string_view(typed.constData(), size_t(typed.size())));
    announceRows();
    return row < m_rows ? row : -1;
}

int PickListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant PickListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    if (role != Qt::DisplayRole && role != Qt::UserRole)
        return {};
    std::optional<PickedLine> l = m_list.line(index.row());
    if (!l)
        return {};
    if (role == Qt::UserRole)
        return qlonglong(l->id);
    return displayString(l->text);
}

// ------------------------------------------------------------- PickListView

PickListView::PickListView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("list%1").arg(kListBox));
    setControlId(this, kListBox);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PickListView::mousePressEvent(QMouseEvent* e)
{
    // Only a list whose lines can be dropped somewhere carries them.
    if (e->button() == Qt::LeftButton && onDrop)
        m_drag = true;
    QListView::mousePressEvent(e);
}

void PickListView::mouseMoveEvent(QMouseEvent* e)
{
    if (m_drag) {
        // The selection stays on the line pressed; the cursor says that a
        // person is being carried.
        viewport()->setCursor(dragCursor());
        return;
    }
    QListView::mouseMoveEvent(e);
}

void PickListView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_drag) {
        m_drag = false;
        viewport()->unsetCursor();
        if (selectionModel() && selectionModel()->hasSelection() && onDrop)
            onDrop(QApplication::widgetAt(e->globalPosition().toPoint()));
    }
    QListView::mouseReleaseEvent(e);
}

bool PickListView::typing() const
{
    return m_lastKey.isValid() && m_lastKey.elapsed() <= QApplication::keyboardInputInterval() &&
           !m_typed.isEmpty();
}

void PickListView::keyPressEvent(QKeyEvent* e)
{
    // Within a typed name a space is part of it ("Smith, J").
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier && typing()) {
        keyboardSearch(" ");
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

void PickListView::keyboardSearch(const QString& search)
{
    auto* m = qobject_cast<PickListModel*>(model());
    if (!m || search.isEmpty())
        return;
    // Keys typed in quick succession make one name.
    if (!typing())
        m_typed.clear();
    m_lastKey.restart();
    m_typed += search;
    int row = m->findPrefix(m_typed);
    if (row < 0)
        return;
    QModelIndex index = m->index(row);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtTop);
}

// ----------------------------------------------------------- PickListWindow

PickListWindow::PickListWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_PICKLIST");
    setWindowTitle(tr("Individual List"));
    setModal(false);
    m_model = new PickListModel(this);
    m_view = new PickListView(this);
    m_view->setModel(m_model);
    m_view->onDrop = [this](QWidget* target) {
        if (onDrop)
            onDrop(target);
    };
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    m_edit = new QPushButton(tr("Edit"), this);
    m_edit->setObjectName(QStringLiteral("button%1").arg(kEditButton));
    setControlId(m_edit, kEditButton);
    m_edit->setDefault(true);
    m_edit->setAutoDefault(true);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_edit);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(260, 320);
}

std::optional<PickedLine> PickListWindow::selectedLine()
{
    QModelIndexList rows =
        m_view->selectionModel() ? m_view->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty())
        return std::nullopt;
    return m_model->line(rows.first().row());
}

void PickListWindow::fill()
{
    m_model->open();
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0));
}

void PickListWindow::placeAtBottomLeft()
{
    QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int height = frameGeometry().height();
    move(area.left() + 2, area.top() + area.height() - height - 2);
}

void PickListWindow::privateRequest(int code)
{
    if (code != kRequestClose)
        return;
    // The lines go now, before the family's tables close.
    m_model->close();
    m_destroying = true;
    close();
}

void PickListWindow::closeEvent(QCloseEvent* e)
{
    if (m_destroying) {
        QDialog::closeEvent(e);
        return;
    }
    // Closed by the user: hidden, as Hide List hides it, so Show List and
    // Hide find it again.
    e->ignore();
    if (onCloseRequested)
        onCloseRequested();
    else
        hide();
}

void PickListWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_shownBefore)
        return;
    m_shownBefore = true;
    // A window manager adds its frame after the window first shows; the
    // corner is taken again once the frame's size is known.
    QTimer::singleShot(0, this, &PickListWindow::placeAtBottomLeft);
}

void PickListWindow::reject()
{
    if (onCloseRequested)
        onCloseRequested();
    else
        hide();
}

}  // namespace kinfold::editing::ui
