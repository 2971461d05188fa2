#include "Text.h"

#include <QCryptographicHash>

namespace core {

QString trimLeftCtl(const QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && s.at(b).unicode() <= 0x20)
        ++b;
    return s.mid(b);
}

QString trimRightCtl(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.left(e);
}

QString trimCtl(const QString& s)
{
    return trimLeftCtl(trimRightCtl(s));
}

bool parseFlag(const QString& text, bool* ok)
{
    const QString v = trimCtl(text);
    *ok = true;
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const int n = v.toInt(ok, 10);
    return *ok && n != 0;
}

QString Md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

} // namespace core
