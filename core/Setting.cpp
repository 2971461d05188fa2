#include "Setting.h"

#include "Text.h"

namespace core
{

ESettingError::ESettingError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace
{

bool parseFlagOrThrow(const QString& raw, const QString& key)
{
    // A profile written before the key existed holds it empty: the switch is off.
    if (trimCtl(raw).isEmpty())
        return false;
    bool ok = false;
    const bool on = parseFlag(raw, &ok);
    if (!ok)
        throw ESettingError(QStringLiteral("setting \"%1\" is not a boolean: \"%2\"").arg(key, raw));
    return on;
}

int parseNumberOrThrow(const QString& raw, const QString& key)
{
    bool ok = false;
    const int n = trimCtl(raw).toInt(&ok, 10);
    if (!ok)
        throw ESettingError(QStringLiteral("setting \"%1\" is not an integer: \"%2\"").arg(key, raw));
    return n;
}

} // namespace

QString settingText(const TAssocArray& settings, const QString& key)
{
    if (!settings.IsSet(key))
        throw ESettingError(QStringLiteral("setting \"%1\" is missing").arg(key));
    return settings.GetVar(key);
}

QString settingLine(const TAssocArray& settings, const QString& key)
{
    const QString value = settingText(settings, key);
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw ESettingError(QStringLiteral("setting \"%1\" holds a line break").arg(key));
    return value;
}

bool settingFlag(const TAssocArray& settings, const QString& key)
{
    return parseFlagOrThrow(settingText(settings, key), key);
}

int settingNumber(const TAssocArray& settings, const QString& key)
{
    return parseNumberOrThrow(settingText(settings, key), key);
}

bool flagValue(const QString& value, const QString& key, bool whenEmpty)
{
    return trimCtl(value).isEmpty() ? whenEmpty : parseFlagOrThrow(value, key);
}

int numberValue(const QString& value, const QString& key, int whenEmpty)
{
    return trimCtl(value).isEmpty() ? whenEmpty : parseNumberOrThrow(value, key);
}

bool settingFlag(const TAssocArray& settings, const QString& key, bool whenAbsent)
{
    return settings.IsSet(key) ? flagValue(settings.GetVar(key), key, whenAbsent) : whenAbsent;
}

int settingNumber(const TAssocArray& settings, const QString& key, int whenAbsent)
{
    return settings.IsSet(key) ? numberValue(settings.GetVar(key), key, whenAbsent) : whenAbsent;
}

} // namespace core
