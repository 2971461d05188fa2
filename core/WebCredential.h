#pragma once

#include <QString>

namespace core
{

// The web control page's login and password when init.ini names none: the first 8 hex digits of
// Md5Hex(installKey + "web"), lower case. Derived from the installation's own key so no two
// installations share a built-in password, and the settings reset can write the same word again.
QString defaultWebCredential(const QString& installKey);

// The default FTP account's login and password that the settings reset writes, derived the same way
// (Md5Hex(installKey + "ftp")), so no installation ships a known FTP password.
QString defaultFtpCredential(const QString& installKey);

} // namespace core
