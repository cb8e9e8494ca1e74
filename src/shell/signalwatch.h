// Stop signals as Qt events.  SIGTERM, SIGINT and SIGHUP are caught by a
// handler that only writes the signal's number into a pipe (all a handler
// may safely do); a socket notifier on the pipe's other end turns it into
// stopRequested(), delivered by the event loop like any other event, so the
// program ends in order (Shell::endSession) instead of dying in the middle of
// a write.  One watcher exists at a time.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kinfold::shell {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    // Puts the signals' previous handling back.
    ~SignalWatcher() override;
    // False when the pipe could not be made (the signals then keep their
    // default effect).
    bool active() const { return m_notifier != nullptr; }

signals:
    void stopRequested(int signal);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kinfold::shell
