#pragma once

#include <QString>

namespace core
{

// The web control page's login and password when init.ini names none: the first 8 hex digits of
// Md5Hex(installKey + "web"), lower case. Derived from the installation's own key so no two
// installations share a built-in password, and the settings reset can write the same word again.
QString defaultWebCredential(const QString& installKey);

// The shell command that shows the installation's own word of the tree at rootDir: it reads the key
// from init.ini, which only its owner (root, for root's panel) can read.
QString webWordCommand(const QString& rootDir);
// Where the word comes from and that command, in the interface's language: the web page's refusal says it.
QString webWordHint(const QString& rootDir);

// The default FTP account's login and password that the settings reset writes, derived the same way
// (Md5Hex(installKey + "ftp")), so no installation ships a known FTP password.
QString defaultFtpCredential(const QString& installKey);

} // namespace core
