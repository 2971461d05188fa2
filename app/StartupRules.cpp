#include "StartupRules.h"

#include "core/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <ctime>
#include <stdexcept>

namespace startup
{

QString applicationTitle(const QString& programFileName)
{
    QString name = QFileInfo(programFileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    static const QRegularExpression arch(QStringLiteral("x86|x64"), QRegularExpression::CaseInsensitiveOption);
    name.remove(arch);
    return core::trimCtl(name);
}

QString rootDirOf(const QString& programFile)
{
    const QString folder = QFileInfo(programFile).absolutePath();
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(folder);
    if (canonical.endsWith(QLatin1Char('/')))
        canonical.chop(1);
    return canonical;
}

QString instanceCaptionOf(const QString& rootDir)
{
    return core::Md5Hex(rootDir.toLower()).toLower() + QLatin1Char('_');
}

QString exeHashOf(const QString& programFile)
{
    return core::Md5Hex(core::trimCtl(programFile).toLower());
}

QString tempCopyDirName(const QString& tempDir, const QDateTime& now)
{
    QString base = tempDir;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + now.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') +
           now.toString(QStringLiteral("hh-mm-ss-zzz"));
}

QString userTempDir()
{
    const QString tmp = QDir::tempPath();
    const QString canonical = QFileInfo(tmp).canonicalFilePath();
    QString out = canonical.isEmpty() ? tmp : canonical;
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

bool isForwardedSwitch(const QString& firstArg)
{
    static const QStringList switches = {QStringLiteral("/restart"), QStringLiteral("/stop"), QStringLiteral("/exit"),
                                         QStringLiteral("/start"),   QStringLiteral("/hide"), QStringLiteral("/show")};
    return switches.contains(firstArg); // exact case: "/START" is no switch
}

QString languageOfLocale(const QString& lcAll, const QString& lcMessages, const QString& lang)
{
    // The first one set decides, as it does for the C library's messages.
    QString locale;
    for (const QString& value : {lcAll, lcMessages, lang}) {
        locale = value.trimmed();
        if (!locale.isEmpty())
            break;
    }
    static const QRegularExpression codeEnd(QStringLiteral("[_.@-]"));
    const QString code = locale.section(codeEnd, 0, 0).toLower();
    if (code == QLatin1String("ru"))
        return QStringLiteral("Russian");
    if (code == QLatin1String("uk"))
        return QStringLiteral("Ukrainian");
    return QStringLiteral("English");
}

QString newInstallKey()
{
    // The uptime alone (the classic source) is guessable within a few guesses per millisecond of
    // boot; the key guards the web page's default password, so it comes from the system's random
    // source, in the same form.
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words, 2);
    return core::Md5Hex(QString::number(systemUptimeMs()) + QLatin1Char(':') + QString::number(words[0], 16) +
                        QString::number(words[1], 16));
}

qint64 systemUptimeMs()
{
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QStringList osDescriptionLines(bool isWin64, bool isVistaOrLater)
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    QString arch = cpu;
    if (cpu == QLatin1String("x86_64"))
        arch = QStringLiteral("Intel X64");
    else if (cpu == QLatin1String("i386"))
        arch = QStringLiteral("Intel X86");
    else if (cpu == QLatin1String("arm"))
        arch = QStringLiteral("ARM 32");
    const QStringList version = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    return {
        QSysInfo::prettyProductName(),
        QStringLiteral("Architecture: ") + arch,
        QStringLiteral("Platform: ") + QSysInfo::kernelType(),
        QStringLiteral("Build: ") + QSysInfo::kernelVersion(),
        QStringLiteral("Major: ") + version.value(0),
        QStringLiteral("Minor: ") + version.value(1),
        QStringLiteral("Name: ") + QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion(),
        QStringLiteral("Service Pack - Major: 0"),
        QStringLiteral("Service Pack - Minor: 0"),
        isWin64 ? QStringLiteral("Определена как 64-битная система")
                : QStringLiteral("Определена как 32-битная система"),
        isVistaOrLater ? QStringLiteral("Определена как Vista и выше") : QStringLiteral("Определена как XP"),
    };
}

} // namespace startup
