#pragma once

#include "core/AssocArray.h"

#include <QString>

#include <functional>

// The environment every server, hook and tool of a start inherits: PATH built afresh from the stack's
// folders (so repeated starts never make it grow), the PHP, PEAR, ImageMagick and home variables.

struct ServerPathInput {
    core::TAssocArray settings;                    // progdir, *driver keys, path, crpath, maxrequests
    QString rootDir;                               // where the folder tests are made
    QString systemPath;                            // the panel's PATH at start-up
    std::function<bool(const QString&)> dirExists; // folder test under rootDir
    QStringList userFolders;                       // path.txt lines, already expanded
};

// The PATH value, ":"-separated, without empty entries.
QString BuildServerPath(const ServerPathInput& in);

// Sets the variables in the server environment (core::serverEnvironment) from the current settings.
void SetServerEnvironment();
