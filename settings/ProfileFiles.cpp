/*
 * Turns what is typed in the settings window into storable values and manages the files of a
 * profile, which is one settings file plus list files found by the same name. A new name goes
 * through profileExists, profileNameAllowed and profileNameFits before copyProfile, and
 * writeCurrentProfile comes last, so that init.ini names only a profile whose files are there. The
 * functions share no state: they derive their paths from rootDir on each call. Those that can fail
 * return false with a text in the optional error; deleting files and making the web root report
 * nothing.
 */
#include "ProfileFiles.h"

#include "core/IniFile.h"
#include "core/ListRows.h"
#include "core/Profiles.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>

#include <array>

namespace settings
{

namespace
{

void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Empty text passes, so a caller that needs a name must test for that itself, as NewProfile does.
// The test runs per UTF-16 unit; a character outside the basic plane arrives as two surrogates,
// which neither character rule accepts.
bool allCharsIn(const QString& text, bool (*allowed)(QChar))
{
    for (const QChar c : text)
        if (!allowed(c))
            return false;
    return true;
}

bool asciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The one white space a name or a folder may hold: tabs, line breaks and other control characters
// would break the one-line files that store them.
bool blank(QChar c)
{
    return c == QLatin1Char(' ');
}

bool profileNameChar(QChar c)
{
    const char16_t u = c.unicode();
    // "ё" is U+0451, outside the run from U+0410 to U+044F, and needs its own test. The capital
    // "Ё", U+0401, matches neither and is refused.
    return asciiLetterOrDigit(c) || blank(c) || (u >= 0x0410 && u <= 0x044F) || u == 0x0451 ||
           QStringView(u"_-(){}[]+").contains(c);
}

bool webRootChar(QChar c)
{
    return asciiLetterOrDigit(c) || blank(c) || QStringView(u"._-:+~%&/").contains(c);
}

// Deleting goes by this list, while copyProfile goes by core::listFiles(): a new kind of list file
// must be added here too, or its file outlives the profile.
constexpr std::array kDeleteOrder{core::ListFile::Aliases, core::ListFile::FtpUsers, core::ListFile::Links,
                                  core::ListFile::Domains, core::ListFile::Cron,     core::ListFile::Autostart};

} // namespace

bool profileExists(const QString& rootDir, const QString& name)
{
    // Kept in a local so that begin() and end() belong to the same list.
    const QStringList profiles = core::listProfiles(rootDir);
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const QString& p) { return p.compare(name, Qt::CaseInsensitive) == 0; });
}

bool profileNameAllowed(const QString& name)
{
    return allCharsIn(name, profileNameChar);
}

qsizetype profileNameMaxBytes()
{
    // The settings file is not one of the list files, so its ending is the starting value. The
    // longest ending decides, as one name must fit them all.
    std::size_t longest = std::strlen(".ini");
    for (const core::ListFileSpec& spec : core::listFiles())
        longest = std::max(longest, std::strlen(spec.ending));
    return NAME_MAX - core::kTemporaryNameExtra - static_cast<qsizetype>(longest);
}

bool profileNameFits(const QString& name)
{
    // Bytes count here, not characters: in UTF-8, 100 Cyrillic letters take 200.
    return QFile::encodeName(name).size() <= profileNameMaxBytes();
}

bool webRootAllowed(const QString& text)
{
    return allCharsIn(text, webRootChar);
}

QString webRootAsSaved(const QString& text)
{
    // The length test keeps "/" itself from becoming empty. Only one slash goes: "www//" becomes
    // "www/".
    if (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        return text.chopped(1);
    return text;
}

QString listenAddressAsSaved(const QString& text, const QString& allAddressesText)
{
    QString ip = core::trimCtl(text);
    // Compared before commas and blanks are changed, since the translated entry may hold either.
    if (ip == allAddressesText)
        ip = QStringLiteral("*");
    ip.replace(QLatin1Char(','), QLatin1Char('.'));
    ip.remove(QLatin1Char(' '));
    ip = core::trimCtl(ip);
    // Tested after the clean-up, so "0,0,0,0" also becomes "*".
    if (ip == QLatin1String("0.0.0.0"))
        ip = QStringLiteral("*");
    if (ip != QLatin1String("*") && ip.count(QLatin1Char('.')) != 3)
        ip = QStringLiteral("127.0.0.1");
    return ip;
}

std::optional<int> integerField(const QString& text)
{
    bool ok = false;
    const int value = core::trimCtl(text).toInt(&ok, 10);
    // The flag tells a typed 0 from a failure: empty text, "12a" and a number beyond the range of
    // int all give nullopt.
    if (!ok)
        return std::nullopt;
    return value;
}

bool copyProfile(const QString& rootDir, const QString& from, const QString& to, QString* error, QStringList* made)
{
    struct Copy {
        QString target;
        core::TextLines content;
        core::Access access; // the settings file and the FTP users hold passwords
    };
    // Filled completely before the first write, so an unreadable source ends the copy with no
    // target touched.
    QList<Copy> copies;
    const auto settingsFile = core::readTextLines(core::profileIniPath(rootDir, from), error);
    if (!settingsFile)
        return false;
    copies.append({core::profileIniPath(rootDir, to), *settingsFile, core::Access::OwnerOnly});
    for (const core::ListFileSpec& spec : core::listFiles()) {
        const QString source = core::listFilePath(rootDir, from, spec.kind);
        if (!QFileInfo::exists(source))
            continue;
        const auto lines = core::readTextLines(source, error);
        if (!lines)
            return false;
        if (!lines->lines.isEmpty())
            copies.append({core::listFilePath(rootDir, to, spec.kind), *lines,
                           spec.holdsPasswords ? core::Access::OwnerOnly : core::Access::Keep});
    }
    QStringList created;
    for (const Copy& c : copies) {
        // Asked before the write, after which the target would exist in either case. Only files
        // new to the disk enter created, so the clean-up never deletes one that was there before.
        const bool existed = QFileInfo::exists(c.target);
        if (!core::writeTextLines(c.target, c.content.lines, c.content.encoding, error, core::Flush::ToDisk,
                                  c.access)) {
            for (const QString& path : created)
                QFile::remove(path);
            return false;
        }
        if (!existed)
            created << c.target;
    }
    // Set only on success; NewProfile uses it to remove the files again when the profile cannot be
    // made current.
    if (made)
        *made = created;
    return true;
}

void deleteProfileFiles(const QString& rootDir, const QString& name)
{
    QFile::remove(core::profileIniPath(rootDir, name));
    for (const core::ListFile kind : kDeleteOrder)
        QFile::remove(core::listFilePath(rootDir, name, kind));
}

bool resetDefaultProfile(const QString& rootDir, const QString& ftpWord, QString* error)
{
    const QString name = QStringLiteral("Default");
    const auto defaults = core::readTextLines(core::defaultProfilePath(rootDir), error);
    if (!defaults)
        return false;
    // The settings file holds the mail passwords, the FTP users file a password.
    if (!core::writeTextLines(core::profileIniPath(rootDir, name), defaults->lines, defaults->encoding, error,
                              core::Flush::ToDisk, core::Access::OwnerOnly))
        return false;
    const QString ftpUsers = core::listFilePath(rootDir, name, core::ListFile::FtpUsers);
    const QString account =
        core::joinListRow({QStringLiteral(":"), ftpWord, ftpWord, QStringLiteral("rw"), QStringLiteral("%sitedir%/")});
    if (!core::writeTextLines(ftpUsers, {account}, defaults->encoding, error, core::Flush::ToDisk,
                              core::Access::OwnerOnly))
        return false;
    // Runs only after both writes succeeded, so a failed reset still has these lists.
    for (const core::ListFile kind :
         {core::ListFile::Aliases, core::ListFile::Cron, core::ListFile::Domains, core::ListFile::Autostart})
        QFile::remove(core::listFilePath(rootDir, name, kind));
    return true;
}

bool writePanelDefaults(const QString& rootDir, const QString& credential, QString* error)
{
    core::IniFile ini(core::initIniPath(rootDir));
    for (const core::SettingKey& k : core::settingKeys()) {
        if (k.file != core::SettingsFile::InitIni)
            continue;
        // A credential key takes the passed word even if it also has a reset value; a key with
        // neither keeps what init.ini holds.
        if (k.credential)
            ini.writeString(QLatin1String(k.section), QLatin1String(k.key), credential);
        else if (k.reset)
            ini.writeString(QLatin1String(k.section), QLatin1String(k.key), QLatin1String(k.reset));
    }
    if (!ini.save()) {
        fail(error, ini.errorString());
        return false;
    }
    return true;
}

bool writeCurrentProfile(const QString& rootDir, const QString& name, QString* error)
{
    core::IniFile ini(core::initIniPath(rootDir));
    // A refused name returns before save(), leaving init.ini unchanged.
    if (!ini.writeString(QStringLiteral("main"), QStringLiteral("profile"),
                         core::formatSetting(core::SettingForm::Quoted, name))) {
        fail(error, QStringLiteral("the profile name cannot be stored: \"%1\"").arg(name));
        return false;
    }
    if (!ini.save()) {
        fail(error, ini.errorString());
        return false;
    }
    return true;
}

void ensureWebRoot(const QString& rootDir, const QString& webdir)
{
    if (webdir.startsWith(QLatin1Char('/'))) {
        QDir().mkpath(webdir);
        return;
    }
    // With rootDir "/opt/p", "domains" gives "/opt/p/domains"; for "a/b" nothing is made while "a"
    // is missing, as mkdir creates no parents.
    const QString dir = rootDir + QLatin1Char('/') + webdir;
    if (!QFileInfo(dir).isDir())
        QDir().mkdir(dir);
}

} // namespace settings
