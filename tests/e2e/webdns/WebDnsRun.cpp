#include "WebDnsRun.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace webdns_e2e
{

QString findProgram(const QStringList& candidates)
{
    for (const QString& c : candidates) {
        const QFileInfo fi(c);
        if (fi.isFile() && fi.isExecutable())
            return c;
    }
    return {};
}

int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

int runToEnd(const QString& program, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    if (!finished)
        return -2;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void openToServerUsers(const QString& treeRoot)
{
    if (geteuid() != 0)
        return;
    ::chmod(QFile::encodeName(treeRoot).constData(), 0755);
    QDirIterator it(treeRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        if (fi.isSymLink())
            continue;
        // Log and temporary folders are written by the workers too (PHP's error log, upload files).
        const mode_t mode = fi.isDir() ? 0777 : fi.isExecutable() ? 0755 : 0644;
        ::chmod(QFile::encodeName(fi.filePath()).constData(), mode);
    }
}

bool Server::start(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    proc_->setProcessEnvironment(env);
    // A session of its own, as the panel launches servers: Apache signals its whole process group
    // when it stops, which must not include the test.
    proc_->setChildProcessModifier([] { ::setsid(); });
    proc_->start(program, args);
    return proc_->waitForStarted(10000);
}

bool Server::waitForListen(int port, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!proc_ || proc_->state() == QProcess::NotRunning)
            return false;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void Server::stop()
{
    if (!proc_)
        return;
    const qint64 pid = proc_->processId();
    if (proc_->state() != QProcess::NotRunning && pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!proc_->waitForFinished(15000)) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    output_ += QString::fromLocal8Bit(proc_->readAll());
    proc_.reset();
}

QString Server::output()
{
    if (proc_)
        output_ += QString::fromLocal8Bit(proc_->readAll());
    return output_;
}

HttpReply httpGet(int port, const QByteArray& host, const QByteArray& path)
{
    HttpReply reply;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s.waitForConnected(5000))
        return reply;
    // As a browser writes it: the port follows the name.
    s.write("GET " + path + " HTTP/1.0\r\nHost: " + host + ':' + QByteArray::number(port) +
            "\r\nConnection: close\r\n\r\n");
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    while (s.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 15000) {
        s.waitForReadyRead(500);
        data += s.readAll();
    }
    data += s.readAll();
    const qsizetype split = data.indexOf("\r\n\r\n");
    if (split < 0)
        return reply;
    reply.headers = data.left(split);
    reply.body = data.mid(split + 4);
    const QList<QByteArray> statusLine = reply.headers.left(reply.headers.indexOf("\r\n")).split(' ');
    if (statusLine.size() > 1)
        reply.status = statusLine.at(1).toInt();
    return reply;
}

} // namespace webdns_e2e
