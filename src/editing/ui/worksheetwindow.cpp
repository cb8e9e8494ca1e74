// The Individual Work Sheet and the Event Data dialog.
#include "editing/ui/worksheetwindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "editing/fieldtext.h"
#include "editing/ui/itemtext.h"

namespace kinfold::editing::ui {

namespace {

QString shown(std::string_view stored)
{
    std::string utf8 = shownText(stored);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string utf8(const QString& text)
{
    QByteArray b = text.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// The notes hold their lines separated by CR LF; the edit by LF.
QString notesForEdit(std::string_view stored)
{
    return shown(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string notesFromEdit(const QString& text)
{
    // Existing CR LF pairs are first reduced to LF, so that the second step cannot double their
    // CR: "a\r\nb" becomes "a\nb" and then "a\r\nb" again, not "a\r\r\nb".
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return utf8(t);
}

// An edit whose typing limit is `limit` and that still takes a longer value
// whole: the limit grows to the length of what it is given.
void setLimitedText(QLineEdit* edit, const QString& text, int limit)
{
    // The limit has to be set before the text, because QLineEdit cuts a text longer than its
    // limit. With a limit of 10, a value of 14 characters raises it to 14, and a later value of 5
    // characters brings it back to 10.
    edit->setMaxLength(std::max(limit, int(text.size())));
    edit->setText(text);
    // setText() leaves the cursor at the end; moving it to the start shows the beginning of a long
    // value.
    edit->setCursorPosition(0);
}

QPushButton* pushButton(QWidget* parent, int id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    setControlId(b, id);
    // Inside a dialog a push button is auto-default unless told otherwise, and would become the
    // default button whenever it takes the focus. Callers that want a default button set it
    // themselves.
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const QString& text, QWidget* buddy = nullptr)
{
    auto* l = new QLabel(text, parent);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

constexpr int kEventLineHeightPad = 2;

}  // namespace

// Horizontal units are quarters of the font's average letter width, measured over the 52 letters
// and rounded. If the alphabet is 364 pixels wide, 364 / 26 is 14 and (14 + 1) / 2 gives a base of
// 7, so 40 units are 40 * 7 / 4 = 70 pixels. Multiplying before dividing keeps small counts from
// being lost to integer division.
int dialogUnitsX(const QFont& font, int units)
{
    QFontMetrics fm(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int base = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    return units * base / 4;
}

// Vertical units are eighths of the font's height: with a height of 16 pixels, 4 units are 8
// pixels.
int dialogUnitsY(const QFont& font, int units)
{
    return units * QFontMetrics(font).height() / 8;
}

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QSize size = window->frameGeometry().size();
    // Before the window is shown its frame has no dependable size, so the size hint stands in for
    // it. The constructors below call this while their windows are still hidden.
    if (!window->isVisible() || size.isEmpty())
        size = window->sizeHint();
    // The offset is never negative: a window 1200 pixels wide on an area of 1000 would get -100,
    // and is placed at the area's left edge instead, so its top left corner stays in view.
    window->move(area.left() + std::max(0, (area.width() - size.width()) / 2),
                 area.top() + std::max(0, (area.height() - size.height()) / 2));
}

// ----------------------------------------------------------- TabStopDelegate

TabStopDelegate::TabStopDelegate(std::vector<int> stops, QObject* parent)
    : QStyledItemDelegate(parent), m_stops(std::move(stops))
{}

// Both paint() and the captions above the event list take their positions from here, which keeps
// the headings over their columns.
std::vector<int> TabStopDelegate::stopPixels(const QFont& font) const
{
    std::vector<int> out;
    for (int s : m_stops)
        out.push_back(dialogUnitsX(font, s));
    return out;
}

void TabStopDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws the item without its text, that is the background and the selection. The
    // columns are then drawn over it by hand, as the style would place the text as one run.
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);

    const bool selected = opt.state & QStyle::State_Selected;
    p->save();
    p->setPen(opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    const std::vector<int> stops = stopPixels(opt.font);
    const QStringList parts = text.split(QLatin1Char('\t'));
    const int left = opt.rect.left() + 3;
    // A line with fewer parts than there are stops leaves the remaining columns empty. With three
    // stops, "a\tb\tc\td" is drawn as "a", "b" and "c d": the surplus parts are joined with blanks
    // in the last column.
    for (qsizetype i = 0; i < parts.size() && size_t(i) < stops.size(); ++i) {
        const int x = left + stops[size_t(i)];
        // Each column but the last ends 4 pixels before the next one starts. With stops at 0 and
        // 60 and `left` at 3, the first cell runs from 3 to 59 and is 56 pixels wide. The clip
        // below cuts a longer text there, so it cannot run into its neighbour.
        const int right = size_t(i) + 1 < stops.size() ? left + stops[size_t(i) + 1] - 4 : opt.rect.right();
        const QRect cell(x, opt.rect.top(), std::max(0, right - x), opt.rect.height());
        // The last column takes the rest of the line, tabs and all.
        const QString part = size_t(i) + 1 < stops.size() ? parts[i] : parts.mid(i).join(QLatin1Char(' '));
        p->setClipRect(cell);
        p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
    }
    // The view paints its other items with the same painter, so the pen and the clip set here must
    // not outlive this call.
    p->restore();
}

// ----------------------------------------------------------- EventDataDialog

EventDataDialog::EventDataDialog(QWidget* owner, const EventList& list, int line, std::string idText)
    : QDialog(owner), m_list(list), m_line(line), m_idText(std::move(idText))
{
    setObjectName("SC_MISCDATA");
    setWindowTitle(tr("Event Data"));
    // The prompt supplies everything the controls start with: the event types, the one selected,
    // the date, the place and whether Remove can be used. It is kept because accept() hands it
    // back to eventPromptOk().
    m_prompt = openEventPrompt(list, line);

    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("combo%1").arg(kEventTypeCombo));
    setControlId(m_types, kEventTypeCombo);
    // The combo box is filled in the order of the prompt's choices, so its current index is also
    // an index into them. accept() passes that index on; sorting the box would make it name
    // another type.
    for (const EventChoice& c : m_prompt.choices)
        m_types->addItem(shown(c.name), QString::fromLatin1(c.tag.data(), qsizetype(c.tag.size())));
    m_types->setCurrentIndex(m_prompt.selected);
    m_date = new QLineEdit(this);
    m_date->setObjectName(QStringLiteral("edit%1").arg(kEventDateEdit));
    setControlId(m_date, kEventDateEdit);
    setLimitedText(m_date, shown(m_prompt.date), int(kEditChars));
    m_place = new QLineEdit(this);
    m_place->setObjectName(QStringLiteral("edit%1").arg(kEventPlaceEdit));
    setControlId(m_place, kEventPlaceEdit);
    setLimitedText(m_place, shown(m_prompt.place), int(kEditChars));
    m_date->setMinimumWidth(dialogUnitsX(font(), 190));

    auto* typeLabel = label(this, tr("Type:"), m_types);
    setControlId(typeLabel, kEventTypeLabel);
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(8);
    form->addWidget(typeLabel, 0, 0, Qt::AlignRight);
    form->addWidget(m_types, 0, 1);
    form->addWidget(label(this, tr("Date:"), m_date), 1, 0, Qt::AlignRight);
    form->addWidget(m_date, 1, 1);
    form->addWidget(label(this, tr("Place:"), m_place), 2, 0, Qt::AlignRight);
    form->addWidget(m_place, 2, 1);

    QPushButton* ok = pushButton(this, kEventOkButton, tr("&OK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QPushButton* remove = pushButton(this, kEventRemoveButton, tr("&Remove"));
    remove->setEnabled(m_prompt.removeEnabled);
    QPushButton* cancel = pushButton(this, kEventCancelButton, tr("&Cancel"));
    connect(ok, &QPushButton::clicked, this, &EventDataDialog::accept);
    // Remove ends the dialog directly with its own result and skips eventPromptOk(), so whatever
    // was typed is not looked at.
    connect(remove, &QPushButton::clicked, this, [this] { done(kEventRemoved); });
    connect(cancel, &QPushButton::clicked, this, &EventDataDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(remove);
    buttons->addWidget(cancel);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addLayout(buttons);
    adjustSize();
    // Only the height is fixed; the user can still widen the dialog for a long place.
    setFixedHeight(sizeHint().height());
    centreOnScreen(this);
}

void EventDataDialog::accept()
{
    // A negative result means the input was not taken and the dialog stays open. Any other value
    // becomes the result of exec(), which EditEvent() passes to applyEventPrompt().
    int r = eventPromptOk(m_list, m_line, m_prompt, m_types->currentIndex(), utf8(m_date->text()),
                          utf8(m_place->text()), m_idText, m_event);
    if (r < 0)
        return;  // told why; the dialog stays with what was typed
    done(r);
}

void EventDataDialog::reject()
{
    // Cancel, Escape and the close box all arrive here, so the caller sees kEventCancelled for
    // each of them and not QDialog's own rejected code.
    done(kEventCancelled);
}

// ----------------------------------------------------------- WorkSheetWindow

WorkSheetWindow::WorkSheetWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_INDIVIDUAL");
    setWindowTitle(tr("Individual Work Sheet"));
    setModal(false);
    // EditEvent() runs its dialog through this member, so another function assigned here can
    // answer the dialog without exec().
    runEventDialog = [](EventDataDialog& d) { return d.exec(); };

    // The name, the four vital events and the id.
    QLineEdit* surname = lineEdit(kSurnameEdit);
    QLineEdit* name = lineEdit(kNameEdit);
    m_id = new QLabel(this);
    m_id->setObjectName(QStringLiteral("static%1").arg(kIdText));
    setControlId(m_id, kIdText);
    m_id->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_id->setMinimumWidth(dialogUnitsX(font(), 40));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(label(this, tr("Surname:"), surname), 0, 0, Qt::AlignRight);
    auto* names = new QHBoxLayout;
    names->setSpacing(8);
    names->addWidget(surname, 4);
    names->addSpacing(6);
    names->addWidget(label(this, tr("Name:"), name));
    names->addWidget(name, 5);
    names->addSpacing(6);
    names->addWidget(m_id);
    grid->addLayout(names, 0, 1, 1, 2);
    auto* dateHead = new QLabel(tr("Date"), this);
    auto* placeHead = new QLabel(tr("Place"), this);
    grid->addWidget(dateHead, 1, 1);
    grid->addWidget(placeHead, 1, 2);
    struct Vital {
        const char* caption;
        int date;
        int place;
    };
    // Each entry is one row of the grid: the caption and the control ids of its date and place
    // edits. The captions are only marked for translation here; tr() looks them up in the loop
    // below.
    const Vital vitals[] = {
        {QT_TR_NOOP("Born:"), kDateBornEdit, kPlaceBornEdit},
        {QT_TR_NOOP("Christened:"), kDateChristenedEdit, kPlaceChristenedEdit},
        {QT_TR_NOOP("Died:"), kDateDiedEdit, kPlaceDiedEdit},
        {QT_TR_NOOP("Buried:"), kDateBuriedEdit, kPlaceBuriedEdit},
    };
    // Row 0 holds the names and row 1 the column headings, so the four events fill rows 2 to 5.
    int row = 2;
    for (const Vital& v : vitals) {
        QLineEdit* date = lineEdit(v.date);
        QLineEdit* place = lineEdit(v.place);
        date->setMinimumWidth(dialogUnitsX(font(), 70));
        grid->addWidget(label(this, tr(v.caption), date), row, 0, Qt::AlignRight);
        grid->addWidget(date, row, 1);
        grid->addWidget(place, row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 5);

    // Sex.
    auto* sex = new QGroupBox(tr("Sex:"), this);
    sex->setObjectName(QStringLiteral("group%1").arg(kSexGroup));
    setControlId(sex, kSexGroup);
    m_male = new QRadioButton(tr("Male"), sex);
    m_female = new QRadioButton(tr("Female"), sex);
    m_male->setObjectName(QStringLiteral("button%1").arg(kMaleButton));
    m_female->setObjectName(QStringLiteral("button%1").arg(kFemaleButton));
    setControlId(m_male, kMaleButton);
    setControlId(m_female, kFemaleButton);
    auto* sexLayout = new QVBoxLayout(sex);
    sexLayout->addWidget(m_male);
    sexLayout->addWidget(m_female);
    auto* sexGroup = new QButtonGroup(this);
    sexGroup->addButton(m_male);
    sexGroup->addButton(m_female);
    // clicked() comes from the user's action only. toggled() would also fire when refresh() sets
    // the buttons and would report that to the sheet as a change.
    connect(m_male, &QRadioButton::clicked, this, [this] { m_sheet.sexClicked(true); });
    connect(m_female, &QRadioButton::clicked, this, [this] { m_sheet.sexClicked(false); });

    // The spouses with the selected marriage's date and place.
    m_spouses = new QListWidget(this);
    m_spouses->setObjectName(QStringLiteral("list%1").arg(kSpouseListBox));
    setControlId(m_spouses, kSpouseListBox);
    m_spouses->setFixedHeight(QFontMetrics(font()).height() * 4 + 6);
    // A click selects a line even when it is the selected one already.
    auto selectSpouse = [this](int line) {
        // The current row is -1 when the list has no current line, and there is then no marriage
        // to select.
        if (line < 0)
            return;
        m_sheet.selectSpouse(line);
        // This runs inside the list's own signal. refresh() blocks the list's signals while it
        // sets the row, so it does not lead back here.
        refresh();
    };
    connect(m_spouses, &QListWidget::currentRowChanged, this, selectSpouse);
    connect(m_spouses, &QListWidget::itemClicked, this,
            [this, selectSpouse](QListWidgetItem* item) { selectSpouse(m_spouses->row(item)); });
    connect(m_spouses, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The row is taken from `item` before refresh(), which may clear the list and delete the
        // item.
        if (m_sheet.openSpouse(m_spouses->row(item))) {
            refresh();
            focusSurname();
        }
    });
    m_married[0] = lineEdit(kDateMarriedEdit);
    m_married[1] = lineEdit(kPlaceMarriedEdit);
    m_married[0]->setMinimumWidth(dialogUnitsX(font(), 60));
    auto* marriage = new QGridLayout;
    marriage->setHorizontalSpacing(8);
    marriage->setVerticalSpacing(6);
    marriage->addWidget(label(this, tr("Spouse:"), m_spouses), 0, 0, Qt::AlignRight | Qt::AlignTop);
    marriage->addWidget(m_spouses, 0, 1, 2, 1);
    marriage->addWidget(label(this, tr("Married:"), m_married[0]), 0, 2, Qt::AlignRight);
    marriage->addWidget(m_married[0], 0, 3);
    marriage->addWidget(m_married[1], 0, 4);
    marriage->setRowStretch(1, 1);
    marriage->setColumnStretch(1, 3);
    marriage->setColumnStretch(3, 2);
    marriage->setColumnStretch(4, 4);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(12);
    middle->addWidget(sex);
    middle->addLayout(marriage, 1);

    // The events, under their column captions.
    m_events = new QListWidget(this);
    m_events->setObjectName(QStringLiteral("list%1").arg(kEventListBox));
    setControlId(m_events, kEventListBox);
    auto* tabs = new TabStopDelegate({kEventTabStops.begin(), kEventTabStops.end()}, m_events);
    m_events->setItemDelegate(tabs);
    m_events->setUniformItemSizes(true);
    m_events->setMinimumHeight(QFontMetrics(font()).height() * 5 + 6);
    connect(m_events, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { EditEvent(m_events->row(item)); });
    auto* eventHeads = new QWidget(this);
    {
        const std::vector<int> px = tabs->stopPixels(font());
        const char* captions[] = {QT_TR_NOOP("Event"), QT_TR_NOOP("Date"), QT_TR_NOOP("Place")};
        // The captions are matched to the stops by index, so kEventTabStops must not hold more
        // entries than there are captions.
        for (size_t i = 0; i < px.size(); ++i) {
            auto* h = new QLabel(tr(captions[i]), eventHeads);
            // The 3 pixels repeat the left inset used in TabStopDelegate::paint(), and the frame
            // width allows for the list's border. A change to one of these places has to be made
            // in the other.
            h->move(px[i] + 3 + m_events->frameWidth(), 0);
        }
        // The labels are placed by hand and belong to no layout, so the widget would otherwise
        // claim no height for them.
        eventHeads->setFixedHeight(QFontMetrics(font()).height() + 2);
    }

    // The notes: Enter starts a new line.
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("edit%1").arg(kNotesEdit));
    setControlId(m_notes, kNotesEdit);
    // Tab moves on to the next control instead of putting a tab character into the notes.
    m_notes->setTabChangesFocus(true);
    m_notes->setMinimumHeight(QFontMetrics(font()).height() * 5 + 8);
    // QPlainTextEdit has no signal for typing alone: textChanged also fires when the text is set
    // by code. refresh() therefore blocks signals while it fills the notes, or showing an
    // individual would count as an edit.
    connect(m_notes, &QPlainTextEdit::textChanged, this,
            [this] { m_sheet.editChanged(kNotesEdit, notesFromEdit(m_notes->toPlainText())); });

    // The buttons.
    struct Button {
        int id;
        const char* text;
    };
    const Button buttons[] = {
        {kSheetSave, QT_TR_NOOP("&Save")},     {kSheetDelete, QT_TR_NOOP("&Delete")},
        {kSheetNext, QT_TR_NOOP("&Next")},     {kSheetPrevious, QT_TR_NOOP("&Previous")},
        {kSheetSearch, QT_TR_NOOP("S&earch")}, {kSheetList, QT_TR_NOOP("&List")},
        {kSheetBrowse, QT_TR_NOOP("&Browse")}, {kSheetClose, QT_TR_NOOP("&Close")},
    };
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(6);
    for (const Button& b : buttons) {
        QPushButton* button = pushButton(this, b.id, tr(b.text));
        // Being the default button does not make Enter in an edit save the sheet: keyPressEvent()
        // takes the key before QDialog could click the button.
        if (b.id == kSheetSave)
            button->setDefault(true);
        // The id is captured by value because `b` refers to an array that is gone once the
        // constructor returns.
        connect(button, &QPushButton::clicked, this, [this, id = b.id] { command(id); });
        m_buttons.push_back(button);
        buttonRow->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addLayout(grid);
    layout->addLayout(middle);
    layout->addWidget(eventHeads);
    layout->addWidget(m_events, 2);
    layout->addWidget(label(this, tr("Notes:"), m_notes));
    layout->addWidget(m_notes, 3);
    layout->addLayout(buttonRow);

    // The controls are filled before the window is measured, and the sheet decides from the start
    // which of them are enabled.
    refresh();
    int height = sizeHint().height();
    // The window stays 60 pixels short of the usable screen height: a hint of 780 on a screen with
    // 700 available gives 640. The notes and the events have the stretch and give up the space.
    if (QScreen* screen = this->screen())
        height = std::min(height, screen->availableGeometry().height() - 60);
    resize(std::max(sizeHint().width(), dialogUnitsX(font(), 330)), height);
    centreOnScreen(this);
}

WorkSheetWindow::~WorkSheetWindow() = default;

QLineEdit* WorkSheetWindow::lineEdit(int id, bool limited)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    setControlId(e, id);
    if (limited)
        e->setMaxLength(int(kEditChars));
    // Only what the user types is a change notification of the edit; the
    // sheet's own filling is told to the sheet as what it is.
    connect(e, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { m_sheet.editChanged(id, utf8(text)); });
    // The two marriage edits are left out because they show the selected marriage and not a field
    // of the individual. refresh() fills them separately through `m_married`.
    if (id != kDateMarriedEdit && id != kPlaceMarriedEdit)
        m_edits.push_back(e);
    return e;
}

void WorkSheetWindow::fillEdit(QLineEdit* edit, std::string_view stored)
{
    setLimitedText(edit, shown(stored), int(kEditChars));
}

// Brings every control in line with `m_sheet`, which holds the data; the controls only show it. It
// has to follow each change made to the sheet by code, and can be called at any time, since
// signals that would report the filling as user input are blocked.
void WorkSheetWindow::refresh()
{
    for (QLineEdit* e : m_edits) {
        const int f = fieldOfControl(controlIdOf(e));
        // The text is set only when it differs, because setText() moves the cursor and drops the
        // undo history. An edit whose id belongs to no field gets a negative `f`: its text is left
        // alone, but it is still enabled or disabled.
        if (f >= 0 && shown(m_sheet.field(f)) != e->text()) {
            QSignalBlocker block(e);
            fillEdit(e, m_sheet.field(f));
        }
        e->setEnabled(m_sheet.enabled(controlIdOf(e)));
    }
    {
        QSignalBlocker block(m_notes);
        // Both sides are compared with LF line ends. Against the stored CR LF any notes of several
        // lines would look changed, and setPlainText() would reset the cursor and the undo history
        // each time.
        const QString notes = notesForEdit(m_sheet.field(genealogy::kNotes));
        if (m_notes->toPlainText() != notes)
            m_notes->setPlainText(notes);
    }
    m_male->setChecked(m_sheet.male());
    m_female->setChecked(!m_sheet.male());
    m_id->setText(shown(m_sheet.idText()));
    {
        QSignalBlocker block(m_spouses);
        QStringList lines;
        for (const SpouseLine& l : m_sheet.spouses())
            lines << shown(l.text);
        QStringList current;
        for (int i = 0; i < m_spouses->count(); ++i)
            current << m_spouses->item(i)->text();
        // The items are replaced only when the lines themselves changed. A mere change of
        // selection, often made from this list's own click, leaves them in place.
        if (lines != current) {
            m_spouses->clear();
            m_spouses->addItems(lines);
        }
        m_spouses->setCurrentRow(m_sheet.selectedSpouse());
    }
    for (int k = 0; k < 2; ++k) {
        QSignalBlocker block(m_married[k]);
        const std::string& v = k == 0 ? m_sheet.marriedDate() : m_sheet.marriedPlace();
        if (shown(v) != m_married[k]->text())
            fillEdit(m_married[k], v);
        m_married[k]->setEnabled(m_sheet.enabled(k == 0 ? kDateMarriedEdit : kPlaceMarriedEdit));
    }
    {
        QSignalBlocker block(m_events);
        // The event list is rebuilt each time, so the row is kept by number and held to the last
        // line: row 4 with four lines left becomes min(4, 3) = 3. With no current row, or an empty
        // list, the result is -1 and nothing is current.
        const int keep = m_events->currentRow();
        m_events->clear();
        const EventList& events = m_sheet.events();
        for (int i = 0; i < events.count(); ++i) {
            auto* item = new QListWidgetItem(shown(events.text(i)), m_events);
            if (i > 0) {
                const std::string& tag = events.event(i).tag;
                item->setData(Qt::UserRole, QString::fromLatin1(tag.data(), qsizetype(tag.size())));
            }
        }
        m_events->setCurrentRow(std::min(keep, m_events->count() - 1));
    }
    for (QPushButton* b : m_buttons)
        b->setEnabled(m_sheet.enabled(controlIdOf(b)));
}

// The surname can be missing or disabled, and a disabled edit takes no focus, so the date of birth
// is the second choice.
void WorkSheetWindow::focusSurname()
{
    if (QWidget* s = dialogItem(this, kSurnameEdit)) {
        if (s->isEnabled()) {
            s->setFocus();
            return;
        }
    }
    if (QWidget* d = dialogItem(this, kDateBornEdit))
        d->setFocus();
}

void WorkSheetWindow::setRestricted(bool restricted)
{
    // The owner is told only when the state changes. It is stored before the callback runs, so a
    // nested call with the same value ends here.
    if (restricted == m_restrictedShown)
        return;
    m_restrictedShown = restricted;
    if (onRestricted)
        onRestricted(restricted);
}

void WorkSheetWindow::request(int code, qintptr param)
{
    switch (code) {
    case kSheetRequestNew:
        // A Browse window of the last individual has nothing to show a new
        // one: it goes, so it cannot fill the new sheet with someone else.
        if (onCloseBrowse)
            onCloseBrowse();
        // The sheet is told that Browse is gone before the new individual starts, so that
        // refresh() below enables the controls for a sheet without a Browse window.
        m_sheet.setBrowseOpen(false);
        m_sheet.startNew();
        setRestricted(false);
        if (onPrintEnabled)
            onPrintEnabled(false);
        refresh();
        focusSurname();
        break;
    case kSheetRequestModify:
        m_sheet.showModify(param == kRestrictedParam);
        // The state is read back from the sheet instead of being taken from `param`, so the owner
        // hears what the sheet is really showing.
        setRestricted(m_sheet.restricted());
        if (onPrintEnabled)
            onPrintEnabled(true);
        refresh();
        focusSurname();
        break;
    case kSheetRequestClose:
    case kSheetRequestList:
        // The sheet has the last word: if it does not agree to close, the window stays and is only
        // brought up to date.
        if (m_sheet.closeRequested())
            destroySheet();
        else
            refresh();
        break;
    case kSheetRequestPrint:
        if (onPrint)
            onPrint();
        break;
    case kSheetRequestShowAgain:
        m_sheet.showCurrentIndividual();
        refresh();
        focusSurname();
        break;
    case kSheetRequestClearChanged:
        m_sheet.clearChanged();
        break;
    default:
        break;
    }
}

void WorkSheetWindow::postRequest(int code, qintptr param)
{
    // The request runs from the event loop, after the handler that posted it has returned, so a
    // button is not closing its window in the middle of its own click. With `this` as the context,
    // the request is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, code, param] { request(code, param); });
}

void WorkSheetWindow::command(int id)
{
    switch (id) {
    case kSheetEnter:
        if (m_notes->hasFocus())
            m_notes->insertPlainText(QStringLiteral("\n"));
        break;
    case kSheetSave: {
        WorkSheet::SaveResult r = m_sheet.save();
        // Refreshed whatever the result, before the window is possibly asked to close.
        refresh();
        if (r == WorkSheet::kSavedAndClosed)
            postRequest(kSheetRequestClose);
        break;
    }
    case kSheetDelete: {
        bool deleted = m_sheet.deleteIndividual();
        focusSurname();
        // Closing after a deletion takes the same way as the Close button, confirmLeave()
        // included, once this click has been dealt with.
        if (deleted)
            QTimer::singleShot(0, this, [this] { command(kSheetClose); });
        break;
    }
    case kSheetNext:
    case kSheetPrevious:
    case kSheetSearch: {
        bool shownOther = id == kSheetNext       ? m_sheet.next()
                          : id == kSheetPrevious ? m_sheet.previous()
                                                 : m_sheet.search();
        // When no other individual was found or chosen, the controls and the focus stay as they
        // are.
        if (shownOther) {
            refresh();
            focusSurname();
        }
        break;
    }
    case kSheetList:
    case kSheetClose:
        if (!m_sheet.confirmLeave())
            break;
        // The button's id is posted as the request code, so it has to equal the code of a case in
        // request(); any other value would do nothing. The closing is only queued here, so the
        // mode and the restriction tested next are still those of the open sheet.
        postRequest(id);
        if (id == kSheetList && m_sheet.mode() == kModeModify && !m_sheet.restricted() && onOpenList)
            onOpenList();
        break;
    case kSheetBrowse:
        // Set before refresh(), so the buttons already reflect the open Browse window when the
        // owner is asked to show it. browseClosed() is the counterpart the owner calls when that
        // window goes.
        m_sheet.setBrowseOpen(true);
        refresh();
        if (onBrowse)
            onBrowse();
        break;
    default:
        break;
    }
}

void WorkSheetWindow::browseClosed()
{
    m_sheet.setBrowseOpen(false);
    refresh();
}

void WorkSheetWindow::EditEvent(int line)
{
    EventDataDialog dialog(this, m_sheet.events(), line, m_sheet.idText());
    int result = runEventDialog(dialog);
    // Every result is passed on, cancelled and removed included, and applyEventPrompt() sorts them
    // out. The dialog object must still exist here, as its event is read after it has ended.
    applyEventPrompt(m_sheet.events(), line, result, dialog.event());
    refresh();
}

void WorkSheetWindow::destroySheet()
{
    if (onCloseBrowse)
        onCloseBrowse();
    // Read before closed(), so the test below does not depend on the state closed() leaves behind.
    const bool restricted = m_sheet.restricted();
    m_sheet.closed();
    if (restricted)
        setRestricted(false);
    // Must be set before close(): closeEvent() would otherwise refuse and start the Close command
    // again.
    m_destroying = true;
    close();
}

void WorkSheetWindow::keyPressEvent(QKeyEvent* e)
{
    // Enter is the dialog's command 1, never a click on Save; Escape is its
    // command 2, which the sheet does not handle.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // The key is accepted and goes no further, since QDialog would click the default
            // button on Enter and call reject() on Escape. Enter on the numeric keypad carries
            // KeypadModifier, which is why that modifier is let through above.
            command(kSheetEnter);
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void WorkSheetWindow::closeEvent(QCloseEvent* e)
{
    if (m_destroying) {
        // Not QDialog's: that would ask reject(), which the sheet ignores.
        e->accept();
        return;
    }
    // The window's own close box is the Close button.
    e->ignore();
    // The first close event is refused and turned into a command: confirmLeave() asks, the request
    // is posted, and destroySheet() then calls close() a second time with `m_destroying` set,
    // which is accepted above.
    command(kSheetClose);
}

// Left empty on purpose: QDialog's version would hide the window without confirmLeave() and
// without telling the sheet that it was closed.
void WorkSheetWindow::reject() {}

}  // namespace kinfold::editing::ui
