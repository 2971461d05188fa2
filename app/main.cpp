#include "app/PanelApplication.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    PanelApplication panel;
    const QStringList args = QApplication::arguments();
    return panel.run(QApplication::applicationFilePath(), args.value(1));
}
