#include "Elevation.h"

#include "platform/Elevation.h"

#include <QFileInfo>

void RunElevated(const QString& path, bool setup)
{
    const QFileInfo fi(path);
    platform::runElevated(fi.absoluteFilePath(), {setup ? QStringLiteral("/setup") : QStringLiteral("/wait")},
                          fi.absolutePath());
}
