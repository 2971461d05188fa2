#include "Elevation.h"

#include "CommandChannel.h"
#include "RuntimeSetup.h"
#include "platform/Elevation.h"

#include <QFileInfo>

#include <unistd.h>

QString RunElevated(const QString& path, bool setup)
{
    const QFileInfo fi(path);
    // pkexec runs whatever the path names when it gets there: nobody but root and this user may be able
    // to change it on the way.
    const QString refused = runtimesetup::programRefusal(fi.absoluteFilePath(), ::getuid());
    if (!refused.isEmpty())
        return refused;
    if (setup) {
        // The setup copy shows no window: it gets nothing of the user's session, only the folder where
        // the panel listens for its reports.
        platform::runElevated(fi.absoluteFilePath(), {QStringLiteral("/setup"), channel::runtimeFolder()},
                              fi.absolutePath(), false);
        return QString();
    }
    // The panel itself, as root, shows its tray and windows on the user's display.
    platform::runElevated(fi.absoluteFilePath(), {QStringLiteral("/wait")}, fi.absolutePath(), true);
    return QString();
}
