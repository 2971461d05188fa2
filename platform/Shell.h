#pragma once

// Hands things to the desktop: an address to the browser, a document to the program associated with
// it, a folder to the file manager, a program to start. Every call returns at once and its outcome is
// not looked at: what the desktop does with it is its own business. Tests install the recording
// implementation and read back what would have been started.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace platform
{

class Shell
{
public:
    virtual ~Shell() = default;
    // An address (http, https, ftp, mailto...) with the program the desktop has for its scheme.
    virtual void openUrl(const QString& url) = 0;
    // A document with the program the desktop associates with its type.
    virtual void openFile(const QString& path) = 0;
    // A folder in the desktop's file manager.
    virtual void exploreFolder(const QString& path) = 0;
    // A program from its argument list, never through a shell; an empty workDir keeps the panel's own.
    virtual void startProgram(const QString& program, const QStringList& args, const QString& workDir) = 0;
    // A command line the user wrote, run by /bin/sh -c.
    virtual void runCommandLine(const QString& commandLine, const QString& workDir) = 0;
    // Whether the desktop has a program for this file's type.
    virtual bool hasAssociation(const QString& path) = 0;
};

// The desktop's own handlers (xdg-open through QDesktopServices, xdg-mime) and detached processes.
class DesktopShell : public Shell
{
public:
    void openUrl(const QString& url) override;
    void openFile(const QString& path) override;
    void exploreFolder(const QString& path) override;
    void startProgram(const QString& program, const QStringList& args, const QString& workDir) override;
    void runCommandLine(const QString& commandLine, const QString& workDir) override;
    bool hasAssociation(const QString& path) override;
};

// Starts nothing and remembers every call, for tests.
class RecordingShell : public Shell
{
public:
    struct Call {
        QString kind; // "url", "file", "explore", "program", "command"
        QString target;
        QStringList args;
        QString workDir;
        bool operator==(const Call&) const = default;
    };
    QList<Call> calls;
    // Suffixes (without the dot, lower case) that count as associated.
    QSet<QString> associated;

    void openUrl(const QString& url) override;
    void openFile(const QString& path) override;
    void exploreFolder(const QString& path) override;
    void startProgram(const QString& program, const QStringList& args, const QString& workDir) override;
    void runCommandLine(const QString& commandLine, const QString& workDir) override;
    bool hasAssociation(const QString& path) override;
};

// The implementation in use: the desktop one until setShell() installs another (not owned; nullptr
// returns to the desktop one). Main thread only.
Shell& shell();
void setShell(Shell* s);

// Whether opening the file means running it: executable, and a program by its content (an ELF binary,
// a script starting with "#!", or a type the desktop counts as a kind of program). The execute bit alone
// says nothing on media that mark every file executable (exFAT, NTFS, vfat).
bool isProgramFile(const QString& path);

// The first of the programs found on the search path (a name with "/" must exist and be executable),
// as a full path; empty when none is found.
QString findFirstProgram(const QStringList& names);

} // namespace platform
