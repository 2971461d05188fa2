#pragma once

// What the name server and web server writers share: the site tables, handed over as one read-only
// view so the writers run on the panel's own tables and on tables a test builds alike; the name rules;
// template reading.

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

class TForm4;

struct SiteTables {
    const core::TAssocArray& dm1;    // group key -> hosts joined by ";"
    const core::TAssocArray& dm2;    // host -> folder as the servers see it
    const core::TAssocArray& dm3;    // host -> folder on this machine
    const core::TAssocArray& alias1; // alias -> host
    const core::TAssocArray& alias2; // host -> its aliases, each followed by a blank
    const QStringList& DomainList;   // every host of every group, group after group
};

SiteTables siteTables(const TForm4& f);

// Names go into zone files, zone statements and server configuration lines only when they keep the
// sites' host-name rule; a name that breaks it could end a quoted value or a directive early.
bool isSiteHostName(const QString& name);
// A host name, or "*." followed by one.
bool isSiteAliasName(const QString& name);

// Logs that a name was left out of a configuration file, with the reason.
void logNameSkipped(const QString& what, const QString& name, const QString& reason);

// The lines of a template; throws EConfigWriteError naming the file when it cannot be read.
QStringList readTemplateLines(const QString& path);

// A generated line cut where a replacement value put line breaks into it.
QStringList cutAtLineBreaks(const QString& line);
