#include "SiteConfig.h"

#include "GeneratedFiles.h"

#include "app/general.h"
#include "core/Log.h"
#include "core/TextFile.h"

SiteTablesView siteTables(const TForm4& f)
{
    return {f.dm1, f.dm2, f.dm3, f.alias1, f.alias2, f.DomainList};
}

void logNameSkipped(const QString& what, const QString& name, const QString& reason)
{
    core::logLine(core::langFormat("sv2002", "Skipped: {1} \"{2}\" ({3})", {what, name, reason}));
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
