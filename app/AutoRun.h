#pragma once

// Start with the desktop session: an XDG autostart entry per installation.

#include <QByteArray>
#include <QString>

namespace autorun
{

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString configHome();

// <configHome>/autostart/<title>-<exeHash>.desktop: the program file's hash in the name keeps two
// installations (and two program files) apart.
QString entryPath(const QString& configHome, const QString& title, const QString& exeHash);

// The program for the entry's Exec key, quoted and escaped as desktop entries want it (a tab as \t);
// empty when the path cannot be written there (a line break or another control character).
QString execQuoted(const QString& program);

// The whole entry; empty when the program cannot be named in it.
QByteArray entryText(const QString& title, const QString& program);

// The pause before the panel goes on: "wait" seconds when the entry exists and the session started
// less than a minute ago, else none.
int sessionStartDelay(int wait, qint64 uptimeMs, bool registered);

} // namespace autorun
