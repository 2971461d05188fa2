#include "Greeting.h"

#include "core/Globals.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "general.h"

#include <QCoreApplication>
#include <QFile>
#include <QSystemTrayIcon>

#include <sys/statvfs.h>

namespace greeting
{

QString ByteToHex(quint8 b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

QString WordToHex(quint16 w)
{
    return ByteToHex(static_cast<quint8>(w >> 8)) + ByteToHex(static_cast<quint8>(w & 0xFF));
}

QString DWordToHex(quint32 d)
{
    return WordToHex(static_cast<quint16>(d >> 16)) + WordToHex(static_cast<quint16>(d & 0xFFFF));
}

quint32 volumeSerial()
{
    struct statvfs st {
    };
    if (::statvfs("/", &st) != 0)
        return 0;
    return static_cast<quint32>(st.f_fsid & 0xFFFFFFFFu);
}

QString productId(const QString& machineIdFile)
{
    QFile file(machineIdFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(256)).trimmed();
}

QString machineId(quint32 serial, const QString& productId)
{
    return core::Md5Hex(DWordToHex(serial) + productId).toLower();
}

QString ssidPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/ssid.txt");
}

QString GetNewMachineId(const QString& rootDir, const QString& id)
{
    const QString path = ssidPath(rootDir);
    if (!QFile::exists(path) && !core::writeFileWhole(path, QByteArray()))
        return QString();
    const auto list = core::readTextLines(path);
    if (!list)
        return QString();
    QCoreApplication::processEvents();
    for (const QString& line : list->lines)
        if (line.trimmed() == id)
            return QString();
    return id;
}

bool rememberMachine(const QString& rootDir, const QString& id)
{
    const QString path = ssidPath(rootDir);
    const auto list = core::readTextLines(path);
    if (!list)
        return false;
    // Line ends as in every file the panel writes; an older list's CR LF lines are read the same.
    return core::writeTextLines(path, list->lines + QStringList{id}, list->encoding);
}

} // namespace greeting

void TForm4::GreetNewMachine()
{
    const QString id =
        greeting::GetNewMachineId(RootDir(), greeting::machineId(greeting::volumeSerial(), greeting::productId()));
    // Written before the offer, so a declined offer is not made again on this computer.
    if (id.isEmpty() || !greeting::rememberMachine(RootDir(), id))
        return;
    BalloonTitle = AppTitle;
    BalloonText = core::langText(QStringLiteral("sv108")) + AppTitle + QLatin1Char('!');
    BalloonIcon = QSystemTrayIcon::Information;
    BalloonTimeout = 8000;
    ShowBalloon();
    MMVC(this);
}
