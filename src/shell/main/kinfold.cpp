// kinfold: the desktop program.
#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>

#include "app/instancelock.h"
#include "app/profile.h"
#include "shell/corebackend.h"
#include "shell/shell.h"
#include "shell/signalwatch.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Kinfold");

    // One copy at a time: the lock goes with the process, however it ends.
    kinfold::app::InstanceLock lock;
    if (lock.acquire(kinfold::app::defaultLockPath()) == kinfold::app::InstanceLock::Result::HeldByAnother) {
        QMessageBox box(QMessageBox::Information, "Notice", "KINFOLD is already running", QMessageBox::Ok,
                        QApplication::focusWidget());
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return 0;
    }

    kinfold::app::IniProfile profile(kinfold::app::defaultProfilePath());
    auto backend = kinfold::shell::makeCoreBackend();
    kinfold::shell::Shell shell(profile, *backend);

    // A stop signal or the end of the desktop session closes the family in
    // order before the program ends; so does any way out of the event loop.
    kinfold::shell::SignalWatcher stopSignals;
    QObject::connect(&stopSignals, &kinfold::shell::SignalWatcher::stopRequested, &shell,
                     [&shell](int signal) { shell.endSession(128 + signal); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &shell,
                     [&shell](QSessionManager&) { shell.endSession(0); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &shell,
                     [&shell] { shell.closeFamilyAtExit(); });

    if (!shell.start()) {
        shell.shutdown();
        return 1;
    }
    // Asked to stop while starting: there is no event loop to end yet.
    if (shell.ending()) {
        shell.shutdown();
        return 1;
    }
    int rc = QApplication::exec();
    shell.shutdown();
    return rc;
}
