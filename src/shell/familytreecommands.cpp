// The main window's commands on the family tree of the centre individual:
// Export Data (134) and Show Relationship (139).
#include <QPointer>

#include "editing/familyview.h"
#include "editing/ui/marriagedialogs.h"
#include "editing/ui/picklistwindow.h"
#include "genealogy/progress.h"
#include "genealogy/strings.h"
#include "relationship/ui/relationshipwindow.h"
#include "shell/abortdialog.h"
#include "shell/exportsetup.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

namespace {

// The abort dialog's Cancel as the core's progress sees it.
class AbortProgress final : public kinfold::Progress {
public:
    // Runs two commands on the individual in the centre box: writing that individual's family tree
    // to a file, and opening or reusing the relationship window. Each long operation runs inside
    // runFramed with an AbortDialog whose cancelCheck carries the user's Cancel to the core. The
    // export gives that check straight to the backend. The relationship search wants a Progress
    // instead, so an adapter polls the check as records are done and holds the answer until the
    // core asks for it.
    explicit AbortProgress(CancelCheck check) : m_check(std::move(check)) {}
    // The check runs here and not in cancelRequested, so window events are handled once per record
    // however often the core reads the flag.
    void recordDone(uint64_t) override { m_cancelled = m_check(); }
    bool cancelRequested() const override { return m_cancelled; }

private:
    CancelCheck m_check;
    bool m_cancelled = false;
};

// The centre box's text as the abort dialogs show it: at most 79 characters.
QString centreText()
{
    const editing::FamilyBox& centre = editing::familyView().box(editing::kIndividualBox);
    return editing::ui::displayString(centre.text.value_or(std::string())).left(79);
}

}  // namespace

void MainWindow::exportData()
{
    if (!m_shell.databaseOpen()) {
        MessageBoxId(this, app::kMsgCouldNotCreate, 310, MbOk | MbIconExclamation);
        return;
    }
    // 0 ends the command before a file is asked for; any other value goes to the backend as the
    // number of generations.
    const unsigned limit = ExportSetup(this);
    if (limit == 0)
        return;
    std::string file = m_shell.chooseFile(this, true);
    if (file.empty())
        return;
    const std::string centre =
        editing::familyView().box(editing::kIndividualBox).idText.value_or(std::string());
    // Lives outside the lambda because the hint is shown after the abort dialog has been
    // destroyed; 0 leaves the hint bar alone.
    int hint = 0;
    runFramed([&] {
        AbortDialog dialog(m_shell, this, tr("Exporting Data For..."), centreText(),
                           tr("Canceling Export Process."));
        hint = m_shell.backend().exportFamilyTree(file, centre, limit, dialog.cancelCheck());
        dialog.finish();
    });
    if (hint)
        ShowHint(hint);
}

void MainWindow::showRelationship()
{
    if (!editing::familyView().box(editing::kIndividualBox).holdsIndividual()) {
        MessageBoxId(this, genealogy::kMsgSelectIndividual, genealogy::kMsgCaptionInformation,
                     MbOk | MbIconInformation);
        return;
    }
    using relationship::ui::RelationshipWindow;
    // The window deletes itself on close, and the search request below is queued. The guarded
    // pointer turns null if the window goes first, so the queued call then does nothing.
    QPointer<RelationshipWindow> window =
        qobject_cast<RelationshipWindow*>(m_shell.ModelessDialogs[kShowRelationship]);
    if (window) {
        window->raise();
    } else {
        SetBusy(false);
        window = new RelationshipWindow(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Looks up the pick list at each call, so the window may outlive it; without a list there
        // is no selection.
        window->pickListSelection = [this]() -> std::optional<editing::PickedLine> {
            editing::ui::PickListWindow* list = pickList();
            return list ? list->selectedLine() : std::nullopt;
        };
        window->runSearch = [this](const QString& text, const std::function<void(Progress&)>& work) {
            runFramed([&] {
                AbortDialog dialog(m_shell, this, tr("Searching..."), text.left(79),
                                   tr("Canceling Export Process."));
                AbortProgress progress(dialog.cancelCheck());
                work(progress);
                dialog.finish();
            });
        };
        window->onEditIndividual = [this] { editCurrentIndividual(); };
        // Recorded so that the next Show Relationship finds this window and raises it.
        m_shell.ModelessDialogs[kShowRelationship] = window.data();
        CentreWindow(window);
        window->show();
        SetBusy(true);
    }
    // Posted: the search runs once this command has returned.
    QMetaObject::invokeMethod(
        window,
        [window] {
            if (window)
                window->privateRequest(RelationshipWindow::kRequestSearch);
        },
        Qt::QueuedConnection);
}

}  // namespace kinfold::shell
