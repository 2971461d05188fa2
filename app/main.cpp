#include "app/PanelApplication.h"
#include "platform/LowPorts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before any thread starts: every thread, and so every server, copies the rights of its creator.
    platform::shareLowPortRight();
    // Over SSH, in a service or a container there is no display to open: the panel runs offscreen there
    // (servers, switches, web page) instead of aborting in the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    PanelApplication panel;
    const QStringList args = QApplication::arguments();
    return panel.run(QApplication::applicationFilePath(), args.value(1));
}
