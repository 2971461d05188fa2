#include "HostNames.h"

#include <QList>

namespace core
{

namespace
{

bool isLetter(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isDigit(char16_t u)
{
    return u >= '0' && u <= '9';
}

bool isHostChar(char16_t u)
{
    return isLetter(u) || isDigit(u) || u == '.' || u == '-';
}

// Only host characters, at least one letter, and not starting with "-" or ".".
bool hostCharacters(const QString& name)
{
    if (name.isEmpty() || name.front() == QLatin1Char('-') || name.front() == QLatin1Char('.'))
        return false;
    bool letter = false;
    for (const QChar c : name) {
        if (!isHostChar(c.unicode()))
            return false;
        letter = letter || isLetter(c.unicode());
    }
    return letter;
}

// Nginx refuses an empty label, BIND a label over 63 characters or a record name whose label starts
// or ends with "-" (its check of host names).
bool hostLabels(const QString& name)
{
    if (name.size() > kMaxHostNameLength)
        return false;
    for (const QStringView label : QStringView(name).split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kMaxLabelLength || label.front() == QLatin1Char('-') ||
            label.back() == QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace

bool IsValidHostName(const QString& name)
{
    return hostCharacters(name) && hostLabels(name);
}

bool LooksLikeHostName(const QString& name)
{
    return hostCharacters(name) && !hostLabels(name);
}

bool IsValidAliasName(const QString& name)
{
    if (name.size() > kMaxHostNameLength)
        return false;
    if (name.startsWith(QLatin1String("*.")))
        return IsValidHostName(name.mid(2));
    return IsValidHostName(name);
}

} // namespace core
