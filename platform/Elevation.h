#pragma once

#include <QString>
#include <QStringList>

namespace platform
{

// Starts program with args as root through pkexec (the desktop's consent prompt), detached; the
// display variables are handed on so the elevated copy can show its windows. False when pkexec
// itself could not be started; a refused prompt is not seen here.
bool runElevated(const QString& program, const QStringList& args, const QString& workDir);

} // namespace platform
