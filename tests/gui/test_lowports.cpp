// Ports below 1024 without root: a panel whose program file holds the low-port right passes it on to
// the servers it starts through its launcher, which bind a low port and stay ordinary processes (their
// /proc entries open to their user), and opens its own entry again; a panel without the right changes
// nothing. Run as "nobody" from a
// copy of this test with and without the file capability, which only root can grant.
#include "fake_server/FakeServerLauncher.h"
#include "platform/LowPorts.h"
#include "platform/Sockets.h"
#include "servers/Launch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr uid_t kNobody = 65534;
constexpr quint64 kRight = quint64(1) << 10; // CAP_NET_BIND_SERVICE

// The capability set named by key ("CapAmb", "CapEff", ...) from a /proc status file.
quint64 capSet(const QByteArray& status, const char* key)
{
    const auto m = QRegularExpression(QStringLiteral("(?m)^%1:\\s*([0-9a-f]+)$").arg(QLatin1String(key)))
                       .match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : ~quint64(0);
}

// The run as "nobody": shares the right, then starts a fake server on the low port through the launcher.
void probe(const QString& dir, int port, bool expectShared)
{
    const QByteArray before = testsupport::readFile(QStringLiteral("/proc/self/status"));
    const platform::LowPortShare share = platform::shareLowPortRight();
    ASSERT_EQ(share, expectShared ? platform::LowPortShare::Shared : platform::LowPortShare::NotHeld);

    const QString log = dir + QStringLiteral("/srv.log");
    ASSERT_TRUE(
        startDetached({dir + QStringLiteral("/srv"),
                       {QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port)},
                       dir + QLatin1Char('/'),
                       log}));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QByteArray text = testsupport::readFile(log);
        return text.contains("ready ") || text.contains("fake_server:");
    })) << "the server neither listened nor failed";
    const QString text = QString::fromUtf8(testsupport::readFile(log));

    if (!expectShared) {
        EXPECT_TRUE(text.contains(QStringLiteral("bind: Permission denied"))) << text.toStdString();
        const QByteArray after = testsupport::readFile(QStringLiteral("/proc/self/status"));
        for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            EXPECT_EQ(capSet(after, set), capSet(before, set)) << set;
        return;
    }
    const auto ready = QRegularExpression(QStringLiteral("ready (\\d+) (\\d+)")).match(text);
    ASSERT_TRUE(ready.hasMatch()) << text.toStdString();
    const qint64 pid = ready.captured(2).toLongLong();
    EXPECT_EQ(ready.captured(1).toInt(), port);
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    EXPECT_TRUE(client.waitForConnected(3000));

    // The probe's own entry, closed by its start from a file with a capability, is open again.
    struct stat st = {};
    ASSERT_EQ(::stat("/proc/self", &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());

    const QString entry = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray status = testsupport::readFile(entry + QStringLiteral("/status"));
    EXPECT_EQ(capSet(status, "CapAmb"), kRight);
    EXPECT_EQ(capSet(status, "CapEff"), kRight);
    // A closed (non-dumpable) process's entry belongs to root, and its exe link cannot be read.
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(QFile::symLinkTarget(entry + QStringLiteral("/exe")).toStdString(),
              (dir + QStringLiteral("/srv")).toStdString());

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !fakeserver::running(pid); }));
}

// A port below 1024 that is free on 127.0.0.1, or 0 (980 and below are the stack test's).
int freeLowPort()
{
    for (int port = 1023; port > 980; --port)
        if (platform::listenProbe(QStringLiteral("127.0.0.1"), port))
            return port;
    return 0;
}

} // namespace

TEST(LowPortRight, ServersStartedByAPanelWithTheRightMayBindLowPortsAndStayOpen)
{
    const QString probeDir = qEnvironmentVariable("TAVRIX_LOWPORT_PROBE");
    if (!probeDir.isEmpty()) {
        probe(probeDir, qEnvironmentVariableIntValue("TAVRIX_LOWPORT_PORT"),
              qEnvironmentVariable("TAVRIX_LOWPORT_EXPECT") == QLatin1String("shared"));
        return;
    }
    if (!testsupport::isRoot())
        GTEST_SKIP() << "granting a copy of this test the low-port right and running it as nobody needs root";

    const int port = freeLowPort();
    ASSERT_GT(port, 0) << "no port below 1024 is free on 127.0.0.1";
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "program file with the right" : "program file without it");
        testsupport::TempTree dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString exe = dir.file(QStringLiteral("probe"));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        ASSERT_FALSE(fakeserver::install(dir.file(QStringLiteral("srv"))).isEmpty());
        for (const QString& p : {dir.path(), exe, dir.file(QStringLiteral("srv"))})
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(exe).constData(), 0755), 0);
        if (granted) {
            ASSERT_EQ(QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_net_bind_service=+p"), exe}), 0);
        }

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVRIX_LOWPORT_PROBE"), dir.path());
        env.insert(QStringLiteral("TAVRIX_LOWPORT_PORT"), QString::number(port));
        env.insert(QStringLiteral("TAVRIX_LOWPORT_EXPECT"),
                   granted ? QStringLiteral("shared") : QStringLiteral("none"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(127);
        });
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        run.start(exe, {QStringLiteral("--gtest_filter=%1.%2")
                            .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()))});
        ASSERT_TRUE(run.waitForFinished(60000));
        const QByteArray out = run.readAll();
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
        EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
    }
}
