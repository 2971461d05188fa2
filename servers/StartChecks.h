#pragma once

// The decisions of the start's checks before anything is launched, as free functions over explicit
// inputs: which files a start clears, which module combinations it refuses, whether a "localhost" site
// fits the listen address, whether that address is local, and which ports it tests.

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace servers
{

// Substring test after both sides are upper-cased (ASCII letters only).
bool containsText(const QString& value, const QString& text);

// The module logs and main.log that "clearlogs" deletes, in their order, under rootDir/userdata/logs.
QStringList oldLogFiles(const QString& rootDir, const core::TAssocArray& settings);

// The hook scripts and pid files of an earlier run.
QStringList oldBatchAndPidFiles(const QString& rootDir);

// The temporary folders the servers write into, parents first.
QStringList temporaryFolders(const QString& rootDir);

// The failure line (without the stamp) of the first module-combination rule that holds, or an empty
// text. isVistaOrLater and isWin64 describe the system. The rule that refused every PHP but 5.5 and 5.6
// behind Apache 2.4 is not applied: it described other builds of those modules.
QString compatibilityFailure(const core::TAssocArray& settings, bool isVistaOrLater, bool isWin64);

// True when a site or alias named exactly "localhost" meets a listen address that is neither
// 127.0.0.1 nor "*".
bool localhostConflict(const QStringList& domainList, const core::TAssocArray& alias1, const QString& ip);

// The listen address is accepted when it is one of localAddresses' keys, "*", or holds "127.0.0.".
bool listenAddressAccepted(const QString& realIp, const core::TAssocArray& localAddresses);

// The failure text of a refused address: sv266 with every "0.0.0.0" (any case) replaced by the address.
QString notLocalAddressText(const QString& sv266, const QString& realIp);

// The ports the start tests, in order, for the modules the settings use.
QStringList portsToTest(const core::TAssocArray& settings);

// The holder as the failure line names it: systemText for the system's own processes, else the path.
QString portHolderText(const QString& holderPath, const QString& systemText);

} // namespace servers
