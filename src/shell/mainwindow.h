// The main window: the menu "KinfoldMenu", the accelerators, the toolbar,
// the hint bar, the banner shown while the family view is hidden, and the
// dispatch of every command number.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>

#include "editing/linkrules.h"

class QDialog;
class QMenu;

namespace kinfold::editing::ui {
class DialogLinkQuestions;
class PickListWindow;
class WorkSheetWindow;
}  // namespace kinfold::editing::ui

namespace kinfold::shell {

class Shell;
class MainWindow;
class FamilyViewWindows;
class BrowseWindow;
class PrintCommands;

// The About box: program name, version and what it is.
QDialog* createAboutBox(QWidget* owner);

// A 40 x 40 picture button of the toolbar; its object name is "button<id>".
class ToolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolButton(int id, const QString& text, const QString& bitmap, QWidget* parent);
    int id() const { return m_id; }
    QSize sizeHint() const override;
    // The picture drawn on the face: the image, or its embossed form when
    // the button is disabled.
    QImage faceImage() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    // A disabled button lets the pointer through to the client area, which
    // shows the button's hint all the same.
    void changeEvent(QEvent* e) override;

private:
    int m_id;
    QString m_bitmap;
};

// The client area below the menu bar: toolbar buttons along its top, the
// banner, the hint bar along its bottom.
class ClientArea : public QWidget {
    Q_OBJECT
public:
    explicit ClientArea(MainWindow* main);
    // The strip the hint bar occupies.
    QRect hintRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // A button's hint, also for a disabled button (whose mouse moves reach
    // this window); leaving the toolbar clears it.
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void pointerAt(const QPoint& pos);
    void paintHintBar(QPainter& p);
    void paintBanner(QPainter& p);
    MainWindow* m_main;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Shell& shell);
    ~MainWindow() override;

    // Carries out a command number exactly as its menu item, accelerator
    // or button does.
    void command(int id);
    // The private request 1280: sent (finished before the call returns) or
    // posted (runs after the current command).  Result 1 for the codes this
    // window knows, else 0.
    int sendRequest(int code, qintptr param = 0);
    void postRequest(int code, qintptr param = 0);

    // The hint bar.
    void ShowHint(int id);
    // A text of the core's in the hint bar (hintId() is then -1).
    void showHintText(const QString& text);
    int hintId() const { return m_hintId; }
    QString hintText() const;

    QAction* action(int id) const { return m_actions.value(id); }
    ToolButton* button(int id) const { return m_buttons.value(id); }
    QMenu* popup(int position) const { return m_popups.at(static_cast<size_t>(position)); }
    ClientArea* client() const { return m_client; }
    ToolButton* lastHoverButton() const { return m_lastHover; }
    void setLastHoverButton(ToolButton* b) { m_lastHover = b; }

    // Menu items and buttons by command number; commands whose owners are
    // not part of the program stay grayed whatever is asked.
    void setMenuItemEnabled(int id, bool enabled);
    void setButtonEnabled(int id, bool enabled);
    void setRelationsEnabled(bool enabled);

    // True while the family view is shown (its Individual box is visible).
    bool familyViewShown() const;
    // The family view's windows, and the pick list while it exists.
    FamilyViewWindows* familyViewWindows() const { return m_view; }
    editing::ui::PickListWindow* pickList() const;
    // The Individual Work Sheet and Browse Individuals while they exist.
    editing::ui::WorkSheetWindow* workSheet() const;
    BrowseWindow* browseWindow() const;

    // Places the pick list's selected individual into `target`, as a drop
    // or a Relations command does, and repaints the view.
    void placeIndividual(const editing::DropTarget& target);
    // The Work Sheet, in restricted mode, on CurrentIndividual (a double
    // click, the pick list's Edit); the pick list is hidden meanwhile.
    // Nothing while the program has no Work Sheet.
    void editCurrentIndividual();

    // The window the Edit commands act on.
    QWidget* lastFocus() const { return m_lastFocus; }
    // Sets the Edit menu from LastFocus as the Edit popup does when it opens.
    void updateEditMenu();

    // The help window and the About box (made once, raised when asked again).
    QWidget* helpWindow() const { return m_help; }
    void showAbout();

    // Runs a long operation framed as the commands do: main window
    // disabled, busy state on, then both undone.
    void runFramed(const std::function<void()>& work);

    // Print, Printer Setup and the charts and reports.
    PrintCommands& printing() const { return *m_print; }

signals:
    // Every command number that reaches the window (tests watch it).
    void commandIssued(int id);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildMenu();
    void buildToolbar();
    void onFocusChanged(QWidget* old, QWidget* now);
    void editCommand(int id);
    void importData();
    void exportAll();
    // Export Data and Show Relationship, on the centre's family tree
    // (familytreecommands.cpp).
    void exportData();
    void showRelationship();
    void reindexData();
    void helpIndex();
    void showView();
    void hideView();
    void showPickList(bool show);
    void openPickList();
    void openWorkSheet();
    void openBrowse();
    void runIndividualList();
    // Restricted mode of the Work Sheet begins (the commands that would
    // change the family view grayed) or ends (undone, the pick list shown).
    void restrictForWorkSheet(bool restricted);

    Shell& m_shell;
    ClientArea* m_client = nullptr;
    QHash<int, QAction*> m_actions;
    QHash<int, ToolButton*> m_buttons;
    std::array<QMenu*, 4> m_popups{};
    QPointer<QWidget> m_lastFocus;
    QPointer<ToolButton> m_lastHover;
    QPointer<QWidget> m_help;
    QPointer<QWidget> m_about;
    int m_hintId = 0;
    QString m_hintText;
    QObject* m_accelFilter = nullptr;
    FamilyViewWindows* m_view = nullptr;
    std::unique_ptr<editing::ui::DialogLinkQuestions> m_questions;
    std::unique_ptr<PrintCommands> m_print;
    void printerSetup();
};

}  // namespace kinfold::shell
