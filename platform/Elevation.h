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
    // withDisplay hands the display variables on, for a program that shows windows as root; without
    // it the program gets nothing of the user's session.
    virtual bool run(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay) = 0;
};

// pkexec, detached: `pkexec <program> <args>`, or through env with the display variables.
class PkexecElevator : public Elevator
{
public:
    bool run(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay) override;
};

// Starts nothing and remembers every call.
class RecordingElevator : public Elevator
{
public:
    struct Call {
        QString program;
        QStringList args;
        QString workDir;
        bool withDisplay = false;
        bool operator==(const Call&) const = default;
    };
    QList<Call> calls;
    bool run(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay) override;
};

// The implementation in use: pkexec until setElevator() installs another (not owned; nullptr returns to
// pkexec). Main thread only.
Elevator& elevator();
void setElevator(Elevator* e);

// Starts program with args as root through the elevator in use, detached; with withDisplay the display
// variables are handed on so the elevated copy can show its windows. False when pkexec itself could
// not be started.
bool runElevated(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay);

} // namespace platform
