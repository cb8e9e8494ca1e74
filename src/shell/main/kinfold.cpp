// kinfold: the desktop program.
#include <QApplication>
#include <QMessageBox>

#include "app/instancelock.h"
#include "app/profile.h"
#include "shell/corebackend.h"
#include "shell/shell.h"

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
    if (!shell.start()) {
        shell.shutdown();
        return 1;
    }
    int rc = QApplication::exec();
    shell.shutdown();
    return rc;
}
