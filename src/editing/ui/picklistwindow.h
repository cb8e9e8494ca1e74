// The pick list, "Individual List": every individual of the family in name
// order, the source of every link made in the family view.  A line dragged
// onto a window is handed, with the window under the pointer, to whoever
// places individuals (the main window); the Edit button and a double click
// ask for the Work Sheet.
//
// The lines come from a model that reads them as they are shown (see
// editing/picklist.h), so the window opens at once on any family; the count
// of the lines completes in slices between events.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>

#include <functional>
#include <optional>

#include "editing/picklist.h"

class QPushButton;

namespace kinfold::editing::ui {

// The pick list's lines as an item model: display text, and the id under
// Qt::UserRole.
class PickListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PickListModel(QObject* parent = nullptr);

    // Starts on the open family's name index; the first lines are there at
    // once, the rest arrive through the event loop.
    void open();
    // Counts the remaining lines at once.
    void completeNow();
    // Forgets the lines (the family is closing).
    void close();
    bool complete() const { return m_list.complete(); }

    std::optional<PickedLine> line(int row);
    // The first row whose text begins with `prefix`, or -1.
    int findPrefix(const QString& prefix);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void announceRows();
    void countMore();

    mutable PickList m_list;
    int m_rows = 0;
    bool m_countScheduled = false;
};

// List box 1001 with the pick list's own handling of the mouse and keys.
class PickListView : public QListView {
    Q_OBJECT
public:
    explicit PickListView(QWidget* parent);

    // A left-button drag ended over `target` (the window under the pointer)
    // while a line was selected.  Without it the list is a plain list (the
    // Individual List): nothing is dragged.
    std::function<void(QWidget* target)> onDrop;
    // True while the left button is held down in the list.
    bool dragging() const { return m_drag; }

    void keyboardSearch(const QString& search) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool typing() const;

    bool m_drag = false;
    QString m_typed;
    QElapsedTimer m_lastKey;
};

class PickListWindow : public QDialog {
    Q_OBJECT
public:
    explicit PickListWindow(QWidget* owner);

    PickListModel* model() const { return m_model; }
    PickListView* list() const { return m_view; }
    // The selected line, or nothing.
    std::optional<PickedLine> selectedLine();

    // Fills the list from the open family and selects the first line.
    void fill();
    // Moves the window, keeping its size, to the bottom-left corner of the
    // screen: x = 2, bottom edge 2 pixels above the screen's.
    void placeAtBottomLeft();

    // A line dropped on a window; the Edit request (button 201, double
    // click); the user closing the window, which hides it as Hide List does.
    std::function<void(QWidget* target)> onDrop;
    std::function<void()> onEdit;
    std::function<void()> onCloseRequested;

public slots:
    // The private request 1280: 105 destroys the window.
    void privateRequest(int code);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    PickListModel* m_model;
    PickListView* m_view;
    QPushButton* m_edit;
    bool m_destroying = false;
    bool m_shownBefore = false;
};

}  // namespace kinfold::editing::ui
