#include "MenuImages.h"
#include "MenuSections.h"
#include "OpenCommands.h"
#include "ToolPaths.h"
#include "app/WidgetHelpers.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Setting.h"
#include "platform/Shell.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace traymenu
{

namespace
{

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

} // namespace

void setFileImage(const MenuBuilder& b, QList<QIcon>& images, QAction* item, const QString& path)
{
    if (!b.imagesOn())
        return;
    images.append(GetFileIcon(path));
    item->setData(static_cast<int>(images.size()) - 1);
    item->setIcon(images.last());
}

void webTools(MenuBuilder& b, TForm4& f, QMenu* tools, bool dark)
{
    const QString root = f.RootDir();
    const core::TAssocArray& s = f.Settings();
    auto tool = [&](const QString& caption, int image, Handler handler) {
        b.entry(tools, caption, image, handler, false);
    };
    const bool mysql = selected(s, "mysql_driver");
    const bool pg = selected(s, "pg_driver");
    const QString php = core::settingText(s, QStringLiteral("phpdriver"));

    if (isFile(webToolPage(root, kPhpMyAdmin)) && mysql)
        tool(core::langText(QStringLiteral("sv6")), imgPhpMyAdmin, &TForm4::MPHPMyAdmin);
    if (isFile(heidiProgram(root)) && mysql)
        tool(core::langText(QStringLiteral("sv9")), imgHeidi, &TForm4::MHeidi);
    if (isFile(webToolPage(root, kPhpPgAdmin)) && pg)
        tool(core::langText(QStringLiteral("sv7")), imgPhpPgAdmin, &TForm4::MPHPPgAdmin);
    if (isFile(pgAdminProgram(root, core::settingText(s, QStringLiteral("pg_driver")))) && pg)
        tool(core::langText(QStringLiteral("sv10")), imgPgAdmin, &TForm4::MPgadmin);
    if (isFile(webToolPage(root, kRockMongo)) && selected(s, "mongo_driver"))
        tool(QStringLiteral(" RockMongo"), dark ? imgRockMongoDark : imgRockMongo, &TForm4::MPHPRock);
    if (isFile(webToolPage(root, kPhpRedisAdmin)) && selected(s, "redisdriver"))
        tool(QStringLiteral(" PHPRedisAdmin"), imgRedisAdmin, &TForm4::MPHPRedis);
    if (isFile(webToolPage(root, kAdminer)))
        tool(core::langText(QStringLiteral("sv11")), imgAdminer, &TForm4::MAdminer);
    // The memcached tool needs the server and PHP's client extension as well as its page.
    if (isFile(webToolPage(root, kMemcachedAdmin)) && selected(s, "memcachedriver") &&
        isFile(memcachedProgram(root, core::settingText(s, QStringLiteral("memcachedriver")))) &&
        isFile(phpExtension(root, php, "memcache")))
        tool(core::langText(QStringLiteral("sv8")), imgMemcachedAdmin, &TForm4::MPMcached);
    if (isFile(phpExtension(root, php, "xdebug")) && isFile(webToolPage(root, kWebgrind)))
        tool(core::langText(QStringLiteral("sv12")), imgWebgrind, &TForm4::MWebgrind);
    if (isFile(webToolPage(root, kPhpInfo)))
        tool(core::langText(QStringLiteral("sv13")), imgPhpInfo, &TForm4::MPHPinfo);
    tool(core::langText(QStringLiteral("sv261")), dark ? imgConsoleDark : imgConsole, &TForm4::MCon1);
}

void configFiles(MenuBuilder& b, TForm4& f, QMenu* tools)
{
    const core::TAssocArray& s = f.Settings();
    QMenu* sub = b.submenu(tools, core::langText(QStringLiteral("sv16")), imgConfigFiles);
    auto entry = [&](const char* key, Handler handler) {
        b.entry(sub, QLatin1Char(' ') + core::settingText(s, QLatin1String(key)), imgConfigFile, handler);
    };
    entry("httpdriver", &TForm4::Mdomain1);
    entry("phpdriver", &TForm4::MPhpini);
    if (selected(s, "redisdriver"))
        entry("redisdriver", &TForm4::Mini25);
    if (selected(s, "mysql_driver"))
        entry("mysql_driver", &TForm4::Mini1);
    if (selected(s, "pg_driver"))
        entry("pg_driver", &TForm4::Mini2);
    if (selected(s, "mongo_driver"))
        entry("mongo_driver", &TForm4::Mini3);
    if (selected(s, "dnsdriver"))
        entry("dnsdriver", &TForm4::Mini4);
    b.separator(sub);
    b.entry(sub, QLatin1Char(' ') + core::langText(QStringLiteral("sv165")), imgConfigFile, &TForm4::MHopen);
    b.place(tools, sub);
}

void desktopTools(MenuBuilder& b, TForm4& f, QMenu* tools)
{
    const QString calculator = platform::findFirstProgram(calculatorPrograms());
    if (!calculator.isEmpty()) {
        QAction* item = b.entry(tools, core::langText(QStringLiteral("sv250")), -1, &TForm4::MOpenCalc);
        setFileImage(b, f.ImageList1, item, calculator);
    }
    b.entry(tools, core::langText(QStringLiteral("sv130")), imgConverter, &TForm4::PNE);
    if (f.IsAdmin && f.IsVistaOrLater)
        b.entry(tools, core::langText(QStringLiteral("sv120")), imgAllTasks, &TForm4::MGodOpen);
}

} // namespace traymenu
