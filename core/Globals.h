#pragma once

#include "AssocArray.h"

#include <QString>
#include <QStringList>

namespace core {

// The panel-wide state that every layer reads: the settings map (settings, derived keys and the
// language texts in one key space), the program folder and the "/debug" switch. The start-up and the
// settings loader fill it; everything else only reads it on the main thread.
struct Globals
{
    TAssocArray Settings;
    QString RootDir;     // program folder, real letter case, no trailing slash
    QString RealSiteDir; // folder of the site folders under the real program folder (or webdir when absolute)
    bool DebugMode = false;
};

Globals& globals();

// The language text of a key ("sv223"), or the empty string when the language lacks it.
QString langText(const QString& key);

// A log line of the panel's own in the current language: the text of key with "{1}", "{2}"… replaced
// by args ("%" already stands for a line break in language files). Before a language is loaded, or
// when it lacks the key, the English fallback is used, so the line is never lost.
QString langFormat(const char* key, const char* fallback, const QStringList& args = {});

} // namespace core
