#pragma once

// The decisions of the start-up, as free functions with explicit inputs.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace startup
{

// Exit code of a start-up that ends with an error box.
inline constexpr int kExitError = 1;

// The application title from the program file's name: the extension (when there is one) goes, then
// every "x86" and "x64" in any case, then blanks and control characters at both ends.
QString applicationTitle(const QString& programFileName);

// The program folder: the canonical folder of the program file in its real letter case, without a
// trailing slash (the file system root gives the empty string).
QString rootDirOf(const QString& programFile);

// The installation's identity: lower-case MD5 of the lower-cased folder, and "_".
QString instanceCaptionOf(const QString& rootDir);
// The program file's identity among running processes: MD5 of its trimmed, lower-cased path.
QString exeHashOf(const QString& programFile);

// <tempDir>/<yyyy-mm-dd>_<hh-mm-ss-zzz>: the folder a start from a CD copies the tree to.
QString tempCopyDirName(const QString& tempDir, const QDateTime& now);
// The user's temporary folder, canonical, without a trailing slash.
QString userTempDir();

// The switches a second copy hands to the running one, in the order they are tested.
bool isForwardedSwitch(const QString& firstArg);

// The interface language of the user's locale (the values of LC_ALL, LC_MESSAGES and LANG; the first
// that is set counts): its language code "ru" gives "Russian", "uk" "Ukrainian", anything else
// "English" (the base names of the language files).
QString languageOfLocale(const QString& lcAll, const QString& lcMessages, const QString& lang);

// A fresh installation key: 32 upper-case hex digits, unpredictable (the web page's default password
// derives from it).
QString newInstallKey();

// Milliseconds since the system started.
qint64 systemUptimeMs();

// The lines describing the operating system that a "/debug" start-up writes to the log.
QStringList osDescriptionLines(bool isWin64, bool isVistaOrLater);

} // namespace startup
