#pragma once

// Background work of the main window: the PHP FastCGI watchdog and the autostart list. The decisions are
// free functions over their inputs.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace timers
{

// The address the FastCGI workers listen on: loopback for "*" (or nothing), else the "ip" setting.
QString fastCgiHost(const QString& ip);
// True when host is not a loopback address, so the workers' port is reachable from that network.
bool fastCgiHostIsExposed(const QString& host);

// The ports whose workers are to be started: none while running is at least cgiprocess (at least 1),
// else each of phpport .. phpport+cgiprocess-1 that nobody listens on.
QList<int> MissingFastCgiPorts(int running, int cgiprocess, int phpport, const QStringList& listenedPorts);

// The worker's command line: "-b host:port -c <folder>php.ini".
QStringList fastCgiArguments(const QString& host, int port, const QString& phpFolder);

struct AutostartEntry {
    QString program;
    QString folder; // the program's folder, ending in "/"
};
// The programs of the autostart list: each line trimmed and expanded; only lines naming an existing file
// count (blank lines, folders, missing files and lines with arguments drop out). A line whose expansion
// fails (core::EExpandVarsError) is left out and logged.
QList<AutostartEntry> AutostartPrograms(const QStringList& lines, const std::function<QString(const QString&)>& expand);

} // namespace timers
