#pragma once

#include "AssocArray.h"

#include <QString>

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

} // namespace core
