#include "Globals.h"

namespace core {

Globals& globals()
{
    static Globals g;
    return g;
}

QString langText(const QString& key)
{
    return globals().Settings.value(key);
}

QString langFormat(const char* key, const char* fallback, const QStringList& args)
{
    QString text = langText(QString::fromLatin1(key));
    if (text.isEmpty())
        text = QString::fromUtf8(fallback);
    // One pass from left to right, so an argument holding "{2}" is not replaced again.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{') && i + 2 < text.size() && text[i + 1].isDigit() &&
            text[i + 2] == QLatin1Char('}')) {
            const int n = text[i + 1].digitValue();
            if (n >= 1 && n <= args.size()) {
                out += args[n - 1];
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace core
