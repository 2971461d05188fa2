#include "Environment.h"

#include "Log.h"
#include "Text.h"

namespace core {

QString GetEnvVar(const QString& name)
{
    return qEnvironmentVariable(name.toUtf8().constData());
}

namespace {

QString cleanEnvValue(const QString& value)
{
    QString v = value;
    while (v.contains(QLatin1String(";;")))
        v.replace(QLatin1String(";;"), QLatin1String(";"));
    while (v.contains(QLatin1String("  ")))
        v.replace(QLatin1String("  "), QLatin1String(" "));
    v = trimCtl(v);
    if (v == QLatin1String(";"))
        v.clear();
    if (v.startsWith(QLatin1Char(';')))
        v.remove(0, 1);
    if (v.endsWith(QLatin1Char(';')))
        v.chop(1);
    return v;
}

} // namespace

void SetEnvVar(const QString& name, const QString& value)
{
    const QString v = cleanEnvValue(value);
    if (v.isEmpty()) {
        debugLine(QStringLiteral("Значение ") + name + QStringLiteral(" не установлено потому что пустое"));
        return;
    }
    serverEnvironment().insert(name, v);
    debugLine(QStringLiteral("Значение ") + name + QStringLiteral(" установлено в: ") + v);
}

QProcessEnvironment& serverEnvironment()
{
    static QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env;
}

} // namespace core
