#pragma once

#include "Launch.h"
#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

// Started by root, no server of the stack keeps root's rights: each runs as the user Debian's package
// of that server creates (the web tier as www-data, like Apache's own workers). A server with a switch
// of its own for that gets the switch and drops root itself after taking its port; the others are
// started as that user by the launcher, the web servers keeping only the right to bind ports below 1024.
// Started by any other user, nothing of this applies: the servers run as that user, as before.
struct ServiceAccount {
    QString user;          // empty: the program keeps the panel's user (the scheduler, the FTP server)
    QStringList ownSwitch; // the server's own arguments that make it drop root (appended)
    bool lowPorts = false; // keeps the right to bind ports below 1024
};

// The account of a server program, by its file name.
ServiceAccount serviceAccountOf(const QString& program);

// Every account a server of the stack runs as under root: what the start hands to them is theirs.
QStringList serviceUserNames();

// The launch as it runs under root: the server's own switch appended. Unchanged for another user.
ServiceAccount serviceAccountFor(const ServerLaunch& launch, ServerLaunch* asRun);

// The folders the servers need that the profile's templates name: the Redis data folder (with the
// snapshot of an older layout moved in), the MariaDB folder for server-side files and the name
// server's working folder. Under root, also
// hands each server its data folder, its own log files and pid files, and opens userdata/temp to them
// all (mode 1777, as /tmp); a folder or file another user owns is left alone and logged. progdir and
// rootDir name the same tree (the first perhaps through the virtual drive).
void prepareServerFolders(const core::TAssocArray& s, const QString& rootDir);

// The name server's working folder (it writes there), relative to userdata.
QString dnsWorkFolder(const QString& dnsDriver);
// The name of the MariaDB folder for server-side files (secure_file_priv), relative to userdata.
QString mysqlFilesFolder(const QString& mysqlDriver);

// Started by root, the web tier runs as www-data and must read a few of root's own files: the sites' TLS
// key, and the mail relay's settings (PHP's workers start the relay). Such a file of root's is given to
// www-data's group to read (0640); only a regular file with one name that root owns, through a
// descriptor opened without following links. Nothing for another user, nor when www-data is missing.
void shareWithWebServers(const QString& path);
