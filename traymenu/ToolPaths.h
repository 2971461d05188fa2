#pragma once

// Where the tools of the tools submenu live in the tree, and which desktop programs stand in for the
// ones the tree does not carry. One table, read by the menu (is it there?) and the launchers (start it).

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

namespace traymenu
{

// The folder of the web administration tools' pages, below the program folder.
inline constexpr const char* kWebToolsDir = "/modules/system/html/tavrix/";

struct WebTool {
    const char* page;    // the page file below kWebToolsDir whose presence offers the tool
    const char* urlPath; // the path the web server serves it at
};
inline constexpr WebTool kPhpMyAdmin{"phpmyadmin/index.php", "/tavrix/phpmyadmin/index.php"};
inline constexpr WebTool kPhpPgAdmin{"phppgadmin/index.php", "/tavrix/phppgadmin/index.php"};
inline constexpr WebTool kRockMongo{"rockmongo/index.php", "/tavrix/rockmongo/index.php"};
inline constexpr WebTool kPhpRedisAdmin{"phpredisadmin/index.php", "/tavrix/phpredisadmin/"};
inline constexpr WebTool kAdminer{"adminer/index.php", "/tavrix/adminer/index.php"};
inline constexpr WebTool kMemcachedAdmin{"pmcadmin/index.php", "/tavrix/pmcadmin/index.php"};
inline constexpr WebTool kWebgrind{"webgrind/index.php", "/tavrix/webgrind/index.php"};
inline constexpr WebTool kPhpInfo{"phpinfo.php", "/tavrix/phpinfo.php"};

// The address a web tool opens at: the tools' host, the web server's port, the tool's path.
QString webToolUrl(const core::TAssocArray& settings, const QString& toolsHost, const WebTool& tool);

// Files of the tree the tools submenu looks for.
QString webToolPage(const QString& rootDir, const WebTool& tool);
QString heidiProgram(const QString& rootDir);
QString pgAdminProgram(const QString& rootDir, const QString& pgDriver);
QString memcachedProgram(const QString& rootDir, const QString& memcacheDriver);
QString phpExtension(const QString& rootDir, const QString& phpDriver, const QString& name); // "xdebug"
QString consoleProgram(const QString& rootDir);

// A module selection counts unless it is exactly "none".
bool selected(const core::TAssocArray& settings, const char* key);

// The desktop programs standing in for the Windows ones, first found wins.
const QStringList& calculatorPrograms();
const QStringList& textEditorPrograms();
// The terminal for the console when the tree carries none: $TAVRIX_TERMINAL's first word, else
// x-terminal-emulator.
QStringList terminalPrograms();

// The donation page of the product.
inline constexpr const char* kDonationPage = "https://tavrix.example.org/donate/";

} // namespace traymenu
