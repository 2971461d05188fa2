#pragma once

#include <QString>
#include <QStringList>

namespace platform
{

// Starts the file open at fd, detached (a session of its own, standard input and output on /dev/null):
// the file that was opened runs, whatever its path names by then. argv[0] is the name the process
// shows. A script is read by /bin/sh, with argv[0] as its $0; any other file is executed itself. The
// process gets this process's environment and working folder. Returns its pid, or -1 with the cause
// in *error when it could not be started.
qint64 startOpenedFile(int fd, const QStringList& argv, bool script, QString* error);

} // namespace platform
