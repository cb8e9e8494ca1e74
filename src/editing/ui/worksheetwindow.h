// The Individual Work Sheet ("SC_INDIVIDUAL"), the modeless dialog in which
// an individual is created, shown, changed and deleted, and the "Event Data"
// dialog ("SC_MISCDATA") it opens on its event list.  Both are thin: their
// rules are editing::WorkSheet's and the event list's (worksheet.h,
// eventlist.h); the windows fill their controls from that state and turn the
// user's typing and clicks into its calls.  What the sheet asks of the main
// window (the Browse window, the Individual List, the menu changes of
// restricted mode) goes through the callbacks below.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

#include <functional>

#include "editing/worksheet.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kinfold::editing::ui {

// Draws a list line whose text holds tabs, each part at its tab stop (given
// in dialog units of the list's font), clipped before the next stop.
class TabStopDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TabStopDelegate(std::vector<int> stops, QObject* parent);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The x of each stop in pixels for `font`.
    std::vector<int> stopPixels(const QFont& font) const;

private:
    std::vector<int> m_stops;
};

// Dialog units in pixels for a font: a horizontal unit is a quarter of the
// average character width, a vertical one an eighth of the character height.
int dialogUnitsX(const QFont& font, int units);
int dialogUnitsY(const QFont& font, int units);

// Moves `window` to the centre of its screen, keeping its size.
void centreOnScreen(QWidget* window);

// "Event Data" ("SC_MISCDATA"), the dialog MISCDATAPROMPTDLGPROC ran: the
// type, date and place of one line of the event list.
class EventDataDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog for line `line` of `list`, for the individual `idText`.
    EventDataDialog(QWidget* owner, const EventList& list, int line, std::string idText);

    // The result (kEventAccepted, kEventRemoved, kEventCancelled) and, after
    // OK, the line's new event.
    const EventLine& event() const { return m_event; }
    QComboBox* types() const { return m_types; }

    void accept() override;
    void reject() override;

private:
    const EventList& m_list;
    int m_line;
    std::string m_idText;
    EventPrompt m_prompt;
    EventLine m_event;
    QComboBox* m_types;
    QLineEdit* m_date;
    QLineEdit* m_place;
};

// "Individual Work Sheet" ("SC_INDIVIDUAL"), the dialog INDIVIDUALDLGPROC
// ran: request() takes its private requests, command() its commands.
class WorkSheetWindow : public QDialog {
    Q_OBJECT
public:
    explicit WorkSheetWindow(QWidget* owner);
    ~WorkSheetWindow() override;

    WorkSheet& sheet() { return m_sheet; }

    // What the sheet asks of the main window.
    std::function<void()> onBrowse;                     // "&Browse": open Browse Individuals (406)
    std::function<void()> onCloseBrowse;                // close Browse Individuals
    std::function<void()> onOpenList;                   // List, unrestricted: the command 102
    std::function<void(bool restricted)> onRestricted;  // restricted mode begins or ends
    std::function<void(bool enabled)> onPrintEnabled;   // the Print command (106)
    std::function<void()> onPrint;                      // request 106

    // Runs the event dialog on `line`; tests replace it to answer the dialog.
    std::function<int(EventDataDialog& dialog)> runEventDialog;

    // Fills the controls from the sheet's state.
    void refresh();

public slots:
    // The private request 1280 with `code` and its parameter.
    void request(int code, qintptr param);
    void privateRequest(int code) { request(code, 0); }
    // Posts the request to itself (it runs after the current event).
    void postRequest(int code, qintptr param = 0);
    // A command of the dialog (a button, 1 for Enter).
    void command(int id);
    // Browse Individuals closed: the Browse button is enabled again.
    void browseClosed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    QLineEdit* lineEdit(int id, bool limited = true);
    void fillEdit(QLineEdit* edit, std::string_view stored);
    void focusSurname();
    void destroySheet();
    // EditEvent: the "Event Data" dialog on line `line` of the event list.
    void EditEvent(int line);
    void setRestricted(bool restricted);

    WorkSheet m_sheet;
    std::vector<QLineEdit*> m_edits;
    QLineEdit* m_married[2] = {};
    QPlainTextEdit* m_notes = nullptr;
    QRadioButton* m_male = nullptr;
    QRadioButton* m_female = nullptr;
    QLabel* m_id = nullptr;
    QListWidget* m_spouses = nullptr;
    QListWidget* m_events = nullptr;
    std::vector<QPushButton*> m_buttons;
    bool m_destroying = false;
    bool m_restrictedShown = false;  // what onRestricted was last told
};

}  // namespace kinfold::editing::ui
