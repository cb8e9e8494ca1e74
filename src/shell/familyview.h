// The family view's windows: the five boxes ("ZOR:Static") and the two
// lists, laid out in the main window's client area, joined by lines and
// captioned.  The windows hold nothing of their own: they paint the core's
// family view (editing/familyview.h) and turn the mouse and keys into its
// gestures, then repaint from it.
#pragma once

#include <QAbstractListModel>
#include <QFrame>
#include <QListView>
#include <QObject>

#include <array>

#include "editing/familyview.h"
#include "editing/linkrules.h"
#include "editing/viewlayout.h"

class QPainter;

namespace kinfold::shell {

class MainWindow;
class FamilyViewWindows;

// A box control: the display text of the individual it holds, a focus
// rectangle while it has the focus, and (the Individual box) a frame.
// Pressing the left button starts a drag unless this is the Individual box;
// releasing it over the Individual box makes this box's individual the
// centre.
class FamilyBoxWidget : public QFrame {
    Q_OBJECT
public:
    FamilyBoxWidget(FamilyViewWindows& view, int id, QWidget* parent);
    int boxId() const { return m_id; }

public slots:
    // The Edit menu's Clear.
    void editClear();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    FamilyViewWindows& m_view;
    int m_id;
    bool m_captured = false;
};

// The lines of one of the core's lists, as an item model.
class FamilyListModel : public QAbstractListModel {
    Q_OBJECT
public:
    FamilyListModel(int listId, QObject* parent);
    // Reads the core's list again when its lines changed.
    void sync();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const editing::FamilyList& list() const;
    int m_listId;
    uint64_t m_revision = ~uint64_t(0);
    int m_rows = 0;
};

// The Children or Spouse(s) list: a left drag onto the Individual box makes
// the line the centre, a click or key shows the line's dependants, a right
// drag moves the line within the list.
class FamilyListWidget : public QListView {
    Q_OBJECT
public:
    FamilyListWidget(FamilyViewWindows& view, int id, QWidget* parent);
    int boxId() const { return m_id; }
    // Shows the core's lines and selection.
    void syncFromCore();

public slots:
    void editClear();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    editing::FamilyList& coreList() const;
    void selectRow(int row);

    FamilyViewWindows& m_view;
    FamilyListModel* m_model;
    int m_id;
    bool m_leftDrag = false;
    bool m_rightDrag = false;
    bool m_captured = false;
    int m_dragStart = -1;
};

class FamilyViewWindows : public QObject {
    Q_OBJECT
public:
    FamilyViewWindows(MainWindow& main, QWidget* client);

    // Window `id` (0 to 6) of the view.
    QWidget* window(int id) const { return m_windows[size_t(id)]; }
    FamilyBoxWidget* box(int id) const;
    FamilyListWidget* list(int id) const;
    MainWindow& main() const { return m_main; }

    // The client measures the layout works from.
    editing::ViewMetrics metrics() const;
    // Moves the seven windows to their places for the client's size.
    void LayoutFamilyView();
    // Shows or hides the seven windows in table order and repaints the
    // client area.
    void ShowFamilyBoxes(bool show);
    bool shown() const;
    // The connecting lines and the captions.
    void PaintFamilyView(QPainter& p) const;
    // Every window shows the core's view again.
    void refresh();

    // The control id of the view window `w` is or lies in, or -1.
    int windowIdOf(const QWidget* w) const;
    // The window under the pointer as a drop target for PlaceIndividual.
    editing::DropTarget dropTarget(const QWidget* w) const;
    // A double click on an individual: the Work Sheet in restricted mode,
    // once the program has one; nothing otherwise.
    void openWorkSheet(editing::IndividualId id);
    // A drop ended over `target`: the focus goes there.
    void focusDropTarget(QWidget* target);

private:
    MainWindow& m_main;
    QWidget* m_client;
    std::array<QWidget*, editing::kFamilyBoxCount> m_windows{};
};

}  // namespace kinfold::shell
