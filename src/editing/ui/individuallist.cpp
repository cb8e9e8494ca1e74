// The Individual List dialog.
#include "editing/ui/individuallist.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "editing/familyview.h"
#include "editing/ui/itemtext.h"
#include "genealogy/usermessages.h"

namespace kinfold::editing::ui {

namespace {
// The one request code that request acts on; any other is ignored.
constexpr int kRequestEnd = 105;
}

IndividualListDialog::IndividualListDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_LIST");
    setWindowTitle(tr("Individual List"));
    setModal(true);
    m_model = new PickListModel(this);
    m_view = new PickListView(this);
    m_view->setModel(m_model);
    // The clicked index is not passed on: select reads the view's current row, so a double click
    // and the Select button take the same path.
    connect(m_view, &QAbstractItemView::doubleClicked, this, &IndividualListDialog::select);

    auto* selectButton = new QPushButton(tr("&Select"), this);
    selectButton->setObjectName(QStringLiteral("button%1").arg(kSelectButton));
    setControlId(selectButton, kSelectButton);
    selectButton->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("button%1").arg(kCancelButton));
    setControlId(cancel, kCancelButton);
    // Push buttons in a dialog are auto-default, so without this Cancel would take over the Enter
    // key whenever it had the focus.
    cancel->setAutoDefault(false);
    connect(selectButton, &QPushButton::clicked, this, &IndividualListDialog::select);
    connect(cancel, &QPushButton::clicked, this, &IndividualListDialog::postClose);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(selectButton);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(300, 380);
    // Where the dialog's own template puts it: near the owner's top-left
    // corner, not centred.
    if (owner)
        move(owner->geometry().topLeft() + QPoint(40, 60));

    genealogy::SetBusy(false);
    ResetRecordBuffers();
    m_model->open();
    // An empty list leaves no current row, and select then closes without loading anyone.
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0));
    genealogy::SetBusy(true);
}

void IndividualListDialog::select()
{
    QModelIndex current = m_view->currentIndex();
    std::optional<PickedLine> line;
    // In Qt the current row can be unselected, so both are checked before its line is taken.
    if (current.isValid() && m_view->selectionModel()->isSelected(current))
        line = m_model->line(current.row());
    // onSelect runs only after the individual was loaded, and before the close is posted, so the
    // list is still open during the callback. A failed load closes the dialog all the same.
    if (line && LoadSelectedIndividual(line->id) == 1 && onSelect)
        onSelect();
    postClose();
}

void IndividualListDialog::postClose()
{
    // The zero timer lets the running click or close handler return before the list is closed. The
    // result passed is 0, which is QDialog::Rejected, even after a selection, so a caller learns
    // of a choice through onSelect and not from the dialog's result.
    QTimer::singleShot(0, this, [this] { request(kRequestEnd, 0); });
}

void IndividualListDialog::request(int code, qintptr param)
{
    if (code != kRequestEnd)
        return;
    // The lines go before the dialog does, while the tables are open.
    m_model->close();
    done(int(param));
}

void IndividualListDialog::closeEvent(QCloseEvent* e)
{
    // The close box cancels, as the Cancel button does.
    e->ignore();
    // Posted directly because QDialog's own closeEvent goes through reject, which does nothing
    // here; the ignored event keeps the window up until the request runs.
    postClose();
}

void IndividualListDialog::reject()
{
    // Escape is the dialog's cancel command, which it does not handle.
}

}  // namespace kinfold::editing::ui
