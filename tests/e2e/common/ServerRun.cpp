#include "ServerRun.h"

#include "fake_server/FakeServerLauncher.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e
{

namespace
{

struct ServerUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool needed = false;
};

ServerUser serverUser()
{
    ServerUser u;
    if (::geteuid() != 0)
        return u;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        return u;
    u.uid = pw->pw_uid;
    u.gid = pw->pw_gid;
    u.needed = true;
    return u;
}

// Between fork and exec: a session of the child's own and, for the server user, the drop of root; a
// failed drop ends the child at once so a server never runs as root by accident.
void prepare(QProcess& p, RunAs as, bool ownSession)
{
    const ServerUser u = as == RunAs::ServerUser ? serverUser() : ServerUser{};
    if (u.needed)
        p.setWorkingDirectory(QStringLiteral("/"));
    p.setChildProcessModifier([u, ownSession] {
        if (ownSession)
            ::setsid();
        if (u.needed && (::setgroups(0, nullptr) != 0 || ::setgid(u.gid) != 0 || ::setuid(u.uid) != 0))
            ::_exit(126);
    });
}

} // namespace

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
    return fakeserver::freePort();
}

bool listens(int port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return s.waitForConnected(2000);
}

bool replaceSetting(const QString& file, const QString& key, const QString& value)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    const QRegularExpression re(QStringLiteral("(?m)^%1=.*$").arg(QRegularExpression::escape(key)));
    if (!text.contains(re))
        return false;
    text.replace(re, key + QLatin1Char('=') + value);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

int runToEnd(const QString& program, const QStringList& args, QString* output, int timeoutMs,
             const QProcessEnvironment& env, RunAs as)
{
    QProcess p;
    prepare(p, as, false);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    int rc = -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        rc = -2;
    } else if (p.exitStatus() == QProcess::NormalExit) {
        rc = p.exitCode();
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return rc;
}

void handToServerUser(const QString& treeRoot, const QString& path)
{
    const ServerUser u = serverUser();
    if (!u.needed)
        return;
    const auto give = [&u](const QString& p) { (void)::lchown(QFile::encodeName(p).constData(), u.uid, u.gid); };
    give(path);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        give(it.next());
    for (QString dir = QFileInfo(path).absolutePath(); dir.startsWith(treeRoot); dir = QFileInfo(dir).absolutePath()) {
        struct stat st = {};
        const QByteArray d = QFile::encodeName(dir);
        if (::stat(d.constData(), &st) == 0)
            (void)::chmod(d.constData(), (st.st_mode & 07777) | 0055);
        if (dir == treeRoot)
            break;
    }
}

void openToServerUsers(const QString& treeRoot)
{
    if (::geteuid() != 0)
        return;
    (void)::chmod(QFile::encodeName(treeRoot).constData(), 0755);
    QDirIterator it(treeRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        if (fi.isSymLink())
            continue;
        // Log and temporary folders are written by the workers too (PHP's error log, upload files).
        const mode_t mode = fi.isDir() ? 0777 : fi.isExecutable() ? 0755 : 0644;
        (void)::chmod(QFile::encodeName(fi.filePath()).constData(), mode);
    }
}

bool Server::start(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    proc_ = std::make_unique<QProcess>();
    prepare(*proc_, as_, true);
    proc_->setProcessEnvironment(env);
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    proc_->start(program, args);
    return proc_->waitForStarted(10000);
}

bool Server::waitForListen(int port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (!proc_ || proc_->state() == QProcess::NotRunning)
            return false;
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        if (s.waitForConnected(500))
            return true;
        proc_->waitForReadyRead(50);
    }
    return false;
}

bool Server::waitForOutput(const QString& text, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!output().contains(text)) {
        if (!proc_ || t.elapsed() > timeoutMs)
            return false;
        if (proc_->state() == QProcess::NotRunning)
            return output().contains(text);
        proc_->waitForReadyRead(100);
    }
    return true;
}

bool Server::stop(int signal, int timeoutMs)
{
    if (!proc_)
        return true;
    bool clean = true;
    if (proc_->state() != QProcess::NotRunning && proc_->processId() > 0) {
        ::kill(static_cast<pid_t>(proc_->processId()), signal);
        if (!proc_->waitForFinished(timeoutMs)) {
            clean = false;
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    output();
    proc_.reset();
    return clean;
}

QString Server::output()
{
    if (proc_)
        output_ += QString::fromLocal8Bit(proc_->readAll());
    return output_;
}

QByteArray askLine(int port, const QByteArray& request, int timeoutMs)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!s.waitForConnected(timeoutMs))
        return {};
    s.write(request);
    s.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    while (!answer.contains('\n') && t.elapsed() < timeoutMs && s.waitForReadyRead(timeoutMs))
        answer += s.readAll();
    return answer;
}

HttpReply httpGet(int port, const QByteArray& host, const QByteArray& path)
{
    HttpReply reply;
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!s.waitForConnected(5000))
        return reply;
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

} // namespace e2e
