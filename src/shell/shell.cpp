// Start-up, CloseFamily, shutdown and the family catalogue commands.
#include "shell/shell.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QThread>

#include "app/commands.h"
#include "app/strings.h"
#include "genealogy/family.h"
#include "genealogy/familycheck.h"
#include "shell/cataloguedialogs.h"
#include "shell/mainwindow.h"
#include "shell/uiutil.h"

// Resources live in the static library; they must be registered by name
// from outside any namespace.
static void initKinfoldResources()
{
    Q_INIT_RESOURCE(kinfold);
}

namespace kinfold::shell {

namespace {
Shell* g_shell = nullptr;
}

Shell* Shell::instance()
{
    return g_shell;
}

Shell::Shell(app::Profile& profile, FamilyBackend& backend, QObject* parent)
    : QObject(parent), m_profile(profile), m_backend(backend)
{
    initKinfoldResources();
    g_shell = this;
    chooseDirectory = chooseDirectoryDialog;
    chooseFile = [](QWidget* owner, bool save) -> std::string {
        // No type filter; the dialog starts in the working directory.
        QString file = save ? QFileDialog::getSaveFileName(owner, tr("Export All"), QDir::currentPath())
                            : QFileDialog::getOpenFileName(owner, tr("Import Data"), QDir::currentPath());
        return file.toStdString();
    };
    workingDirectory = [] { return QDir::currentPath().toStdString(); };
}

Shell::~Shell()
{
    delete m_main;
    if (g_shell == this)
        g_shell = nullptr;
}

bool Shell::start()
{
    m_main = new MainWindow(*this);
    m_main->show();
    abortDialog = nullptr;

    auto endStartup = [this] {
        if (m_databaseOpen) {
            CloseFamily();
            m_databaseOpen = false;
        }
        return false;
    };

    std::string path = m_profile.getString(app::kSectionKinfold, app::kKeyDbPath);
    if (!path.empty()) {
        m_dbPath = app::withTrailingSlash(path);
        if (!openFamilyTables()) {
            warn(app::kMsgCouldNotCreate);
            return endStartup();
        }
        m_databaseOpen = true;
    } else {
        // First start: propose the working directory and name a family.
        std::string cwd = workingDirectory();
        if (cwd.empty())
            cwd = ".";
        m_profile.writeString(app::kSectionKinfold, app::kKeyDbPath, app::withTrailingSlash(cwd));
        if (!NewFamily(m_main)) {
            m_profile.deleteSection(app::kSectionKinfold);
            return endStartup();
        }
        // The chosen family could not be opened (the user was told): there
        // is nothing to run on.
        if (!m_databaseOpen)
            return endStartup();
    }

    std::string family = m_profile.getString(app::kSectionKinfold, app::kKeyCurFamily);
    if (!family.empty()) {
        setTitle(app::windowTitle(family, true));
    } else if (!NameFamily(m_main)) {
        return endStartup();
    }
    if (!checkDataVersion())
        return endStartup();
    if (m_ending)
        return endStartup();
    offerReindex(m_main);
    m_started = true;
    return true;
}

void Shell::shutdown()
{
    MainWindow* main = m_main;
    m_main = nullptr;
    delete main;
    if (m_databaseOpen) {
        CloseFamily();
        m_databaseOpen = false;
    }
    // Closed for good: another program (or the command line) may take it.
    m_backend.releaseFamily();
}

void Shell::endSession(int exitCode)
{
    bool first = !m_ending;
    m_ending = true;
    if (abortDialog) {
        // As the Cancel button: the operation stops at its next record and
        // returns; shutdown() then closes the family.
        if (auto* cancel = abortDialog->findChild<QPushButton*>("button2"); cancel && cancel->isEnabled())
            cancel->click();
        printAbort = true;
    } else if (m_started && m_databaseOpen && QThread::currentThread()->loopLevel() <= 1) {
        // Nothing is on the way between the event loop and here.
        CloseFamily();
        m_databaseOpen = false;
    }
    // Every running event loop ends, the program's own with `exitCode`.
    // Without one (before the program's loop has started) there is nothing
    // to end: whoever runs the start-up looks at ending().
    if (first && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode);
}

void Shell::closeFamilyAtExit()
{
    if (m_databaseOpen) {
        CloseFamily();
        m_databaseOpen = false;
    }
}

void Shell::offerReindex(QWidget* owner)
{
    if (!m_databaseOpen || !m_main || m_ending)
        return;
    std::vector<std::string> damage = m_backend.damageFound();
    if (damage.empty())
        return;
    std::string text =
        genealogy::FamilyDamageText(m_dbPath, damage) + "\n\nRe-Index the family database now?";
    if (messageBoxText(owner, QString::fromStdString(text), stringText(app::kCaptionWarning),
                       MbYesNo | MbIconExclamation) == IdYes)
        m_main->command(app::kCmdReindex);
}

void Shell::CloseFamily()
{
    closeFamilyWindows();
    m_backend.closeFamilyTables();
    ++m_closeCount;
}

void Shell::closeFamilyWindows()
{
    if (m_main) {
        m_main->command(app::kCmdHide);
        for (auto& w : ModelessDialogs) {
            // Asks each modeless window to close (the Work Sheet and pick list do).
            if (w && m_main && w->metaObject()->indexOfMethod("privateRequest(int)") >= 0)
                QMetaObject::invokeMethod(w, "privateRequest", Q_ARG(int, 105));
        }
    }
}

bool Shell::openFamilyTables()
{
    return m_backend.openFamilyTables(m_dbPath);
}

bool Shell::checkDataVersion()
{
    return m_backend.checkDataVersion();
}

void Shell::warn(int textId)
{
    // A family held by another program was said so already; 322 would only
    // blame the DBPath.
    if (textId == app::kMsgCouldNotCreate && m_backend.lastOpenInUse())
        return;
    QWidget* owner = m_switchOwner ? m_switchOwner : static_cast<QWidget*>(m_main);
    MessageBoxId(owner, textId, app::kCaptionWarning, MbOk | MbIconExclamation);
}

void Shell::setTitle(const std::string& title)
{
    if (m_main)
        m_main->setWindowTitle(QString::fromStdString(title));
}

app::SwitchResult Shell::SwitchFamily(QWidget* owner, const std::string& name, const std::string& dir,
                                      bool existing)
{
    m_switchOwner = owner;
    app::SwitchResult r = app::switchFamily(*this, name, dir, existing);
    m_switchOwner = nullptr;
    // At start-up the question comes once the start is through.
    if (r == app::SwitchResult::Switched && m_started)
        offerReindex(owner);
    return r;
}

int Shell::NewFamily(QWidget* owner)
{
    FamilyNameDialog dialog(owner, FamilyNameDialog::Mode::NewFamily);
    dialog.onOk = [&](const QString& typed) {
        const std::string name = typed.toStdString();
        if (app::familyNameTaken(m_profile, name)) {
            MessageBoxId(&dialog, app::kMsgNameExists, app::kCaptionWarning, MbOk | MbIconExclamation);
            return FamilyNameDialog::Verdict::Stay;
        }
        auto dir = chooseDirectory(m_main ? static_cast<QWidget*>(m_main) : &dialog, workingDirectory());
        if (!dir)
            return FamilyNameDialog::Verdict::Reject;
        SwitchFamily(&dialog, name, *dir, genealogy::FamilyDatabaseExists(*dir));
        return FamilyNameDialog::Verdict::Accept;
    };
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

void Shell::OpenFamily(QWidget* owner)
{
    QStringList families;
    for (const auto& n : app::familyNames(m_profile))
        families << QString::fromStdString(n);
    OpenFamilyDialog dialog(owner, families);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string name = dialog.selected().toStdString();
    const std::string dir = name.empty() ? std::string() : app::familyDirectory(m_profile, name);
    if (dir.empty()) {
        MessageBoxId(owner, app::kMsgFamilyNotFound, app::kCaptionWarning, MbOk | MbIconExclamation);
        return;
    }
    SwitchFamily(owner, name, dir, true);
}

int Shell::NameFamily(QWidget* owner)
{
    FamilyNameDialog dialog(owner, FamilyNameDialog::Mode::NameExisting);
    dialog.onOk = [&](const QString& typed) {
        const std::string name = typed.toStdString();  // as typed, without any test
        m_profile.writeString(app::kSectionFamilies, name, m_dbPath);
        m_profile.writeString(app::kSectionKinfold, app::kKeyCurFamily, name);
        setTitle(app::windowTitle(name, true));
        return FamilyNameDialog::Verdict::Accept;
    };
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace kinfold::shell
