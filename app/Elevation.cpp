#include "Elevation.h"

#include "CommandChannel.h"
#include "platform/Elevation.h"

#include <QFileInfo>

void RunElevated(const QString& path, bool setup)
{
    const QFileInfo fi(path);
    if (setup) {
        // The setup copy shows no window: it gets nothing of the user's session, only the folder where
        // the panel listens for its reports.
        platform::runElevated(fi.absoluteFilePath(), {QStringLiteral("/setup"), channel::runtimeFolder()},
                              fi.absolutePath(), false);
        return;
    }
    // The panel itself, as root, shows its tray and windows on the user's display.
    platform::runElevated(fi.absoluteFilePath(), {QStringLiteral("/wait")}, fi.absolutePath(), true);
}
