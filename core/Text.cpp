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

QString Md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

} // namespace core
