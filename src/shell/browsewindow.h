// Browse Individuals ("SC_BROWSELIST"): every individual of the family as one
// row of a table, in name order, with all thirteen fields in columns whose
// headers ("KIN:Column") the user drags sideways to reorder them and by
// their right edge to resize them.  Enter or a double click shows the row's
// individual in the Work Sheet.  The arithmetic of the headers and the rows
// read as they are drawn are the core's (editing/browse.h).
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QStyledItemDelegate>

#include <array>
#include <functional>

#include "editing/browse.h"

class QPushButton;

namespace kinfold::shell {

class BrowseWindow;

// The rows as an item model: a line's text is the individual's SURNAME; the
// delegate draws the columns from the record.
class BrowseModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit BrowseModel(QObject* parent = nullptr);

    // FillBrowseList: the first rows there at once, the rest counted through
    // the event loop.
    void open();
    void completeNow();
    void close();
    bool complete() const { return m_rows.complete(); }
    editing::BrowseRows& rows() { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void announceRows();
    void countMore();

    mutable editing::BrowseRows m_rows;
    int m_count = 0;
    bool m_countScheduled = false;
};

// Draws a row: each field in the column of its header, a separator line
// after each.
class BrowseDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BrowseDelegate(BrowseWindow* window, BrowseModel* model);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    BrowseWindow* m_window;
    BrowseModel* m_model;
};

// A column header of the class "KIN:Column", whose messages CONTROLSUBCLASS
// handled: light grey with a sunken edge and the
// caption centred; a press moves or resizes it as the hit test said.
class ColumnHeader : public QWidget {
    Q_OBJECT
public:
    ColumnHeader(BrowseWindow* window, int id, const QString& caption);
    int id() const { return m_id; }
    QString caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    BrowseWindow* m_window;
    int m_id;
    QString m_caption;
};

// List box 1001: Enter is the window's command, typing searches surnames.
class BrowseListView : public QListView {
    Q_OBJECT
public:
    explicit BrowseListView(BrowseWindow* window);
    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    BrowseWindow* m_window;
    QString m_typed;
    QElapsedTimer m_lastKey;
};

// "Browse Individuals" ("SC_BROWSELIST"), the window BROWSELISTDLGPROC ran.
class BrowseWindow : public QDialog {
    Q_OBJECT
public:
    explicit BrowseWindow(QWidget* owner);
    ~BrowseWindow() override;

    BrowseModel* model() const { return m_model; }
    BrowseListView* list() const { return m_list; }
    ColumnHeader* header(int field) const { return m_headers[size_t(field)]; }
    // The header state shared by all headers.
    editing::ColumnDrag& drag() { return m_drag; }
    // The header of each field as PackColumns sees it (window coordinates).
    std::array<editing::ColumnPlace, editing::kBrowseColumnCount> columns() const;
    // The height of the headers (the push button's).
    int headerHeight() const { return m_headerHeight; }

    // Rearranges the headers by their left edges (PackColumns).
    void packColumns();
    // Shows or hides the drag outline at drag().ColumnDragRect.
    void showOutline(bool show);
    // The command 1 (Enter, a double click): the selected row's individual
    // read into CurrentIndividual and shown in the Work Sheet.
    void command(int id);

    // The Work Sheet shows CurrentIndividual again (request 137).
    std::function<void()> onShowIndividual;
    // The window went: the Work Sheet's Browse button is enabled again.
    std::function<void()> onClosed;

public slots:
    // The private request 1280: 105 closes the window.
    void privateRequest(int code);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Escape is the command 2, which the window ignores.
    void reject() override {}

private:
    BrowseModel* m_model;
    BrowseListView* m_list;
    QPushButton* m_push;
    QWidget* m_outline;
    std::array<ColumnHeader*, editing::kBrowseColumnCount> m_headers{};
    editing::ColumnDrag m_drag;
    int m_headerHeight = 0;
    bool m_closed = false;
};

}  // namespace kinfold::shell
