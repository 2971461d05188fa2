// The stop's waits between two checks: they end once the awaited processes have exited (not when their
// parent reaps them), and last their whole pause while a process still runs. Real child processes.
#include "core/ProcessKillWait.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that lives for ms milliseconds; the test reaps it.
pid_t child(int ms)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        ::_exit(0);
    }
    return pid;
}

bool reapedNow(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

// A copy of sleep under program's name, run for seconds; the test reaps it.
pid_t sleeper(const QString& program, const char* seconds)
{
    const QByteArray path = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(path.constData(), path.constData(), seconds, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

} // namespace

TEST(ProcessKillWait, EndsOnceEveryProcessHasExitedAndLeavesTheReapingToTheParent)
{
    struct Case {
        const char* what;
        QList<int> lifetimesMs;
    };
    for (const Case& c : {Case{"already exited, not reaped", {0}}, Case{"exits during the wait", {150}},
                          Case{"several, ending one after another", {0, 100, 250}}}) {
        QList<qint64> pids;
        for (int ms : c.lifetimesMs)
            pids << child(ms);
        if (c.lifetimesMs.contains(0))
            ::usleep(100 * 1000);
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(core::SleepUntilEnded(pids, 60000)) << c.what;
        // Far below the pause: the wait followed the processes, not the clock.
        EXPECT_LT(t.elapsed(), 5000) << c.what;
        for (qint64 pid : pids)
            EXPECT_TRUE(reapedNow(static_cast<pid_t>(pid))) << c.what << ": the wait must not reap";
    }
}

TEST(ProcessKillWait, LastsThePauseWhileAProcessRunsOrNothingIsGiven)
{
    const pid_t running = child(30000);
    const pid_t ended = child(0);
    ::usleep(100 * 1000);
    EXPECT_FALSE(core::SleepUntilEnded({ended, running}, 100));
    EXPECT_FALSE(reapedNow(running));
    EXPECT_FALSE(core::SleepUntilEnded({}, 20));
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ::waitpid(ended, nullptr, 0);
}

TEST(ProcessKillWait, PidsRunningPicksTheProcessesOfThePathsInTableOrder)
{
    core::TAssocArray pid2way;
    pid2way.SetVar(QStringLiteral("30"), QStringLiteral("/t/modules/database/pg/bin/postgres"));
    pid2way.SetVar(QStringLiteral("10"), QStringLiteral("/t/modules/http/apache/bin/httpd"));
    pid2way.SetVar(QStringLiteral("20"), QStringLiteral("/t/modules/database/pg/bin/postgres"));
    pid2way.SetVar(QStringLiteral("40"), QStringLiteral("/other/bin/postgres"));
    pid2way.SetVar(QStringLiteral("50"), QStringLiteral("postgres"));
    EXPECT_EQ(core::pidsRunning({QStringLiteral("/t/modules/database/pg/bin/postgres"),
                                 QStringLiteral("/t/modules/database/pg/bin/pg_ctl")},
                                pid2way),
              (QList<qint64>{30, 20}));
    EXPECT_TRUE(core::pidsRunning({QStringLiteral("/t/none")}, pid2way).isEmpty());
}

TEST(ProcessKillWait, WaitForAProgramFollowsItUntilItEndsOrTheLimit)
{
    testsupport::TempTree tree;
    const QString program = tree.file(QStringLiteral("bin/InitDB"));
    tree.mkdir(QStringLiteral("bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));

    // Never started: the appear phase runs out and nothing is waited for after it.
    core::WaitForProcessEnded(0, 80, program);

    // Ends during the wait: the wait returns with the program ended but left to its parent to reap.
    const pid_t brief = sleeper(program, "0.7");
    core::WaitForProcessEnded(20, 80, program);
    EXPECT_TRUE(reapedNow(brief));

    // Outlives the end phase's limit (one poll): the wait gives up and the program goes on.
    const pid_t lasting = sleeper(program, "30");
    core::WaitForProcessEnded(20, 0, program);
    EXPECT_FALSE(reapedNow(lasting));
    ::kill(lasting, SIGKILL);
    ::waitpid(lasting, nullptr, 0);
}
