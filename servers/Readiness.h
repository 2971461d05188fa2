#pragma once

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One server the readiness check waits for.
struct ExpectedServer {
    QString name;        // the failure line's name: the module folder, "FTP Server" or "Cron Server"
    QString port;        // the port its program must hold ("" for the scheduler: a running process)
    QStringList paths;   // the accepted holders' executable paths, lower case
    bool loopback = false; // tested on the loopback rule (PHP FastCGI, DNS)
    bool php = false;      // the FastCGI entry: named only when the web server entry passed
    bool web = false;      // the web server entry
};

// The entries expected for these settings, in the order they are tested and reported.
std::vector<ExpectedServer> ExpectedServers(const core::TAssocArray& settings, const QString& rootDir,
                                            const std::function<bool(const QString&)>& fileExists);

// Whether the entry passes against the tables: the port's holder (Port2way) is one of its paths, or for
// the scheduler a process of its path runs (Hash2pid).
bool serverReady(const ExpectedServer& e, const core::TAssocArray& port2way, const core::TAssocArray& hash2pid);

// The failure lines' names for the entries still expected: the PHP entry only when the web server passed.
QStringList readinessFailureNames(const std::vector<ExpectedServer>& remaining);

// The elapsed seconds of a 32-bit tick difference, in the shortest decimal form ("12.5", "7").
QString elapsedText(quint32 startTick, quint32 nowTick);
quint32 tickCount();

// The readiness check and the start's success or failure steps.
void CheckServersReady();
