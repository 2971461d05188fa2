#pragma once

#include "core/ListRows.h"

#include <QString>
#include <QStringList>

#include <optional>

// The FTP server's files under the program folder.
QString ftpServerTemplatePath(const QString& rootDir);
QString ftpUserTemplatePath(const QString& rootDir);
QString ftpProgramPath(const QString& rootDir);
QString ftpTargetPath(const QString& rootDir);

// The password line of a user block: the MD5 digest (32 lower-case hex digits of the UTF-8 bytes) in
// the element the server reads. The server's file format knows no other digest, so it stays MD5.
QString ftpPasswordElement(const QString& password);

// The lines of one user's block from the user template, or nothing when the row is not an enabled,
// complete user: five cells, the first ":", the others non-empty, and a folder that is not empty once
// prepared. Cells come unquoted from the list reader, so a password written in quotes hashes as typed.
// Login and folder are escaped for XML. Throws the expansion's error when a setting of the folder's
// placeholders is missing.
std::optional<QStringList> ftpUserBlock(const core::ListRow& row, const QStringList& userTemplate);

// Start stage: builds "modules/ftp/FileZilla Server.xml" from the server template, one user template
// block per enabled user of the profile's FTP user list, and the closing line. With the FTP server
// switched off, an input missing or no enabled user, the file is removed. The file holds the password
// digests and is created readable by the user only. False, with the cause logged and the old file left
// as it was, when a setting is missing or malformed or a file cannot be read or written.
bool WriteFtpConfig(const QString& profileName);
