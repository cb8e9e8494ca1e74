// The core backend: the family data layer and GEDCOM exchange, with the
// core's messages, hints and busy state shown by the desktop program.
#include "shell/corebackend.h"

#include <QApplication>
#include <QElapsedTimer>

#include "app/catalogue.h"
#include "app/exchange.h"
#include "app/familyhold.h"
#include "gedcom/export.h"
#include "gedcom/import.h"
#include "genealogy/convert.h"
#include "genealogy/family.h"
#include "genealogy/familycheck.h"
#include "genealogy/familylock.h"
#include "genealogy/progress.h"
#include "genealogy/reindex.h"
#include "genealogy/strings.h"
#include "genealogy/usermessages.h"
#include "shell/abortdialog.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

namespace {

namespace gen = kinfold::genealogy;

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// What the core shows to a person, shown in the program's windows.
class QtUserMessages final : public gen::UserMessages {
public:
    gen::Answer showMessage(std::string_view text, std::string_view caption, gen::MessageStyle style) override
    {
        unsigned flags = MbOk;
        if (style.buttons == gen::Buttons::OkCancel)
            flags = MbOkCancel;
        if (style.buttons == gen::Buttons::YesNo)
            flags = MbYesNo;
        switch (style.icon) {
        case gen::Icon::Information:
            flags |= MbIconInformation;
            break;
        case gen::Icon::Warning:
            flags |= MbIconExclamation;
            break;
        case gen::Icon::Stop:
            flags |= MbIconStop;
            break;
        case gen::Icon::Question:
            flags |= MbIconQuestion;
            break;
        case gen::Icon::None:
            break;
        }
        if (style.defaultButton == 1)
            flags |= MbDefButton2;
        QWidget* owner = QApplication::activeWindow();
        if (!owner && Shell::instance())
            owner = Shell::instance()->mainWindow();
        switch (messageBoxText(owner, qs(text), qs(caption), flags)) {
        case IdYes:
            return gen::Answer::Yes;
        case IdNo:
            return gen::Answer::No;
        case IdCancel:
            return gen::Answer::Cancel;
        default:
            return gen::Answer::Ok;
        }
    }
    void showHint(std::string_view text) override
    {
        if (Shell* s = Shell::instance(); s && s->mainWindow())
            s->mainWindow()->showHintText(qs(text));
    }
    void setBusy(bool busy) override { SetBusy(!busy); }
    void requestQuit(int exitCode) override
    {
        QMetaObject::invokeMethod(
            qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    }
    void closeFamilyWindows() override
    {
        if (Shell* s = Shell::instance())
            s->closeFamilyWindows();
    }
};

// The abort dialog's Cancel, as the core's progress interface sees it; it
// also keeps the dialog's bar and count up to date: the bytes read of the
// file for an import, the individuals gathered (of `individuals`) for an
// export, then the records written.
class CancelProgress final : public kinfold::Progress {
public:
    CancelProgress(const CancelCheck& check, bool import, uint64_t individuals = 0)
        : m_check(check), m_import(import), m_individuals(individuals)
    {}
    void bytesRead(uint64_t done, uint64_t total) override
    {
        m_bytes = done;
        m_total = total;
    }
    void recordDone(uint64_t done) override
    {
        // The texts are made only as often as the dialog can show them.
        if (!m_shown.isValid() || m_shown.elapsed() >= 30) {
            m_shown.start();
            report(done);
        }
        m_cancelled = m_check();
    }
    bool cancelRequested() const override { return m_cancelled; }

private:
    void report(uint64_t done)
    {
        Shell* shell = Shell::instance();
        auto* dialog = shell ? qobject_cast<AbortDialog*>(shell->abortDialog.data()) : nullptr;
        if (!dialog)
            return;
        auto n = [](uint64_t v) { return QString::fromStdString(app::groupDigits(v)); };
        if (m_import) {
            dialog->setProgress(m_bytes, m_total, QObject::tr("%1 records read").arg(n(done)));
        } else if (m_individuals == 0) {
            dialog->setProgress(0, 0, QObject::tr("%1 records done").arg(n(done)));
        } else if (done <= m_individuals) {
            dialog->setProgress(done, m_individuals,
                                QObject::tr("%1 of %2 individuals gathered").arg(n(done), n(m_individuals)));
        } else {
            dialog->setProgress(m_individuals, m_individuals,
                                QObject::tr("%1 records written").arg(n(done - m_individuals)));
        }
    }

    const CancelCheck& m_check;
    bool m_import;
    uint64_t m_individuals;
    uint64_t m_bytes = 0;
    uint64_t m_total = 0;
    QElapsedTimer m_shown;
    bool m_cancelled = false;
};

// The live records of the Individual table, for the export's bar.
uint64_t individualCount()
{
    isam::ISAMDB* db = gen::family().individuals();
    if (!db)
        return 0;
    isam::ISAMINDEX* phys = isam::isamindex(db, gen::kPhysicalIndex);
    uint64_t count = 0;
    for (int r = isam::isamfirst(db, phys); r == 1; r = isam::isamnext(db, phys))
        ++count;
    return count;
}

class CoreBackend final : public FamilyBackend {
public:
    CoreBackend() { gen::setUserMessages(&m_messages); }
    ~CoreBackend() override
    {
        app::CloseHeldFamily();
        gen::setUserMessages(nullptr);
        // Writes back and frees the buffer pool while everything still exists;
        // the family's lock goes last.
        isam::isamexit();
        gen::familyLock().release();
    }

    bool openFamilyTables(const std::string& dbPath) override
    {
        gen::SetDBPath(dbPath);
        // The program holds the family exclusively while it is open, and
        // keeps the lock through re-index and conversion.
        gen::FamilyOpen r = app::OpenFamilyForEditing(m_damage);
        m_lastOpenInUse = r == gen::FamilyOpen::InUse;
        return r == gen::FamilyOpen::Opened;
    }
    bool lastOpenInUse() const override { return m_lastOpenInUse; }
    bool tablesPresent(const std::string& dir) const override { return gen::FamilyDatabaseExists(dir); }
    std::vector<std::string> damageFound() const override { return m_damage; }
    void closeFamilyTables() override { app::CloseHeldFamily(); }
    void releaseFamily() override
    {
        app::CloseHeldFamily();
        gen::familyLock().release();
    }
    bool checkDataVersion() override
    {
        bool older = gen::FamilyDataLayout() != gen::DataLayout::Current;
        if (older)
            app::FamilyAboutToBeRewritten();
        bool ok = gen::CheckDataVersion() == 1;
        // A converted family was re-indexed: what was found before is gone.
        if (ok && older)
            checkAtOpen();
        return ok;
    }
    bool reindexFamily(const std::string& dbPath) override
    {
        gen::SetDBPath(dbPath);
        m_damage.clear();
        app::FamilyAboutToBeRewritten();
        if (!gen::familyLock().covers(dbPath, gen::FamilyAccess::Write)) {
            gen::FamilyLock lock;
            if (lock.acquire(dbPath, gen::FamilyAccess::Write) == gen::FamilyLock::Result::HeldElsewhere) {
                gen::userMessages().showMessage(gen::FamilyInUseText(dbPath), gen::kErrorCaption,
                                                {gen::Buttons::Ok, gen::Icon::Stop, 0});
                return false;
            }
            if (lock.held())
                gen::familyLock() = std::move(lock);
        }
        gen::ReindexFamily();
        if (gen::family().databaseOpen)
            checkAtOpen();
        return gen::family().databaseOpen;
    }
    int importGedcom(const std::string& file, const CancelCheck& cancelled) override
    {
        if (refuseDamaged("import"))
            return 0;
        CancelProgress progress(cancelled, true);
        m_importSummary.clear();
        gedcom::ImportResult r = gedcom::ImportGedcom(gen::family(), file, progress);
        if (!flush()) {
            gen::ReportDbError(gen::kMsgEnterFailed, false);
            return gen::kMsgImportAborted;
        }
        if (r.message == gen::kMsgNoGedcomFile || r.message == gen::kMsgNoCrossReference ||
            r.message == gen::kMsgNotGedcom) {
            gen::MessageBoxId(r.message, gen::kMsgCaptionWarning, {gen::Buttons::Ok, gen::Icon::Warning, 0});
            return gen::kMsgImportAborted;
        }
        for (const std::string& line : gedcom::ImportReport(r)) {
            m_importSummary += line;
            m_importSummary += '\n';
        }
        if (r.result == 1) {
            // What was read, in the hint bar.
            gen::userMessages().showHint(
                app::withCounts(gen::LoadString(gen::kMsgImportComplete), r.individuals, r.families));
            return 0;
        }
        if (r.cancelled)
            return gen::kMsgImportAborted;
        // A file that ends early, or a line that cannot be read: the hint
        // bar says so and how much was read.
        gen::userMessages().showHint(gedcom::ImportEndText(r));
        return 0;
    }
    int exportAll(const std::string& file, const CancelCheck& cancelled) override
    {
        // A damaged family would give a file that silently lacks individuals.
        if (refuseDamaged("export"))
            return 0;
        CancelProgress progress(cancelled, false, individualCount());
        return exportHint(gedcom::ExportAll(gen::family(), file, progress, submitter()));
    }
    int exportFamilyTree(const std::string& file, const std::string& centreId, unsigned limit,
                         const CancelCheck& cancelled) override
    {
        if (refuseDamaged("export"))
            return 0;
        // How many individuals the tree holds is known only once gathered.
        CancelProgress progress(cancelled, false);
        return exportHint(
            gedcom::ExportFamilyTree(gen::family(), file, centreId, limit, progress, submitter()));
    }
    std::string importSummary() const override { return m_importSummary; }
    bool tablesOpen() const override { return gen::family().individuals() != nullptr; }

private:
    // The file names the family (the profile's CurFamily) as its submitter.
    static std::string submitter()
    {
        if (Shell* shell = Shell::instance())
            return shell->profile().getString(app::kSectionKinfold, app::kKeyCurFamily, "");
        return {};
    }
    // The hint an export leaves, after the box that names why it failed.
    static int exportHint(const gedcom::ExportResult& r)
    {
        if (r.result == 1) {
            gen::userMessages().showHint(
                app::withCounts(gen::LoadString(gen::kMsgExportComplete), r.individuals, r.families));
            return 0;
        }
        if (r.cancelled)
            return gen::kMsgExportAborted;
        if (!r.error.empty())
            gen::userMessages().showMessage(r.error, gen::LoadString(gen::kMsgCaptionWarning),
                                            {gen::Buttons::Ok, gen::Icon::Warning, 0});
        return 0;
    }

    // What an import stored is put on the disk before the user goes on:
    // true when every table is.
    static bool flush()
    {
        bool ok = true;
        int16_t first = 0;
        for (isam::ISAMDB* db : gen::family().tables)
            if (db && isam::isamflush(db) != 1) {
                if (ok)
                    first = isam::isamerrno;
                ok = false;
            }
        isam::isamerrno = first;
        return ok;
    }

    // The check at open, on the family as the disk holds it.
    void checkAtOpen() { m_damage = app::CheckHeldFamily(); }

    // Shows why `what` is refused when the family was found damaged.
    bool refuseDamaged(const char* what)
    {
        if (m_damage.empty())
            return false;
        std::string text = gen::FamilyDamageText(gen::DBPath(), m_damage) + "\n\nThe " + what +
                           " was not made. Re-Index the family database first (Help > Re-Index Data).";
        gen::userMessages().showMessage(text, gen::LoadString(gen::kMsgCaptionWarning),
                                        {gen::Buttons::Ok, gen::Icon::Warning, 0});
        return true;
    }

    QtUserMessages m_messages;
    std::string m_importSummary;
    std::vector<std::string> m_damage;
    bool m_lastOpenInUse = false;
};

}  // namespace

std::unique_ptr<FamilyBackend> makeCoreBackend()
{
    return std::make_unique<CoreBackend>();
}

}  // namespace kinfold::shell
