#include "Profiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace core {

QString initIniPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/init.ini");
}

QString profilesDir(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/profiles");
}

QString profileIniPath(const QString& rootDir, const QString& profile)
{
    return profilesDir(rootDir) + QLatin1Char('/') + profile + QStringLiteral(".ini");
}

QString listFilePath(const QString& rootDir, const QString& profile, ListFile kind)
{
    return profilesDir(rootDir) + QLatin1Char('/') + profile + QLatin1String(listFileSpec(kind).ending);
}

QString defaultProfilePath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/system/confsetup.txt");
}

QString profileNameOf(const QString& fileName)
{
    QString name = fileName;
    return name.remove(QStringLiteral(".ini"), Qt::CaseInsensitive);
}

QStringList listProfiles(const QString& rootDir)
{
    QStringList names;
    const QFileInfoList files = QDir(profilesDir(rootDir)).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files)
        if (f.fileName().endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive))
            names << profileNameOf(f.fileName());
    // Ties (names that differ only in case) in a fixed order, so the list does not depend on the disk.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

} // namespace core
