#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform
{

// Turns SIGTERM, SIGHUP and SIGINT (the session ending, a service stop, Ctrl+C) into the Qt signal
// sessionEnding() on the main thread, through a self-pipe. One instance per process.
class SessionSignals : public QObject
{
    Q_OBJECT
public:
    explicit SessionSignals(QObject* parent = nullptr);
    ~SessionSignals() override;

signals:
    void sessionEnding(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform
