#pragma once

// Runs the real Debian database, cache and PHP programs against configuration files the panel
// generated, in a temporary program folder. PostgreSQL and MariaDB refuse or dislike root, so when the
// tests run as root every server program runs as the unprivileged user "nobody", and the folders a
// server writes are handed to that user first.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace dbconfigs_e2e
{

// The first of the candidates that is an executable file, or an empty string.
QString findProgram(const QStringList& candidates);

// A port on 127.0.0.1 that nothing listens on right now.
int freePort();

// Makes path (recursively) the server user's, and every folder above it up to the tree's root
// traversable; nothing happens when the tests do not run as root.
void handToServerUser(const QString& treeRoot, const QString& path);

// Runs a program to its end as the server user and returns its exit code (-1 when it did not start
// or ended by a signal, -2 when it ran past timeoutMs and was killed). stdout and stderr, merged, go
// to *output when given.
int runToEnd(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 30000,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A server program started as the server user and stopped (signal, wait, then kill) when it goes.
class Server
{
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    bool start(const QString& program, const QStringList& args);
    // Waits until something accepts connections on 127.0.0.1:port, or the server has ended.
    bool waitForListen(int port, int timeoutMs = 20000);
    // Waits until the server has written text to stdout or stderr, or has ended.
    bool waitForOutput(const QString& text, int timeoutMs = 20000);
    // Stops with the signal (the server's own clean shutdown) and reaps it; true when it ended by itself
    // within the time.
    bool stop(int signal = 15, int timeoutMs = 20000);
    // What the server wrote to stdout and stderr so far.
    QString output();

private:
    std::unique_ptr<QProcess> proc_;
    QString output_;
};

// Sends request to 127.0.0.1:port and returns what comes back within the time (until the peer
// answers one line).
QByteArray askLine(int port, const QByteArray& request, int timeoutMs = 5000);

} // namespace dbconfigs_e2e
