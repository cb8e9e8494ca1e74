// "Show Relationship": the common ancestor of the family view's centre (A,
// box 407) and the pick list's selected individual (B, box 408), in box 411,
// with the line of descent from it to each of them (lists 409 and 410) and
// what B is to A in words under the ancestor.  A modeless window of the main
// window, made once and searched again on every request 602.
//
// Invariants: m_lists[0] stands under box 407 and has the control id 409,
// m_lists[1] under box 408 with 410; each line of a list holds an
// individual's id under Qt::UserRole.  After a search whose ancestor exists,
// the list under A's box holds the line to A and the one under B's the line
// to B.
#pragma once

#include <QDialog>
#include <QFrame>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "editing/linkrules.h"
#include "genealogy/progress.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kinfold::relationship::ui {

// A box of the window: an individual's display text and id, framed as the
// family view's boxes are.
class IndividualBox : public QFrame {
    Q_OBJECT
public:
    IndividualBox(int controlId, QWidget* parent);

    void setIndividual(const std::string& idText, const QString& text);
    void clear();
    // The id as stored ("%8ld"); empty when the box holds nobody.
    const std::string& idText() const { return m_idText; }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::string m_idText;
    QString m_text;
};

class RelationshipWindow : public QDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kBoxA = 407;         // "Individual", left: the centre
    static constexpr int kBoxB = 408;         // "Individual", right: the pick list's line
    static constexpr int kListLeft = 409;     // the line of descent under 407
    static constexpr int kListRight = 410;    // the line of descent under 408
    static constexpr int kBoxAncestor = 411;  // "Common Ancestor"
    // The private request that searches with the current centre and pick
    // list selection.
    static constexpr int kRequestSearch = 602;
    // The family database is closing: the window stays, showing nobody, so
    // no line can open an individual of the next family by an old id.
    static constexpr int kRequestClose = 105;

    explicit RelationshipWindow(QWidget* owner);

    // The pick list's selected line, or nothing (no pick list or no line).
    std::function<std::optional<editing::PickedLine>()> pickListSelection;
    // Runs `work` (the search) with the abort dialog up: captioned
    // "Searching...", showing `text`; `work` gets the dialog's cancel as a
    // progress.  The dialog is gone when this returns.  Without it the
    // search runs with nobody to cancel it.
    std::function<void(const QString& text, const std::function<void(Progress&)>& work)> runSearch;
    // A line was double-clicked and its individual read into
    // CurrentIndividual: the Work Sheet in restricted mode.
    std::function<void()> onEditIndividual;

    IndividualBox* box(int controlId) const;
    // The list with control id 409 or 410.
    QListWidget* list(int controlId) const;
    QLabel* relationLabel() const { return m_relation; }

    // FindCommonAncestor: empties box 411 and both lists, then searches when
    // boxes 407 and 408 both hold an individual; "No common ancestor was
    // found." when there is none.  The family database is only read.
    void FindCommonAncestor();

public slots:
    // The private request 1280: 602 takes the centre into box 407 and the
    // pick list's selected line into box 408, then searches; 105 empties
    // the boxes and lists.
    void privateRequest(int code);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void placeLists();
    // Exchanges the two lists' places and control ids.
    void exchangeLists();
    void fillList(QListWidget* list, const std::vector<std::string>& ids);
    void lineActivated(QListWidgetItem* item);

    std::array<IndividualBox*, 3> m_boxes{};  // 407, 408, 411
    std::array<QListWidget*, 2> m_lists{};    // left (409), right (410)
    QLabel* m_relation;
    QPushButton* m_ok;
};

}  // namespace kinfold::relationship::ui
