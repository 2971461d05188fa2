// The panel's side of the stack benchmark: in an assembled tree whose profile run.sh has set up, runs
// the start's stages from the configuration files to the readiness outcome, then the stop, and prints
// the two times and the peak memory of this process:
//   stack_driver TREE   ->   "start <s> stop <s> peak_kib <KiB> config_ms <ms> launch_ms <ms>"
// (config: hosts block, configuration files, environment and hook; launch: LaunchServers; the rest of
// the start is the readiness check).
#include "app/general.h"
#include "core/Globals.h"
#include "servers/DatabaseConfig.h"
#include "servers/EnvironmentSetup.h"
#include "servers/Hooks.h"
#include "servers/HostsBlock.h"
#include "servers/Launch.h"
#include "servers/PhpRedisConfig.h"
#include "servers/Readiness.h"
#include "servers/StartChecks.h"
#include "servers/WebServerConfig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

static long peakKib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: stack_driver TREE\n");
        return 2;
    }
    TForm4 form;
    Form4 = &form;
    form.RootDir() = QString::fromLocal8Bit(argv[1]);
    form.ProfileName = QStringLiteral("Default");
    form.InstallKey = QStringLiteral("K");
    form.InstanceCaption = QStringLiteral("TavrixBench");
    form.ChangeLang(&form);
    form.BuildDomainLists();
    for (int i = 0; i < form.dm1.Length(); ++i)
        form.DomainList << form.dm1.GetKey(i);

    QElapsedTimer t;
    t.start();
    form.StartTick = tickCount();
    // As the start does before its launch: a pid file of the last round names a process the system may
    // not have reaped yet, and Apache would take it for a running copy.
    for (const QString& f : servers::oldBatchAndPidFiles(form.RootDir()))
        QFile::remove(f);
    servers::ProbeHostsWritable(form);
    servers::WriteHostsBlock(form);
    WriteDatabaseConfigs();
    WritePhpRedisConfigs();
    WriteWebServerConfig(form);
    SetServerEnvironment();
    RunHook(QStringLiteral("pre_start"));
    const qint64 configMs = t.elapsed();
    form.ServerState = stBusy;
    LaunchServers();
    const qint64 launchMs = t.elapsed() - configMs;
    CheckServersReady();
    const double start = t.elapsed() / 1000.0;
    if (form.ServerState != stRunning) {
        std::fprintf(stderr, "the stack did not start; see %s/userdata/logs/main.log\n", argv[1]);
        return 1;
    }
    t.restart();
    form.MStop(nullptr);
    const double stop = t.elapsed() / 1000.0;
    std::printf("start %.3f stop %.3f peak_kib %ld config_ms %lld launch_ms %lld\n", start, stop, peakKib(),
                static_cast<long long>(configMs), static_cast<long long>(launchMs));
    Form4 = nullptr;
    return 0;
}
