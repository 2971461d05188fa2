/*
 * Asks Qt's platform name first and the environment second, unless a test has forced the answer.
 */
#include "Display.h"

#include <QGuiApplication>

namespace
{
std::optional<bool> forced;
}

bool hasDisplay()
{
    if (forced)
        return *forced;
    const QString p = QGuiApplication::platformName();
    if (p == QLatin1String("offscreen") || p == QLatin1String("minimal"))
        return false;
    // A variable set to an empty string counts as absent.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void setHasDisplayForTests(std::optional<bool> answer)
{
    forced = answer;
}
