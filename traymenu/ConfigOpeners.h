#pragma once

// The configuration-files submenu opens the templates the start writes each server's configuration
// from, so an edit holds from the next start; the hosts entry opens the hosts file itself.

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

namespace traymenu
{

// The server kinds of the submenu, each with the setting that selects its version.
enum class ConfigKind { WebServer, Php, Redis, MySql, PostgreSql, MongoDb, Dns };

// The templates of a kind, in the order they are opened (present or not).
QStringList configTemplates(ConfigKind kind, const core::TAssocArray& settings, const QString& rootDir);

// How a file reaches a program: first the user's editor when "stext" is on and "wtextred" is a file.
enum class EditRoute {
    Template, // then the desktop's program for its type, then the first desktop text editor found
    Hosts,    // then the first desktop text editor found; never the desktop's program for its type
    Mail,     // then the first desktop text editor found: a mail is read, never handed to a program
};
// A file that is not a regular file is skipped; with no program at all a box names what was looked for.
void openInEditor(const core::TAssocArray& settings, const QString& file, const QString& rootDir, EditRoute route);

// A saved mail of the mail sender: only a plain name of a regular file in userdata/temp/email. Returns
// the file, or "" when the name is refused or no such file is there.
QString savedMailFile(const QString& rootDir, const QString& mail);

} // namespace traymenu
