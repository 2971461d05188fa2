#include "app/PanelApplication.h"
#include "platform/LowPorts.h"
#include "platform/RuntimeFolder.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

#include <sys/resource.h>

namespace
{

// The desktop's usual soft limit of 1,024 open files is a few hundred browser connections and the
// stack's pipes and logs; the hard limit is what the system grants.
void raiseOpenFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: every thread, and so every server, copies the rights of its creator.
    platform::shareLowPortRight();
    raiseOpenFileLimit();
    // Over SSH, in a service or a container there is no display to open: the panel runs offscreen there
    // (servers, switches, web page) instead of aborting in the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a desktop login there is no runtime folder, where the command channel's socket lives: one
    // private to the user, set up before Qt would make and warn about one of its own.
    QString notice;
    platform::preparePrivateRuntimeFolder(QDir::tempPath(), &notice);
    if (!notice.isEmpty())
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    PanelApplication panel;
    const QStringList args = QApplication::arguments();
    return panel.run(QApplication::applicationFilePath(), args.value(1));
}
