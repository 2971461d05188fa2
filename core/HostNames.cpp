#include "HostNames.h"

namespace core
{

namespace
{

bool isHostChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
}

bool isDigitDotDash(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || u == '.' || u == '-';
}

} // namespace

bool IsValidHostName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.front() == QLatin1Char('-') || name.front() == QLatin1Char('.'))
        return false;
    bool hasOther = false;
    for (const QChar c : name) {
        if (!isHostChar(c))
            return false;
        if (!isDigitDotDash(c))
            hasOther = true;
    }
    return hasOther;
}

bool IsValidAliasName(const QString& name)
{
    if (name.startsWith(QLatin1String("*.")))
        return IsValidHostName(name.mid(2));
    return IsValidHostName(name);
}

} // namespace core
