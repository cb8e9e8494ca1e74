// The Show Relationship window.
#include "relationship/ui/relationshipwindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include "editing/familyview.h"
#include "editing/ui/itemtext.h"
#include "editing/ui/marriagedialogs.h"
#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "genealogy/usermessages.h"
#include "relationship/commonancestor.h"

namespace kinfold::relationship::ui {

namespace {

using editing::ui::displayString;

// The display text of the individual `idText`, read into LookupIndividual;
// nothing when there is no such individual.
std::optional<QString> lookupText(const std::string& idText)
{
    // This buffer belongs to the open family and is shared: each call replaces the individual read
    // before, so the text has to be taken out before the next lookup.
    genealogy::RecordBuffer& lookup = genealogy::family().lookupIndividual;
    // Only a result of 2 counts as found here.
    if (genealogy::FindIndividual(idText, lookup) != 2)
        return std::nullopt;
    return displayString(editing::displayText(lookup));
}

// The places of the window's parts, from the height of a line of its font.
struct Geometry {
    // Each rectangle is derived from earlier ones, so the order of the assignments matters. A line
    // height of 16 gives boxes of 240 x 26, box A at (20, 42), box B at (340, 42), lists 128 high
    // from y = 100, the ancestor's box at (179, 282) and a window of 600 x 416.
    explicit Geometry(int line)
    {
        const int boxH = line + 10;
        const int boxW = 15 * line;
        const int gap = 5 * line;
        const int margin = line + 4;
        const int caption = line + 6;
        boxA = QRect(margin, margin + caption, boxW, boxH);
        // QRect's right() and bottom() are the last pixel inside, so the + 1 steps to the first
        // one outside before the gap is added.
        boxB = QRect(boxA.right() + 1 + gap, boxA.top(), boxW, boxH);
        listLeft = QRect(boxA.left(), boxA.bottom() + 1 + 2 * line, boxW, 8 * line);
        listRight = QRect(boxB.left(), listLeft.top(), boxW, listLeft.height());
        const int middle = (boxA.left() + boxB.right()) / 2;
        ancestor = QRect(middle - boxW / 2, listLeft.bottom() + 1 + 2 * line + caption, boxW, boxH);
        relation = QRect(margin, ancestor.bottom() + 1 + line / 2, boxB.right() - margin, 3 * line);
        // Below the relation text, a line plus 16 pixels plus the margin is left for the OK
        // button.
        size = QSize(boxB.right() + 1 + margin, relation.bottom() + 1 + line + 16 + margin);
    }
    QRect boxA, boxB, listLeft, listRight, ancestor, relation;
    QSize size;
};

// Centres a label over the rectangle `above`, ending 3 pixels over its top edge. adjustSize() has
// to come first, as the position depends on the label's final size. The parent owns the label.
QLabel* caption(const QString& text, const QRect& above, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    label->move(above.left() + (above.width() - label->width()) / 2, above.top() - label->height() - 3);
    return label;
}

}  // namespace

// ------------------------------------------------------------- IndividualBox

IndividualBox::IndividualBox(int controlId, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("box%1").arg(controlId));
    editing::ui::setControlId(this, controlId);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Base);
    // Without this the base colour would not be painted, and the box would show the window's
    // background.
    setAutoFillBackground(true);
}

// Sets id and text together so they cannot disagree. The tooltip carries the full text because
// painting may shorten it.
void IndividualBox::setIndividual(const std::string& idText, const QString& text)
{
    m_idText = idText;
    m_text = text;
    setToolTip(text);
    update();
}

// An empty id is what marks a box as holding nobody; the search tests for it.
void IndividualBox::clear()
{
    setIndividual({}, {});
}

// The base class draws the frame first; the text then goes inside contentsRect(), shortened with
// an ellipsis when it is too wide.
void IndividualBox::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    QRect r = contentsRect().adjusted(4, 1, -4, -1);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fontMetrics().elidedText(m_text, Qt::ElideRight, r.width()));
}

// -------------------------------------------------------- RelationshipWindow

RelationshipWindow::RelationshipWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_SHOWRELATIONSHIP");
    setWindowTitle(tr("Show Relationship"));
    setModal(false);
    // Parts are placed by hand from the font's line height, not by a layout, which is why the
    // window's size is fixed at the end.
    const Geometry g(fontMetrics().height());

    m_boxes[0] = new IndividualBox(kBoxA, this);
    m_boxes[1] = new IndividualBox(kBoxB, this);
    m_boxes[2] = new IndividualBox(kBoxAncestor, this);
    m_boxes[0]->setGeometry(g.boxA);
    m_boxes[1]->setGeometry(g.boxB);
    m_boxes[2]->setGeometry(g.ancestor);
    caption(tr("Individual"), g.boxA, this);
    caption(tr("Individual"), g.boxB, this);
    caption(tr("Common Ancestor"), g.ancestor, this);

    // The loop variable is a reference to the array's pointer, so the assignment fills m_lists
    // itself.
    for (QListWidget*& list : m_lists) {
        list = new QListWidget(this);
        // The rows run from generation to generation, an order that sorting would destroy.
        list->setSortingEnabled(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setFrameStyle(QFrame::Box | QFrame::Plain);
        list->setLineWidth(1);
        connect(list, &QListWidget::itemDoubleClicked, this, &RelationshipWindow::lineActivated);
    }
    // Gives the lists their places, names and ids, so both must already exist.
    placeLists();

    m_relation = new QLabel(this);
    m_relation->setObjectName("relation");
    m_relation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_relation->setWordWrap(true);
    m_relation->setGeometry(g.relation);

    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName("button1");
    m_ok->setDefault(true);
    m_ok->adjustSize();
    m_ok->resize(std::max(m_ok->width(), 80), m_ok->height());
    m_ok->move((g.size.width() - m_ok->width()) / 2, g.size.height() - m_ok->height() - 12);
    // OK ends the window (done() deletes it, as the main window asks).
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(g.size);
}

// The boxes never change places, so each id belongs to a fixed index; an unknown id gives nullptr.
IndividualBox* RelationshipWindow::box(int controlId) const
{
    switch (controlId) {
    case kBoxA:
        return m_boxes[0];
    case kBoxB:
        return m_boxes[1];
    case kBoxAncestor:
        return m_boxes[2];
    default:
        return nullptr;
    }
}

// Answers by place, not by widget: after exchangeLists() the same id returns the other widget.
QListWidget* RelationshipWindow::list(int controlId) const
{
    if (controlId == kListLeft)
        return m_lists[0];
    if (controlId == kListRight)
        return m_lists[1];
    return nullptr;
}

// Place, object name and control id all follow the index in m_lists: whichever widget is at index
// 0 becomes the left list.
void RelationshipWindow::placeLists()
{
    const Geometry g(fontMetrics().height());
    m_lists[0]->setGeometry(g.listLeft);
    m_lists[1]->setGeometry(g.listRight);
    for (int i = 0; i < 2; ++i) {
        const int id = i == 0 ? kListLeft : kListRight;
        m_lists[size_t(i)]->setObjectName(QStringLiteral("list%1").arg(id));
        editing::ui::setControlId(m_lists[size_t(i)], id);
    }
}

// Swaps the widgets themselves, so their rows travel with them. Nothing needs swapping back before
// the next search, because index 0 is the left list again as soon as placeLists() has run.
void RelationshipWindow::exchangeLists()
{
    std::swap(m_lists[0], m_lists[1]);
    placeLists();
    // The tab order follows the places.
    setTabOrder(m_lists[0], m_lists[1]);
}

// Uses the same Geometry as the constructor, so the lines meet the boxes as long as the window's
// font is unchanged.
void RelationshipWindow::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    // The six connectors: each box down to its list, each list down and
    // across to the common ancestor's box.
    const Geometry g(fontMetrics().height());
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    const int level = g.ancestor.center().y();
    const QRect lists[2] = {g.listLeft, g.listRight};
    const QRect boxes[2] = {g.boxA, g.boxB};
    for (int i = 0; i < 2; ++i) {
        // With a line height of 16 the left connector runs at x = 139 from y = 68 to 99, goes on
        // below the list from 228 to 294, then across to x = 178, just outside the ancestor's box.
        const int x = lists[i].center().x();
        p.drawLine(x, boxes[i].bottom() + 1, x, lists[i].top() - 1);
        p.drawLine(x, lists[i].bottom() + 1, x, level);
        p.drawLine(x, level, i == 0 ? g.ancestor.left() - 1 : g.ancestor.right() + 1, level);
    }
}

// A close request only empties the window here; it does not hide it. A search request fills box A
// from the family view and box B from the picked line, then searches. Other codes are ignored.
void RelationshipWindow::privateRequest(int code)
{
    if (code == kRequestClose) {
        for (IndividualBox* b : m_boxes)
            b->clear();
        m_lists[0]->clear();
        m_lists[1]->clear();
        m_relation->clear();
        return;
    }
    if (code != kRequestSearch)
        return;
    const editing::FamilyBox& centre = editing::familyView().box(editing::kIndividualBox);
    // The dereference of idText relies on holdsIndividual() having been checked.
    if (centre.holdsIndividual())
        m_boxes[0]->setIndividual(*centre.idText, displayString(centre.text.value_or(std::string())));
    else
        m_boxes[0]->clear();
    // The callback may be unset, which counts as nothing picked. Box B then keeps its earlier
    // individual, whereas box A is cleared when the view's box is empty.
    std::optional<editing::PickedLine> picked = pickListSelection ? pickListSelection() : std::nullopt;
    if (picked)
        m_boxes[1]->setIndividual(genealogy::FormatIndividualId(picked->id), displayString(picked->text));
    FindCommonAncestor();
}

// Only appends, so the caller must have cleared the list.
void RelationshipWindow::fillList(QListWidget* list, const std::vector<std::string>& ids)
{
    // From the individual's father or mother at the top down to the
    // ancestor's child, next to box 411; an id nobody has shows no line.
    for (const std::string& id : ids) {
        std::optional<QString> text = lookupText(id);
        if (!text)
            continue;
        // Passing the list to the constructor appends the item and gives the list ownership.
        auto* item = new QListWidgetItem(*text, list);
        // The numeric id travels with the row, so that lineActivated() need not read it from the
        // text.
        item->setData(Qt::UserRole,
                      qlonglong(genealogy::ParseIndividualId(id).value_or(genealogy::kNoIndividual)));
    }
}

// Old results are cleared before anything else, so an early return or an unsuccessful search
// leaves none of them beside the new pair.
void RelationshipWindow::FindCommonAncestor()
{
    m_boxes[2]->clear();
    m_lists[0]->clear();
    m_lists[1]->clear();
    m_relation->clear();
    const std::string a = m_boxes[0]->idText(), b = m_boxes[1]->idText();
    if (a.empty() || b.empty())
        return;

    // `work` fills `r` by reference, so runSearch has to finish it before returning; a result left
    // untouched would show neither message nor lines.
    CommonAncestorResult r;
    auto work = [&](Progress& progress) {
        // The qualifier is needed: inside this class the plain name means the member function,
        // which hides the free one.
        r = relationship::FindCommonAncestor(genealogy::family(), a, b, progress);
    };
    // The callback is handed the text of box A and the work; without a callback the search runs
    // directly, with no progress reported.
    if (runSearch) {
        runSearch(m_boxes[0]->text(), work);
    } else {
        NoProgress none;
        work(none);
    }

    // A cancelled search that found nobody carries this message too. With result 0 and message 0,
    // as when the work table cannot be created, nothing is shown.
    if (r.message == genealogy::kMsgNoCommonAncestor) {
        genealogy::MessageBoxId(genealogy::kMsgNoCommonAncestor, genealogy::kMsgCaptionInformation,
                                {genealogy::Buttons::Ok, genealogy::Icon::Information, 0});
    } else if (r.result == 1 && r.ancestorExists) {
        if (std::optional<QString> text = lookupText(r.ancestor))
            m_boxes[2]->setIndividual(r.ancestor, *text);
        // The lines in the order they are traced: 409 takes the first.
        // When that one leads to B, the lists exchange places and ids, so
        // the line to A stands under A and the line to B under B.
        fillList(m_lists[0], r.lineBTracedFirst ? r.lineB : r.lineA);
        fillList(m_lists[1], r.lineBTracedFirst ? r.lineA : r.lineB);
        if (r.lineBTracedFirst)
            exchangeLists();
        // "self" comes back when both boxes hold the same individual, and would not fit the
        // sentence below. An empty relation, from a line that could not be traced, leaves the
        // label blank.
        if (r.relation == "self")
            m_relation->setText(tr("self"));
        else if (!r.relation.empty())
            m_relation->setText(
                tr("%1 is the %2 of %3")
                    .arg(m_boxes[1]->text(), QString::fromStdString(r.relation), m_boxes[0]->text()));
    }
    // Brings the window back to the front after the search and any message box, with OK focused so
    // that the keyboard can close it.
    raise();
    activateWindow();
    m_ok->setFocus();
}

// Takes a double click in either list. The individual is loaded first, and the edit callback runs
// only if that returned 1 and a callback is set.
void RelationshipWindow::lineActivated(QListWidgetItem* item)
{
    if (!item)
        return;
    const auto id = genealogy::IndividualId(item->data(Qt::UserRole).toLongLong());
    if (editing::LoadSelectedIndividual(id) == 1 && onEditIndividual)
        onEditIndividual();
}

}  // namespace kinfold::relationship::ui
