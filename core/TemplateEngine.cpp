#include "TemplateEngine.h"

#include "Globals.h"
#include "Helpers.h"
#include "Log.h"
#include "Setting.h"
#include "Text.h"
#include "TextFile.h"
#include "platform/Os.h"

#include <QStringList>

namespace core
{

EExpandVarsError::EExpandVarsError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace
{

// The template engine reads the global settings map, with the panel's one rule for each form.
QString setting(const QString& key)
{
    return settingText(globals().Settings, key);
}

bool settingBool(const QString& key)
{
    return settingFlag(globals().Settings, key);
}

// Megabytes as a 32-bit decimal integer, turned into bytes in 64 bits so 4096 MB does not wrap.
QString maxMemcacheBytes()
{
    const qint64 mb = settingNumber(globals().Settings, QStringLiteral("maxmemcache"));
    return QString::number(mb * 1048576);
}

QString firstChar(const QString& s)
{
    return s.left(1);
}

class Expander
{
public:
    explicit Expander(const QString& text) : text_(text) {}

    // Every step runs and reads its value even when the placeholder is absent, so a missing or
    // malformed setting fails every call, not only the ones that happen to use it.
    void step(const char* placeholder, const QString& value)
    {
        if (text_.contains(QLatin1Char('%')))
            text_.replace(QLatin1String(placeholder), value, Qt::CaseInsensitive);
    }

    const QString& result() const { return text_; }

private:
    QString text_;
};

QStringList cutAtLineBreaks(const QString& line)
{
    if (!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')))
        return {line};
    QString s = line;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s.split(QLatin1Char('\n'));
}

// Upper-cases ASCII letters only, so no other character can turn into one and fake a match.
QString asciiUpper(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return out;
}

// The notice header by the target's name, looked for anywhere in the full path; the three kinds are
// independent, so a path naming two of them gets both headers.
QStringList headerFor(const QString& target)
{
    const QString path = asciiUpper(target);
    const auto has = [&path](const char* name) { return path.contains(asciiUpper(QLatin1String(name))); };
    const QString notice = langText(QStringLiteral("sv288"));
    QStringList lines;
    if (has("postgresql.conf") || has("redis.conf") || has("mongodb.conf") || has("pg_hba.conf") || has("my.ini"))
        lines << QStringLiteral("#") << QStringLiteral("# ") + notice << QStringLiteral("#") << QString();
    if (has("php.ini"))
        lines << QStringLiteral(";") << QStringLiteral("; ") + notice << QStringLiteral(";") << QString();
    if (has("Memcache.php") || has("config.inc.php") || has("config.php"))
        lines << QStringLiteral("<?php") << QStringLiteral("#") << QStringLiteral("# ") + notice << QStringLiteral("#")
              << QStringLiteral("?>");
    return lines;
}

} // namespace

QString ExpandVars(const QString& text, const QString& ip, bool logFlag)
{
    if (!text.contains(QLatin1Char('%')))
        return text;

    const Globals& g = globals();
    Expander e(text);
    e.step("%realprogdir%", g.RootDir);
    e.step("%progdir%", setting(QStringLiteral("progdir")));
    e.step("%sprogdir%", setting(QStringLiteral("sprogdir")));
    e.step("%dprogdir%", setting(QStringLiteral("dprogdir")));
    e.step("%dsprogdir%", setting(QStringLiteral("dsprogdir")));
    e.step("%httpport%", setting(QStringLiteral("httpport")));
    e.step("%httpsport%", setting(QStringLiteral("httpsport")));
    e.step("%memcacheport%", setting(QStringLiteral("memcacheport")));
    e.step("%log%", logFlag ? QString() : QStringLiteral("#"));
    e.step("%catlog%", logFlag ? QStringLiteral("category default { log; };") + QLatin1String(kLineEnd) +
                                     QStringLiteral("category queries { log; };")
                               : QStringLiteral("category default { log; };"));
    e.step("%postgresqlport%", setting(QStringLiteral("postgresqlport")));
    e.step("%mysqlport%", setting(QStringLiteral("mysqlport")));
    e.step("%mongodbport%", setting(QStringLiteral("mongodbport")));
    e.step("%ftpport%", setting(QStringLiteral("ftpport")));
    e.step("%ssitedir%", setting(QStringLiteral("ssitedir")));
    e.step("%sitedir%", setting(QStringLiteral("sitedir")));
    e.step("%realsitedir%", g.RealSiteDir);
    e.step("%httpdriver%", setting(QStringLiteral("httpdriver")));
    e.step("%dnsdriver%", setting(QStringLiteral("dnsdriver")));
    e.step("%phpdriver%", setting(QStringLiteral("phpdriver")));
    e.step("%maxmemcache%", maxMemcacheBytes());
    e.step("%mysql_driver%", setting(QStringLiteral("mysql_driver")));
    e.step("%pg_driver%", setting(QStringLiteral("pg_driver")));
    e.step("%mongo_driver%", setting(QStringLiteral("mongo_driver")));
    e.step("%memcachedriver%", setting(QStringLiteral("memcachedriver")));
    e.step("%redisdriver%", setting(QStringLiteral("redisdriver")));
    e.step("%redisport%", setting(QStringLiteral("redisport")));
    e.step("%httpbackport%", setting(QStringLiteral("httpbackport")));
    // The "drive letter" placeholders keep their rule: the first character of the path, "/" here.
    e.step("%disk%", firstChar(setting(QStringLiteral("progdir"))));
    e.step("%maxrequests%", setting(QStringLiteral("maxrequests")));
    e.step("%osdisk%", firstChar(g.RootDir));
    e.step("%sysdisk%", firstChar(platform::GetSpecialFolderPath(platform::CSIDL_SYSTEM)));
    const bool allow = settingBool(QStringLiteral("allow"));
    e.step("%allow%", allow ? QString() : QStringLiteral("#"));
    e.step("%disallow%", allow ? QStringLiteral(";") : QString());
    e.step("%ip%", ip.isEmpty() ? setting(QStringLiteral("ip")) : ip);
    const QString charset = setting(QStringLiteral("mysqlcharset"));
    e.step("%mysqlcharset%", charset);
    // A blank collation splits into no item: the character set is then empty.
    const QStringList parts = Split(QStringLiteral("_"), charset);
    e.step("%sqlchr%", parts.isEmpty() ? QString() : parts.first());
    const QString sendmail = setting(QStringLiteral("progdir")) + QStringLiteral("/modules/sendmail/sendmail");
    e.step("%mailway%",
           sendmail + (settingBool(QStringLiteral("email")) ? QStringLiteral(" -t") : QStringLiteral(" -local")));
    return e.result();
}

bool ApplyTemplate(const QString& templatePath, const QString& target, const QString& ip, bool logFlag)
{
    debugLine(QStringLiteral("Начало процесса автозамены в файле ") + templatePath);

    QStringList out = headerFor(target);

    QString error;
    const std::optional<TextLines> tpl = readTextLines(templatePath, &error);
    if (!tpl) {
        logLine(QStringLiteral("Ошибка автозамены: не удалось прочитать шаблон ") + templatePath +
                QStringLiteral(": ") + error);
        return false;
    }

    try {
        for (const QString& line : tpl->lines)
            out << cutAtLineBreaks(ExpandVars(trimCtl(line), ip, logFlag));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Ошибка автозамены в шаблоне ") + templatePath + QStringLiteral(": ") +
                QString::fromStdString(e.what()) + QStringLiteral("; файл ") + target + QStringLiteral(" не изменён"));
        return false;
    }

    if (!writeTextLines(target, out, TextEncoding::Utf8, &error)) {
        logLine(QStringLiteral("Ошибка автозамены: не удалось записать файл ") + target + QStringLiteral(": ") + error);
        return false;
    }

    debugLine(QStringLiteral("Конец процесса автозамены"));
    return true;
}

} // namespace core
