#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform
{

// Starts a program with administrator (root) rights. The desktop's way is pkexec; tests install a
// recording stand-in.
class Elevator
{
public:
    virtual ~Elevator() = default;
    // False when the program could not even be handed on; a refused consent prompt is not seen here.
    virtual bool run(const QString& program, const QStringList& args, const QString& workDir) = 0;
};

// pkexec with the display variables handed on, detached.
class PkexecElevator : public Elevator
{
public:
    bool run(const QString& program, const QStringList& args, const QString& workDir) override;
};

// Starts nothing and remembers every call.
class RecordingElevator : public Elevator
{
public:
    struct Call {
        QString program;
        QStringList args;
        QString workDir;
        bool operator==(const Call&) const = default;
    };
    QList<Call> calls;
    bool run(const QString& program, const QStringList& args, const QString& workDir) override;
};

// The implementation in use: pkexec until setElevator() installs another (not owned; nullptr returns to
// pkexec). Main thread only.
Elevator& elevator();
void setElevator(Elevator* e);

// Starts program with args as root through the elevator in use, detached; the display variables are
// handed on so the elevated copy can show its windows. False when pkexec itself could not be started.
bool runElevated(const QString& program, const QStringList& args, const QString& workDir);

} // namespace platform
