// The Individual List ("SC_LIST"): the modal dialog in which the user
// chooses an existing individual to open in the Work Sheet (File, Open).
// Every individual by name, alphabetically; the lines are read as they are
// shown (the pick list's model), so the dialog opens at once on any family.
#pragma once

#include <QDialog>

#include <functional>

#include "editing/ui/picklistwindow.h"

namespace kinfold::editing::ui {

// "Individual List" ("SC_LIST"), the dialog LISTDLGPROC ran.
class IndividualListDialog : public QDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kListBox = 1001;
    static constexpr int kSelectButton = 201;
    static constexpr int kCancelButton = 202;

    explicit IndividualListDialog(QWidget* owner);

    PickListModel* model() const { return m_model; }
    PickListView* list() const { return m_view; }

    // Select, or a double click, found the individual and read it into
    // CurrentIndividual: the main window opens the Work Sheet on it.
    std::function<void()> onSelect;

public slots:
    // The private request 1280: 105 ends the dialog with `param` as its
    // result.
    void request(int code, qintptr param = 0);
    void privateRequest(int code) { request(code, 0); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void select();
    void postClose();

    PickListModel* m_model;
    PickListView* m_view;
};

}  // namespace kinfold::editing::ui
