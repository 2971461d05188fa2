#include "ToolPaths.h"

#include "OpenCommands.h"
#include "core/Setting.h"

#include <QProcess>

namespace traymenu
{

QString webToolUrl(const core::TAssocArray& settings, const QString& toolsHost, const WebTool& tool)
{
    return QStringLiteral("http://") + toolsHost + portSuffix(settings) + QLatin1String(tool.urlPath);
}

QString webToolPage(const QString& rootDir, const WebTool& tool)
{
    return rootDir + QLatin1String(kWebToolsDir) + QLatin1String(tool.page);
}

QString heidiProgram(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/heidisql/heidisql");
}

QString pgAdminProgram(const QString& rootDir, const QString& pgDriver)
{
    return rootDir + QStringLiteral("/modules/database/") + pgDriver + QStringLiteral("/bin/pgAdmin3");
}

QString memcachedProgram(const QString& rootDir, const QString& memcacheDriver)
{
    return rootDir + QStringLiteral("/modules/memcached/") + memcacheDriver + QStringLiteral("/memcached");
}

QString phpExtension(const QString& rootDir, const QString& phpDriver, const QString& name)
{
    return rootDir + QStringLiteral("/modules/php/") + phpDriver + QStringLiteral("/ext/php_") + name +
           QStringLiteral(".so");
}

QString consoleProgram(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/conemu/conemu");
}

bool selected(const core::TAssocArray& settings, const char* key)
{
    return core::settingText(settings, QLatin1String(key)) != QLatin1String("none");
}

const QStringList& calculatorPrograms()
{
    static const QStringList names{QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                   QStringLiteral("galculator"), QStringLiteral("xcalc")};
    return names;
}

const QStringList& textEditorPrograms()
{
    static const QStringList names{QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"), QStringLiteral("kate"),
                                   QStringLiteral("mousepad"), QStringLiteral("xed")};
    return names;
}

QStringList terminalPrograms()
{
    const QStringList own = QProcess::splitCommand(qEnvironmentVariable("TAVRIX_TERMINAL"));
    if (!own.isEmpty())
        return {own.first()};
    return {QStringLiteral("x-terminal-emulator")};
}

} // namespace traymenu
