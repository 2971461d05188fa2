#include "app/PanelApplication.h"
#include "platform/LowPorts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before any thread starts: every thread, and so every server, copies the rights of its creator.
    platform::shareLowPortRight();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    PanelApplication panel;
    const QStringList args = QApplication::arguments();
    return panel.run(QApplication::applicationFilePath(), args.value(1));
}
