/*
 * Starts server programs and helper tools as "nobody" when the tests run as root, and watches them
 * by port and by output. Each process passes through prepare() before it starts, and the files it
 * must write have to go through handToServerUser() first. A Server collects its output in output_,
 * which outlives the process, so it can still be read after stop().
 */
#include "ServerRun.h"

#include "fake_server/FakeServerLauncher.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbconfigs_e2e
{

namespace
{

// uid and gid mean something only when needed is true; otherwise programs keep the tests' own
// user.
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

// Drops to the server user in the child between fork and exec; a failure ends the child at once so
// a server never runs as root by accident.
void prepare(QProcess& p)
{
    const ServerUser u = serverUser();
    // The child may not be allowed into the tests' current folder after the switch of user.
    // Relative paths in the arguments therefore resolve against "/".
    p.setWorkingDirectory(QStringLiteral("/"));
    if (!u.needed)
        return;
    p.setChildProcessModifier([u] {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // The user was looked up before the fork and is captured by value, so the child makes
        // system calls only.
        if (::setgroups(0, nullptr) != 0 || ::setgid(u.gid) != 0 || ::setuid(u.uid) != 0)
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

void handToServerUser(const QString& treeRoot, const QString& path)
{
    const ServerUser u = serverUser();
    if (!u.needed)
        return;
    // lchown changes a symbolic link itself and not its target, so a link in the tree that leads
    // to a system folder leaves that folder's owner alone.
    const auto give = [&u](const QString& p) { (void)::lchown(QFile::encodeName(p).constData(), u.uid, u.gid); };
    give(path);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        give(it.next());
    // Folders above path keep their owner and only gain read and search rights, 0700 becoming
    // 0755. For root /tmp/t and path /tmp/t/userdata/logs this visits /tmp/t/userdata, then
    // /tmp/t, and stops.
    for (QString dir = QFileInfo(path).absolutePath(); dir.startsWith(treeRoot); dir = QFileInfo(dir).absolutePath()) {
        struct stat st = {};
        const QByteArray d = QFile::encodeName(dir);
        if (::stat(d.constData(), &st) == 0)
            (void)::chmod(d.constData(), (st.st_mode & 07777) | 0055);
        if (dir == treeRoot)
            break;
    }
}

int runToEnd(const QString& program, const QStringList& args, QString* output, int timeoutMs,
             const QProcessEnvironment& env)
{
    QProcess p;
    prepare(p);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // Stays -1 when the program ends by a signal of its own.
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

bool Server::start(const QString& program, const QStringList& args)
{
    proc_ = std::make_unique<QProcess>();
    prepare(*proc_);
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    proc_->start(program, args);
    return proc_->waitForStarted(10000);
}

bool Server::waitForListen(int port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // The state changes only while one of QProcess's wait calls handles events, so
        // waitForReadyRead below is what lets this notice a dead server. It also paces the
        // retries, since a refused connection returns at once.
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
    // Searches all the output so far, as the text may arrive split over several reads.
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
    // processId() is 0 once the process has ended, and kill(0, ...) would signal the tests' own
    // process group.
    if (proc_->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(proc_->processId()), signal);
        if (!proc_->waitForFinished(timeoutMs)) {
            clean = false;
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    // Must come before the reset, which discards whatever is still unread in the QProcess.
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
    // The answer may come in pieces. Each wait gets the full timeoutMs, so a slow peer can hold
    // this for almost twice that; what has arrived by then is returned, even without a line end.
    while (!answer.contains('\n') && t.elapsed() < timeoutMs && s.waitForReadyRead(timeoutMs))
        answer += s.readAll();
    return answer;
}

} // namespace dbconfigs_e2e
