#pragma once

// Runs real Debian server programs for the end-to-end tests against files the panel generated in a
// temporary program folder, and talks to them on 127.0.0.1 only. Some servers refuse or dislike root:
// with RunAs::ServerUser they run as the unprivileged user "nobody" when the tests run as root.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace e2e
{

enum class RunAs { Self, ServerUser };

// The first of the candidates that is an executable file, or an empty string.
QString findProgram(const QStringList& candidates);

// A port on 127.0.0.1 that nothing listens on right now.
int freePort();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool listens(int port);

// Replaces the existing "key=..." line of a settings file of the tree; false (file unchanged) when the
// file cannot be read or written or holds no such line.
bool replaceSetting(const QString& file, const QString& key, const QString& value);

// Runs a program to its end and returns its exit code (-1 when it did not start or ended by a signal,
// -2 when it ran past timeoutMs and was killed). stdout and stderr, merged, go to *output when given.
int runToEnd(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 30000,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), RunAs as = RunAs::Self);

// Makes path (recursively) the server user's, and every folder above it up to the tree's root
// traversable; nothing happens when the tests do not run as root.
void handToServerUser(const QString& treeRoot, const QString& path);

// When the tests run as root the web servers' workers run as another user: every folder from the
// tree's root down must let them in (and log and temporary folders take their writes), files be readable.
void openToServerUsers(const QString& treeRoot);

// A server program started in a session of its own, as the panel launches servers (Apache signals its
// whole process group when it stops, which must not include the test), and stopped when it goes.
class Server
{
public:
    explicit Server(RunAs as = RunAs::Self) : as_(as) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    bool start(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // Waits until something accepts connections on 127.0.0.1:port, or the server has ended.
    bool waitForListen(int port, int timeoutMs = 20000);
    // Waits until the server has written text to stdout or stderr, or has ended.
    bool waitForOutput(const QString& text, int timeoutMs = 20000);
    // Stops with the signal (the server's own clean shutdown), kills after the time, and reaps it;
    // true when it ended by itself within the time.
    bool stop(int signal = 15, int timeoutMs = 20000);
    // What the server wrote to stdout and stderr so far.
    QString output();

private:
    RunAs as_;
    std::unique_ptr<QProcess> proc_;
    QString output_;
};

// Sends request to 127.0.0.1:port and returns what comes back within the time (until the peer
// answers one line).
QByteArray askLine(int port, const QByteArray& request, int timeoutMs = 5000);

struct HttpReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// One HTTP/1.0 GET to 127.0.0.1:port for host (the Host header names host and port, as a browser
// writes it); status 0 when nothing answered.
HttpReply httpGet(int port, const QByteArray& host, const QByteArray& path);

} // namespace e2e
