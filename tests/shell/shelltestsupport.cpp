// Helpers of the desktop program's tests.
#include "shelltestsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace kinfold::shelltest {

bool FakeBackend::openFamilyTables(const std::string& dbPath)
{
    log << QString::fromStdString("open " + dbPath);
    if (failOpen.contains(dbPath))
        return false;
    open = true;
    openPath = dbPath;
    return true;
}

void FakeBackend::closeFamilyTables()
{
    log << "close";
    open = false;
}

bool FakeBackend::checkDataVersion()
{
    log << "check";
    return acceptLayout;
}

bool FakeBackend::reindexFamily(const std::string& dbPath)
{
    log << QString::fromStdString("reindex " + dbPath);
    return openFamilyTables(dbPath);
}

bool FakeBackend::run(const shell::CancelCheck& cancelled)
{
    for (stepsRun = 0; stepsRun < records; ++stepsRun) {
        if (onStep)
            onStep(stepsRun);
        QTest::qWait(40);  // long enough for the cancel check to handle events
        if (cancelled())
            return false;
    }
    return true;
}

int FakeBackend::importGedcom(const std::string& file, const shell::CancelCheck& cancelled)
{
    log << QString::fromStdString("import " + file);
    return run(cancelled) ? 333 : 335;
}

int FakeBackend::exportAll(const std::string& file, const shell::CancelCheck& cancelled)
{
    log << QString::fromStdString("export " + file);
    return run(cancelled) ? 332 : 334;
}

int FakeBackend::exportFamilyTree(const std::string& file, const std::string& centreId, unsigned limit,
                                  const shell::CancelCheck& cancelled)
{
    log << QString::fromStdString("export " + file + " from " + centreId + " limit " + std::to_string(limit));
    return run(cancelled) ? 332 : 334;
}

ModalScript::ModalScript()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
    m_timer.start();
}

ModalScript::~ModalScript()
{
    m_timer.stop();
}

void ModalScript::poll()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == m_last || m_answers.empty() || !w->isVisible()) {
        m_candidate = nullptr;
        return;
    }
    // A window is answered only when it is still the modal one at the next
    // poll: a dialog that closes right after the box it opened was answered
    // can be the modal window for one pass of the event loop (when the timer
    // is late, as on a busy machine), and must not take the next answer.
    if (w != m_candidate) {
        m_candidate = w;
        return;
    }
    m_candidate = nullptr;
    m_last = w;
    Answer a = std::move(m_answers.front());
    m_answers.pop_front();
    seen << describe(w);
    // Answered from a call of its own: the answer may open the next modal
    // window, and this timer must be free to fire inside that one's loop.
    QPointer<QWidget> target = w;
    QTimer::singleShot(0, this, [a = std::move(a), target] {
        if (target)
            a(target);
    });
}

QString describe(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w))
        return box->windowTitle() + "|" + box->text();
    return w->windowTitle() + "|" + w->objectName();
}

void press(QWidget* dialog, const QString& which)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove('&').compare(which, Qt::CaseInsensitive) == 0) {
                b->click();
                return;
            }
        }
    }
    if (auto* b = dialog->findChild<QAbstractButton*>(which)) {
        b->click();
        return;
    }
    QFAIL(qPrintable("no button " + which + " in " + describe(dialog)));
}

void enterFamilyName(QWidget* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>("edit4002");
    QVERIFY(edit);
    edit->setText(text);
    press(dialog, "button1");
}

TestHome::TestHome()
{
    m_profile = std::make_unique<app::IniProfile>(profilePath());
}

std::string TestHome::profilePath() const
{
    return (m_dir.path() + "/config/kinfold.ini").toStdString();
}

std::string TestHome::dir(const QString& name) const
{
    QDir().mkpath(m_dir.path() + "/" + name);
    return (m_dir.path() + "/" + name + "/").toStdString();
}

}  // namespace kinfold::shelltest
