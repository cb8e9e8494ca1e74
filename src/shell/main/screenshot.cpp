// kinfold-screenshot OUTDIR: starts the desktop program on the profile named
// by $KINFOLD_PROFILE, as a user would find it, and saves PNG pictures of
// the main window, its menu and each dialog into OUTDIR.  Run under an X
// server (scripts/screenshot starts Xvfb).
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
#include <QScreen>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "app/profile.h"
#include "editing/familyview.h"
#include "editing/ui/picklistwindow.h"
#include "genealogy/individualid.h"
#include "printing/pedigree.h"
#include "printing/ui/qtcanvas.h"
#include "printing/ui/setupdialogs.h"
#include "shell/abortdialog.h"
#include "shell/cataloguedialogs.h"
#include "shell/corebackend.h"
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

void save(QWidget* w, const QString& name)
{
    settle();
    QPixmap shot = w->grab();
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
    main->move(0, 0);
    main->resize(760, 520);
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
        help->resize(680, 560);
        save(help, "help.png");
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
    main->command(117);
    shell.shutdown();
    return 0;
}
