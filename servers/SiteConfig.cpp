#include "SiteConfig.h"

#include "GeneratedFiles.h"

#include "app/general.h"
#include "core/Log.h"
#include "core/TextFile.h"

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

SiteTables siteTables(const TForm4& f)
{
    return {f.dm1, f.dm2, f.dm3, f.alias1, f.alias2, f.DomainList};
}

bool isSiteHostName(const QString& name)
{
    if (name.isEmpty() || name.front() == QLatin1Char('-') || name.front() == QLatin1Char('.'))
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

bool isSiteAliasName(const QString& name)
{
    return isSiteHostName(name.startsWith(QLatin1String("*.")) ? name.mid(2) : name);
}

void logNameSkipped(const QString& what, const QString& name, const QString& reason)
{
    core::logLine(QStringLiteral("Пропущено: %1 \"%2\" (%3)").arg(what, name, reason));
}

QStringList readTemplateLines(const QString& path)
{
    QString error;
    const std::optional<core::TextLines> tpl = core::readTextLines(path, &error);
    if (!tpl)
        throw EConfigWriteError(QStringLiteral("cannot read the template %1: %2").arg(path, error));
    return tpl->lines;
}

QStringList cutAtLineBreaks(const QString& line)
{
    if (!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')))
        return {line};
    QString s = line;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s.split(QLatin1Char('\n'));
}
