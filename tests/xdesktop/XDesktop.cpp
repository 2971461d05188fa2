/*
 * Starts an X server and a window manager as child processes and drives that display by running
 * command-line X tools. Long-lived programs go through Child, which forks, sends output to a log
 * and owns the pid; short ones go through tool(), which blocks until they end. Desktop::start()
 * has to come first, because it puts the display number into the environment that the window
 * manager and every later tool inherit. The pointer, key and window functions are thin calls to
 * tool() that read its exit status and text.
 */
#include "XDesktop.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace xdesktop
{

namespace
{

// The tray menu's tests narrow PATH to their own programs: the desktop's programs are looked for where
// the system keeps them.
QString systemProgram(const QString& name)
{
    // Gives an empty string when none of these folders has the program; Child and tool() both test
    // for that.
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

} // namespace

QString artifactsDir()
{
    const QString dir = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts/xdesktop");
    QDir().mkpath(dir);
    return dir;
}

QString logTail(const QString& logName)
{
    QFile log(artifactsDir() + QLatin1Char('/') + logName);
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(logName);
    // A 5000-byte log is read from offset 2952, a 300-byte one from 0.
    log.seek(std::max<qint64>(0, log.size() - 2048));
    return logName + QStringLiteral(":\n") + QString::fromUtf8(log.readAll());
}

// Needs a non-empty argv. When the program is not found or the fork fails, pid_ stays -1, so
// running() is false and stop() does nothing.
Child::Child(const QStringList& argv, const QString& logName, int keepFd)
{
    const QString program = systemProgram(argv.first());
    if (program.isEmpty()) {
        qWarning("xdesktop: %s is not installed", qPrintable(argv.first()));
        return;
    }
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : argv.mid(1))
        args.push_back(a.toStdString());
    // The pointers are taken only once args is complete, since a growing vector may move its
    // strings. All of this is built before the fork because allocating memory is not
    // async-signal-safe.
    std::vector<char*> raw;
    for (std::string& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string log = (artifactsDir() + QLatin1Char('/') + logName).toStdString();
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0)
        return;
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect would send no signal, so the child checks
        // for that itself.
        if (getppid() != parent)
            _exit(127);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Nothing of the test's own but the one descriptor asked for reaches the program.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        execv(raw[0], raw.data());
        // Reached only when execv fails. The parent still holds a valid pid then, and learns of
        // the failure through running().
        _exit(127);
    }
    pid_ = pid;
}

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

// The program held so far is stopped before the new pid is taken over. The source is left with -1,
// so its destructor ends nothing.
Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

bool Child::running() const
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Zero means the child still runs. Once it has ended, this call reaps it, and later calls get
    // -1, which also reads as not running.
    return waitpid(pid_, &status, WNOHANG) == 0;
}

void Child::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    QElapsedTimer t;
    t.start();
    int status = 0;
    // The loop also ends on -1, when running() has already reaped the child. After 5 seconds
    // SIGKILL follows, and the blocking wait leaves no zombie.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (t.elapsed() > 5000) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        QThread::msleep(10);
    }
    pid_ = -1;
}

QString Desktop::start()
{
    int fds[2];
    if (pipe(fds) != 0)
        return QStringLiteral("pipe: %1").arg(errno);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // With -displayfd the server takes the first display number that nobody holds and writes it there.
    server_ =
        Child({QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
              QStringLiteral("xvfb.log"), fds[1]);
    // With this copy of the write end closed, the server's exit shows up as end of file in the
    // read below instead of a wait for the full 30 seconds.
    close(fds[1]);
    QByteArray number;
    QElapsedTimer t;
    t.start();
    // The newline marks the number as complete: "12\n" becomes display 12 and DISPLAY ":12".
    // Polling in slices of 100 ms keeps the time limit checked while nothing arrives.
    while (!number.endsWith('\n') && t.elapsed() < 30000) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (read(fds[0], &c, 1) != 1)
            break; // the server ended
        number += c;
    }
    close(fds[0]);
    bool ok = false;
    display_ = number.trimmed().toInt(&ok);
    if (!ok || !server_.running())
        return QStringLiteral("Xvfb did not start (is it installed? see %1/xvfb.log)").arg(artifactsDir());
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display_));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The tray icon docks into the X tray host; a session bus could offer another kind of tray.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("WAYLAND_DISPLAY");
    return QString();
}

QString Desktop::startWindowManager()
{
    manager_ = Child({QStringLiteral("openbox"), QStringLiteral("--sm-disable")}, QStringLiteral("openbox.log"));
    // A window manager announces itself on the root window once it runs.
    const bool up = testsupport::waitUntil(
        [] {
            // The text is checked too, because xprop can succeed while reporting that the property
            // is not found.
            QString check;
            return tool({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                        &check) &&
                   check.contains(QLatin1String("window id"));
        },
        30s);
    if (!up || !manager_.running())
        return QStringLiteral("openbox did not start (is it installed? see %1/openbox.log)").arg(artifactsDir());
    return QString();
}

bool tool(const QStringList& argv, QString* output)
{
    const QString program = systemProgram(argv.first());
    if (program.isEmpty()) {
        qWarning("xdesktop: %s is not installed", qPrintable(argv.first()));
        return false;
    }
    QProcess p;
    p.start(program, argv.mid(1));
    // False also when the program could not be started. On this path output is left untouched,
    // whereas a non-zero exit still fills it.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool windowShown(const QString& windowClass)
{
    QString found;
    return tool({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--class"), windowClass},
                &found) &&
           !found.trimmed().isEmpty();
}

QRect windowGeometry(const QString& windowClass)
{
    QString shell;
    if (!tool({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--class"), windowClass, QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")},
              &shell))
        return QRect();
    // Each line such as "X=1000" becomes an entry. A missing key reads as 0, so output without a
    // size gives an empty rectangle.
    QHash<QString, int> v;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                 v.value(QStringLiteral("HEIGHT")));
}

bool click(QPoint at)
{
    // The server takes the move before the button (one client's requests keep their order).
    return tool({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool pointAt(QPoint at)
{
    return tool(
        {QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

bool key(const QString& name)
{
    return tool({QStringLiteral("xdotool"), QStringLiteral("key"), name});
}

} // namespace xdesktop
