// The Marriage Data and Spouse List dialogs.
#include "editing/ui/marriagedialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "editing/ui/itemtext.h"
#include "genealogy/textout.h"

namespace kinfold::editing::ui {

namespace {

constexpr int kDateEdit = 3006;
constexpr int kPlaceEdit = 3007;
constexpr int kPromptText = 4002;
constexpr int kSpouseList = 3017;

QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // The object names carry the numbers 1 and 2 of OK and Cancel. No control id is set on these
    // buttons, so dialogItem() does not find them.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("button1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("button2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLineEdit* fieldEdit(QDialog* dialog, int id)
{
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setMaxLength(int(kMarriageFieldChars));
    edit->setMinimumWidth(260);
    // MarriagePromptDialog::ask() finds the edit again by this id, not by the object name, so
    // without it the typed text would read as empty.
    setControlId(edit, id);
    return edit;
}

}  // namespace

QString displayString(std::string_view stored)
{
    std::string utf8 = genealogy::StoredTextToUtf8(stored);
    // The length is passed along, so the text is taken whole and does not end at the first zero
    // byte.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

MarriagePromptDialog::MarriagePromptDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_MARRIAGEPROMPT");
    setWindowTitle(tr("Marriage Data"));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QLineEdit* date = fieldEdit(this, kDateEdit);
    QLineEdit* place = fieldEdit(this, kPlaceEdit);
    auto* dateLabel = new QLabel(tr("&Date:"), this);
    auto* placeLabel = new QLabel(tr("&Place:"), this);
    dateLabel->setBuddy(date);
    placeLabel->setBuddy(place);
    form->addRow(dateLabel, date);
    form->addRow(placeLabel, place);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
    adjustSize();
    setFixedSize(sizeHint());
}

bool MarriagePromptDialog::ask(std::string& date, std::string& place)
{
    // On Cancel the function returns before either string is written, so the caller's values stay
    // as they were.
    if (exec() != QDialog::Accepted)
        return false;
    genealogy::TextBlock block;
    block.allocate(3);
    // One block serves both fields. Each text is copied into its own std::string before the next
    // GetItemText() overwrites the block.
    date = std::string(GetItemText(this, block, kDateEdit).str());
    place = std::string(GetItemText(this, block, kPlaceEdit).str());
    return true;
}

SelectMarriageDialog::SelectMarriageDialog(QWidget* owner, SpouseListArea& area)
    : QDialog(owner), m_area(area)
{
    setObjectName("SC_SELMARRIAGE");
    setWindowTitle(tr("Spouse List"));
    auto* text = new QLabel(displayString(spouseListPrompt(area.name)), this);
    text->setObjectName(QStringLiteral("static%1").arg(kPromptText));
    setControlId(text, kPromptText);
    text->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list%1").arg(kSpouseList));
    setControlId(m_list, kSpouseList);
    // The lines are kept as a member because the list shows them in the same order: a row of
    // `m_list` is also the index of its line in `m_lines`, and accept() relies on that. Sorting or
    // filtering the widget alone would break the match.
    m_lines = spouseListLines(area);
    for (const ListLine& l : m_lines.lines)
        m_list->addItem(displayString(l.text));
    connect(m_list, &QListWidget::itemDoubleClicked, this, &SelectMarriageDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(text);
    layout->addWidget(m_list, 1);
    layout->addWidget(okCancel(this));
    resize(340, 260);
}

// OK and a double click on a line both end here, since OK is connected to the virtual
// QDialog::accept.
void SelectMarriageDialog::accept()
{
    QListWidgetItem* item = m_list->currentItem();
    // A list can have a current item that is not selected. That counts as no choice and is passed
    // on as row -1.
    int row = item && item->isSelected() ? m_list->row(item) : -1;
    // The choice is made before QDialog::accept() ends exec(), so result() is ready as soon as the
    // caller continues.
    m_result = chooseSpouse(m_lines, row, m_area);
    QDialog::accept();
}

bool DialogLinkQuestions::marriagePrompt(std::string& date, std::string& place)
{
    if (beforeAsking)
        beforeAsking();
    MarriagePromptDialog dialog(m_owner);
    return dialog.ask(date, place);
}

IndividualId DialogLinkQuestions::selectMarriage(SpouseListArea& area)
{
    if (beforeAsking)
        beforeAsking();
    SelectMarriageDialog dialog(m_owner, area);
    if (dialog.exec() != QDialog::Accepted)
        return genealogy::kNoIndividual;
    // This is the dialog's own result(), the id of the chosen spouse. It hides QDialog::result(),
    // which would give the accepted or rejected code.
    return dialog.result();
}

}  // namespace kinfold::editing::ui
