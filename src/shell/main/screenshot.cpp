// kinfold-screenshot OUTDIR: starts the desktop program on the profile named
// by $KINFOLD_PROFILE, as a user would find it, and saves PNG pictures of
// the main window, its menu, the family view, Show Relationship and each
// dialog into OUTDIR.  Run under an X server (scripts/screenshot starts
// Xvfb).
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

#include "app/profile.h"
#include "editing/familyview.h"
#include "editing/ui/individuallist.h"
#include "editing/ui/picklistwindow.h"
#include "editing/ui/worksheetwindow.h"
#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "printing/pedigree.h"
#include "printing/ui/qtcanvas.h"
#include "printing/ui/setupdialogs.h"
#include "relationship/ui/relationshipwindow.h"
#include "shell/abortdialog.h"
#include "shell/browsewindow.h"
#include "shell/cataloguedialogs.h"
#include "shell/corebackend.h"
#include "shell/exportsetup.h"
#include "shell/familyview.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"

using namespace kinfold;

namespace {

QString g_out;

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(15);
    }
}

// A window as the screen shows it, with the window manager's frame and
// title bar; what lies off the screen comes out black.
void save(QWidget* w, const QString& name)
{
    settle();
    // A window just shown may not be mapped and framed by the window
    // manager yet: wait for it (at most two seconds).
    for (int i = 0; i < 40 && w->isWindow() &&
                    (!w->windowHandle() || !w->windowHandle()->isExposed() || w->frameGeometry().width() < 2);
         ++i)
        settle();
    const QRect area = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint()), w->size());
    QPixmap shot =
        QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QString path = g_out + "/" + name;
    if (!shot.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// The screen area around `w` (its popups included), as the user sees it.
void saveScreen(const QRect& area, const QString& name)
{
    settle();
    QPixmap shot =
        QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QString path = g_out + "/" + name;
    if (!shot.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

void hover(QWidget* w)
{
    QPoint centre = w->rect().center();
    QMouseEvent move(QEvent::MouseMove, centre, w->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kinfold-screenshot OUTDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    app::IniProfile profile(app::defaultProfilePath());
    auto backend = shell::makeCoreBackend();
    shell::Shell shell(profile, *backend);
    if (!shell.start()) {
        std::fprintf(stderr, "the program did not start on this profile\n");
        return 1;
    }
    shell::MainWindow* main = shell.mainWindow();
    // Where the program puts itself, once the window manager has framed it.
    settle();
    main->raise();
    main->activateWindow();
    if (auto* b = main->button(133))
        hover(b);
    save(main, "main-window.png");

    // The File menu, pulled down, with the highlighted item's hint.
    QMenu* file = main->popup(0);
    QRect item = main->menuBar()->actionGeometry(file->menuAction());
    file->popup(main->menuBar()->mapToGlobal(item.bottomLeft()));
    settle();
    if (QAction* a = main->action(138)) {
        file->setActiveAction(a);
    }
    saveScreen(main->frameGeometry().united(file->geometry()).adjusted(0, 0, 2, 2), "file-menu.png");
    file->hide();

    {
        shell::FamilyNameDialog dialog(main, shell::FamilyNameDialog::Mode::NewFamily);
        dialog.edit()->setText("Whitaker Family");
        dialog.show();
        save(&dialog, "new-family.png");
    }
    {
        shell::FamilyNameDialog dialog(main, shell::FamilyNameDialog::Mode::NameExisting);
        dialog.show();
        save(&dialog, "name-family.png");
    }
    {
        QStringList families;
        for (const auto& n : profile.keys("KinFamilies"))
            families << QString::fromStdString(n);
        shell::OpenFamilyDialog dialog(main, families);
        if (dialog.list()->count() > 0)
            dialog.list()->setCurrentRow(0);
        dialog.show();
        save(&dialog, "open-family.png");
    }
    {
        // The directory chooser, as New Family shows it.
        QTimer::singleShot(0, [] {
            settle();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) {
                    save(fd, "select-directory.png");
                    fd->reject();
                }
            }
        });
        shell::chooseDirectoryDialog(main, QDir::currentPath().toStdString());
    }
    {
        QTimer::singleShot(0, [] {
            settle();
            if (QWidget* w = QApplication::activeModalWidget()) {
                save(w, "message-name-exists.png");
                static_cast<QDialog*>(w)->accept();
            }
        });
        shell::MessageBoxId(main, 346, 310, shell::MbOk | shell::MbIconExclamation);
    }
    {
        QDialog* about = shell::createAboutBox(main);
        about->show();
        save(about, "about.png");
        delete about;
    }
    {
        shell::AbortDialog dialog(shell, main, "Import Data...", "Please Wait...",
                                  "Canceling Import Process.");
        save(&dialog, "import-abort.png");
        dialog.finish();
    }
    main->command(115);
    if (QWidget* help = main->helpWindow()) {
        // Where and how large the program makes it.
        save(help, "help.png");
        saveScreen(QApplication::primaryScreen()->geometry(), "help-screen.png");
        help->close();
    }

    // The family view on the demo family: Catherine Hall (9) with her
    // parents, two husbands and five children, the first husband selected;
    // then with a child selected, whose father is picked among the
    // husbands.  At the program's size and at a larger one, each also as
    // the screen shows it with the pick list at its bottom-left corner.
    editing::familyView().centreIndividualId = 9;
    main->command(116);
    settle();
    auto* picks = main->pickList();
    if (picks) {
        picks->list()->setCurrentIndex(picks->model()->index(3));
        save(picks, "pick-list.png");
    }
    save(main, "family-view.png");
    // Beside the pick list, as a user would put it on a small screen.
    main->move(picks ? picks->frameGeometry().right() + 2 : 0, 0);
    saveScreen(QApplication::primaryScreen()->geometry(), "family-view-screen.png");
    main->move(0, 0);
    editing::selectListLine(editing::kChildrenList, 2);
    main->familyViewWindows()->refresh();
    save(main, "family-view-child.png");
    main->resize(1000, 700);
    editing::selectListLine(editing::kSpouseList, 1);
    main->familyViewWindows()->refresh();
    save(main, "family-view-large.png");
    if (picks) {
        // The pick list stays above the main window it belongs to.
        picks->hide();
        picks->show();
        picks->placeAtBottomLeft();
        saveScreen(QApplication::primaryScreen()->geometry(), "family-view-large-screen.png");
    }

    // Print with the view shown: Chart Setup; the Work Sheet's Report
    // Setup; and the preview of Catherine's pedigree as it would go to
    // paper.
    {
        printing::PrintSettings settings;
        printing::ui::ChartSetupDialog chart(main, shell.profile(), settings);
        chart.show();
        save(&chart, "chart-setup.png");
        printing::ui::ReportSetupDialog report(main, shell.profile(), settings, false);
        report.show();
        save(&report, "report-setup.png");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        QPrintPreviewDialog preview(&printer, main);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [&](QPrinter* target) {
            printing::ui::QtCanvas canvas(target, target);
            printing::NoPrintMonitor quiet;
            printing::PedigreeChart(canvas, printing::readPrintSettings(shell.profile()), quiet)
                .print(genealogy::FormatIndividualId(9));
        });
        preview.resize(900, 760);
        preview.show();
        save(&preview, "print-preview.png");
        preview.close();
    }

    // Show Relationship: Agnes Allen (20) in the centre and Edith Harriet
    // Turner (30) picked, her first cousin once removed through Edward
    // Allen (2).
    main->resize(760, 520);
    editing::makeCentre(20, "Allen, Agnes");
    main->familyViewWindows()->refresh();
    if (picks) {
        for (int row = 0; row < picks->model()->rowCount(); ++row) {
            if (picks->model()->line(row)->id == 30) {
                picks->list()->setCurrentIndex(picks->model()->index(row));
                break;
            }
        }
    }
    main->command(139);
    settle();
    if (QWidget* w = shell.ModelessDialogs[shell::kShowRelationship])
        save(w, "show-relationship.png");
    {
        // The Export set-up of Export Data, as it opens and with a level.
        shell::ExportSetupDialog dialog(main);
        shell::CentreWindow(&dialog);
        dialog.show();
        save(&dialog, "export-setup.png");
        dialog.partButton()->click();
        dialog.levelEdit()->setText("3");
        save(&dialog, "export-setup-part.png");
    }
    main->command(117);

    // The Work Sheet: empty for a new individual, then on someone with
    // marriages and events, with the Event Data dialog on one of them.
    main->resize(760, 520);
    main->command(101);
    settle();
    if (auto* sheet = main->workSheet()) {
        save(sheet, "worksheet-new.png");
        sheet->request(105, 0);
        settle();
    }
    // Someone with as much to show as the demo family has: notes, events
    // and a marriage.
    editing::IndividualId shown = 9;
    int best = -1;
    for (editing::IndividualId id = 0; id < 40; ++id) {
        std::vector<genealogy::EventEntry> events;
        std::vector<genealogy::MarriageLink> marriages;
        const std::string idText = genealogy::FormatIndividualId(id);
        genealogy::RecordBuffer& who = genealogy::family().lookupIndividual;
        if (genealogy::FindIndividual(id, who) != 2)
            continue;
        int score = who.field(genealogy::kNotes).empty() ? 0 : 3;
        if (genealogy::EventsOf(idText, events) == 1)
            score += int(std::min<size_t>(events.size(), 2));
        if (genealogy::MarriagesOf(idText, marriages) == 1 && !marriages.empty())
            score += 1;
        if (score > best) {
            best = score;
            shown = id;
        }
    }
    if (editing::LoadSelectedIndividual(shown) == 1) {
        main->sendRequest(400);
        main->sendRequest(102, 0);
    }
    settle();
    if (auto* sheet = main->workSheet()) {
        save(sheet, "worksheet-modify.png");
        {
            editing::ui::EventDataDialog dialog(sheet, sheet->sheet().events(),
                                                sheet->sheet().events().count() > 1 ? 1 : 0,
                                                sheet->sheet().idText());
            dialog.show();
            save(&dialog, "event-data.png");
        }
        // Browse Individuals, opened from the sheet, a row selected.
        sheet->command(601);
        settle();
        if (auto* browse = main->browseWindow()) {
            browse->list()->setCurrentIndex(browse->model()->index(4));
            save(browse, "browse.png");
            browse->resize(1000, 420);
            save(browse, "browse-wide.png");
        }
        sheet->request(105, 0);
        settle();
    }
    // The Individual List of File, Open, taken once it shows.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (auto* list = qobject_cast<editing::ui::IndividualListDialog*>(QApplication::activeModalWidget());
            list && list->isVisible()) {
            poll.stop();
            list->list()->setCurrentIndex(list->model()->index(2));
            save(list, "individual-list.png");
            list->request(105, 0);
        }
    });
    poll.start(50);
    main->sendRequest(402);

    // An import of a large file, its progress dialog taken part way and
    // then cancelled.
    if (const char* large = std::getenv("KINFOLD_SCREENSHOT_IMPORT"); large && *large) {
        const std::string file = large;
        shell.chooseFile = [file](QWidget*, bool) { return file; };
        bool taken = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (taken) {
                // The import's summary, if any, is not part of this picture.
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    modal->reject();
                return;
            }
            QWidget* dialog = shell.abortDialog;
            auto* bar = dialog ? dialog->findChild<QProgressBar*>("progress") : nullptr;
            if (!bar || bar->maximum() == 0 || bar->value() < 250)
                return;
            taken = true;
            save(dialog, "import-progress.png");
            saveScreen(QApplication::primaryScreen()->geometry(), "import-progress-screen.png");
            if (auto* cancel = dialog->findChild<QPushButton*>("button2"))
                cancel->click();
        });
        watch.start(40);
        main->command(133);
        watch.stop();
    }
    shell.shutdown();
    return 0;
}
