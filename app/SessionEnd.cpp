#include "general.h"

#include <QCoreApplication>

void TForm4::WMQueryEndSession()
{
    // The session is ending: the exit skips the user's stop scripts and the graceful database stop.
    Exiting = true;
    MExit(this);
    QCoreApplication::exit(0);
}
