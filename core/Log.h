#pragma once

#include "AssocArray.h"

#include <QString>

#include <sys/types.h>

namespace core {

// The panel's diagnostic log: RootDir/userdata/logs/main.log, UTF-8 without BOM, one line per call.
QString logFilePath();

// Appends one complete line (the caller builds it, see stamp()). Up to 11 attempts, 500 ms apart,
// with pending events processed while waiting; a line that no attempt wrote is dropped silently.
// A missing logs folder is created; nothing is written while RootDir is still empty. Control
// characters in the line (line breaks included) are written as escapes such as \n and \x1b.
void Log(const QString& line);

// From now on the log file and folders that Log creates belong to uid:gid: a root helper working for a
// user leaves that user's panel a log it can still write. From then on the log is reached without
// following any link from "/" down, and an existing file is only appended to when it is an ordinary
// file with no other name.
void setLogOwner(uid_t uid, gid_t gid);

// "yyyy-mm-dd hh:mm:ss" of the local clock: the head of every log line.
QString stamp();

// Log(stamp() + "  " + msg): the usual shape of a line.
void logLine(const QString& msg);

// logLine(msg) only when the panel runs with "/debug".
void debugLine(const QString& msg);

// Waits about pause seconds in count slices, processing pending events before each slice.
void SleepS(int pause, int count);
// Waits about pause milliseconds in ten slices, processing pending events before each slice.
void SleepM(int pause);

// Writes a map to the log for diagnosis: a header, one line per entry, a trailer. Always true.
bool DumpMap(const TAssocArray& map, const QString& name);

} // namespace core
