#include "app/general.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    TForm4 form;
    return 0;
}
