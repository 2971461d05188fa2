#pragma once

// Runs the real Debian name server and web servers, and their configuration checks, on files the
// panel generated in a temporary program folder; talks to them on 127.0.0.1 only.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace webdns_e2e
{

// The first candidate that is an executable file, or an empty string.
QString findProgram(const QStringList& candidates);

// A port on 127.0.0.1 that nothing used a moment ago.
int freePort();

// Runs a program to its end; its exit code (-1 when it did not start or crashed, -2 when it ran past
// the time and was killed). stdout and stderr, merged, go to *output when given.
int runToEnd(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 30000);

// When the tests run as root the servers' workers run as another user: every folder from the tree's
// root down must let them in, and the files must be readable.
void openToServerUsers(const QString& treeRoot);

// A server program started by the test and stopped (SIGTERM, wait, then SIGKILL) when it goes.
class Server
{
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    bool start(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // Waits until something accepts TCP connections on 127.0.0.1:port, or the server has ended.
    bool waitForListen(int port, int timeoutMs = 20000);
    void stop();
    QString output();

private:
    std::unique_ptr<QProcess> proc_;
    QString output_;
};

struct HttpReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// One HTTP/1.0 GET to 127.0.0.1:port for host (the Host header names host and port); status 0 when
// nothing answered.
HttpReply httpGet(int port, const QByteArray& host, const QByteArray& path);

} // namespace webdns_e2e
