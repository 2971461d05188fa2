#pragma once

#include "AssocArray.h"

#include <QString>

#include <stdexcept>

namespace core
{

// A setting that is missing or does not have the form its reader needs. The message names the key
// (and the value, where there is one), so a failed start says which setting to mend.
class ESettingError : public std::runtime_error
{
public:
    explicit ESettingError(const QString& message);
};

// The one way every part of the panel reads a setting of a settings map:
//  - text: the value as it stands;
//  - flag: a whole number, non-zero meaning on ("true"/"false" in any case are taken too, as older
//    settings files hold them); an empty value is off;
//  - number: a whole decimal number.
// Blanks and control characters around a flag or a number are ignored. A missing key or a malformed
// value throws ESettingError.
QString settingText(const TAssocArray& settings, const QString& key);
// Text that a writer puts on one line of a file: a line break in it throws ESettingError. (A language
// text, where "%" stands for a line break, can take a setting's name and would add lines of its own.)
QString settingLine(const TAssocArray& settings, const QString& key);
bool settingFlag(const TAssocArray& settings, const QString& key);
int settingNumber(const TAssocArray& settings, const QString& key);

// The same rules for a value read before it is in the map (init.ini's optional keys): an empty value
// gives the fallback, a malformed one still throws.
bool flagValue(const QString& value, const QString& key, bool whenEmpty);
int numberValue(const QString& value, const QString& key, int whenEmpty);

// For keys that may be absent from the map: absent or empty gives the fallback.
bool settingFlag(const TAssocArray& settings, const QString& key, bool whenAbsent);
int settingNumber(const TAssocArray& settings, const QString& key, int whenAbsent);

} // namespace core
