#include "WebCredential.h"

#include "Text.h"

namespace core
{

QString defaultWebCredential(const QString& installKey)
{
    return Md5Hex(installKey + QStringLiteral("web")).left(8).toLower();
}

QString defaultFtpCredential(const QString& installKey)
{
    return Md5Hex(installKey + QStringLiteral("ftp")).left(8).toLower();
}

} // namespace core
