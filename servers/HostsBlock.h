#pragma once

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

class TForm4;

// The block of site lines this installation keeps at the top of the hosts file while its servers run,
// framed by two marker lines that carry InstanceCaption, so several installations share one file.

namespace servers
{

// The hosts file: the "hostsfile" setting, else $TAVRIX_HOSTS_FILE, else /etc/hosts.
QString hostsFilePath(const core::TAssocArray& settings);

QString hostsStartMarker(const QString& instanceCaption);
QString hostsEndMarker(const QString& instanceCaption);

// An alias gets a line of its own when it keeps the host-name rule of every writer (core/HostNames.h:
// no wildcard, no address, labels and length the servers take) and is not already a site (a key of
// dm3).
bool isHostsAlias(const QString& alias, const core::TAssocArray& dm3);

// Start marker, one line per site name that keeps the host-name rule, one per valid alias (keys of
// alias1 in order), End marker.
QStringList HostsBlock(const QString& instanceCaption, const QString& ip, const QStringList& domainList,
                       const core::TAssocArray& alias1, const core::TAssocArray& dm3);

// The lines of the file without this installation's block: lines trimmed, empty ones dropped, other
// installations' blocks kept. A Start marker with no End marker after it loses only its own line.
QStringList withoutHostsBlock(const QStringList& lines, const QString& instanceCaption);

// block, then the file's lines without the old block, an IPv6 "localhost" line commented out.
QStringList withHostsBlock(const QStringList& lines, const QStringList& block, const QString& instanceCaption);

// The operations on the file. The rewrites return false with error filled when the file cannot be read
// or written; the file then keeps every line it had.
bool ProbeHostsWritable(const QString& hostsFile);
bool RemoveHostsBlock(const QString& hostsFile, const QString& instanceCaption, QString* error = nullptr);
bool WriteHostsBlock(const QString& hostsFile, const QStringList& block, const QString& instanceCaption,
                     QString* error = nullptr);

// The two log lines of an unwritable hosts file, then the cause when there is one. Without a display the
// second line names the profile file's key and the command that lets the panel write the file.
void logHostsNotWritable(const QString& hostsFile, const QString& cause = QString());
QString hostsRemedyWithoutDisplay(const QString& hostsFile);

// Whether a stop or a start flushes the resolver cache: after a hosts block was in play, or when the
// panel runs a name server.
bool resolverFlushWanted(bool hostsWritable, bool hostsBlockUsed, const QString& dnsdriver);
// The system's flush command (resolvectl, else nscd), found on PATH; empty when it has neither.
QStringList resolverFlushCommand();
// Runs the flush command and waits for it (at most a few seconds); false when there is none or it failed.
bool FlushResolverCache();

// The same operations on the panel's state. The block is in play only while "selfhosts" is off and
// dm1 holds sites; otherwise the probe leaves HostsWritable alone and the rewrites do nothing.
bool hostsBlockUsed(const TForm4& f);
void ProbeHostsWritable(TForm4& f);
bool RemoveHostsBlock(TForm4& f, QString* error = nullptr);
bool WriteHostsBlock(TForm4& f, QString* error = nullptr);
// Logs the debug line of the flush, then flushes when resolverFlushWanted says so.
void FlushResolverCache(TForm4& f);

} // namespace servers
