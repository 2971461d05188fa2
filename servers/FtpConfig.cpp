#include "FtpConfig.h"

#include "GeneratedFiles.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Profiles.h"
#include "core/Setting.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QFileInfo>

namespace
{

const char* const kClosingLine = "</Users></FileZillaServer>";

QStringList readTemplate(const QString& path)
{
    QString error;
    const std::optional<core::TextLines> tpl = core::readTextLines(path, &error);
    if (!tpl)
        throw EConfigWriteError(QStringLiteral("cannot read %1: %2").arg(path, error));
    return tpl->lines;
}

// The folder as the server wants it: the program folder in its "/" form, placeholders expanded,
// every "\" a "/".
QString prepareFolder(const QString& field)
{
    QString folder = field;
    folder.replace(QStringLiteral("%progdir%"), QStringLiteral("%sprogdir%"), Qt::CaseInsensitive);
    folder = core::ExpandVars(folder, QString(), false);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

QStringList header()
{
    // "--" would end the comment early and spoil the whole document.
    QString notice = core::langText(QStringLiteral("sv288"));
    while (notice.contains(QLatin1String("--")))
        notice.replace(QLatin1String("--"), QLatin1String("- -"));
    return {QStringLiteral("<!--"), QStringLiteral("#"), QStringLiteral("# ") + notice, QStringLiteral("#"),
            QStringLiteral("-->")};
}

PlaceholderTable serverPlaceholders()
{
    const QString progdir = core::settingText(core::globals().Settings, QStringLiteral("progdir"));
    const auto value = [](const QString& v) { return escapeXml(v); };
    return {
        {QStringLiteral("%ip%"), value(core::settingText(core::globals().Settings, QStringLiteral("ip")))},
        {QStringLiteral("%port%"), value(core::settingText(core::globals().Settings, QStringLiteral("ftpport")))},
        {QStringLiteral("%sftpport%"), value(core::settingText(core::globals().Settings, QStringLiteral("sftpport")))},
        {QStringLiteral("%key%"), value(progdir + QStringLiteral("/userdata/config/server.key"))},
        {QStringLiteral("%crt%"), value(progdir + QStringLiteral("/userdata/config/server.crt"))},
        {QStringLiteral("%commandtimeout%"),
         value(core::settingText(core::globals().Settings, QStringLiteral("ftpcommandtimeout")))},
        {QStringLiteral("%connecttimeout%"),
         value(core::settingText(core::globals().Settings, QStringLiteral("ftpconnecttimeout")))},
    };
}

} // namespace

QString ftpServerTemplatePath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/config/ftp_server.xml");
}

QString ftpUserTemplatePath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/config/ftp_vhost.xml");
}

QString ftpProgramPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/ftp/ftp");
}

QString ftpTargetPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/ftp/FileZilla Server.xml");
}

QString ftpPasswordElement(const QString& password)
{
    return QStringLiteral("<Option Name=\"Pass\">") + core::Md5Hex(password).toLower() + QStringLiteral("</Option>");
}

std::optional<QStringList> ftpUserBlock(const core::ListRow& row, const QStringList& userTemplate)
{
    if (row.size() != 5 || row.at(0) != QLatin1String(":"))
        return std::nullopt;
    for (int i = 1; i < 5; ++i)
        if (row.at(i).isEmpty())
            return std::nullopt;
    const QString folder = prepareFolder(row.at(4));
    // Nothing to serve: leaving the user out beats a block the server would refuse.
    if (folder.isEmpty())
        return std::nullopt;
    const QString& password = row.at(2);
    const PlaceholderTable table = {
        {QStringLiteral("%user%"), escapeXml(row.at(1))},
        {QStringLiteral("%pass%"), password == QLatin1String("-") ? QString() : ftpPasswordElement(password)},
        {QStringLiteral("%rights%"), row.at(3) == QLatin1String("rw") ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("%dir%"), escapeXml(folder)},
    };
    QStringList lines;
    for (const QString& line : userTemplate)
        lines << replacePlaceholdersOnce(core::trimCtl(line), table);
    return lines;
}

bool WriteFtpConfig(const QString& profileName)
{
    return runConfigStage("WriteFtpConfig", [&profileName] {
        const QString root = core::globals().RootDir;
        const QString target = ftpTargetPath(root);
        const QString listPath = core::listFilePath(root, profileName, core::ListFile::FtpUsers);
        const bool wanted = core::settingFlag(core::globals().Settings, QStringLiteral("ftp")) &&
                            QFileInfo::exists(ftpServerTemplatePath(root)) &&
                            QFileInfo::exists(ftpUserTemplatePath(root)) && QFileInfo::exists(listPath) &&
                            QFileInfo::exists(ftpProgramPath(root));
        if (!wanted) {
            deleteStaleFile(target);
            return;
        }
        core::logLine(core::langText(QStringLiteral("sv97")));

        QStringList out = header();
        const PlaceholderTable server = serverPlaceholders();
        for (const QString& line : readTemplate(ftpServerTemplatePath(root)))
            out << replacePlaceholdersOnce(core::trimCtl(line), server);

        const QStringList userTemplate = readTemplate(ftpUserTemplatePath(root));
        QString error;
        const std::optional<core::ListRows> users =
            core::readListFile(listPath, core::listFileSpec(core::ListFile::FtpUsers), &error);
        if (!users)
            throw EConfigWriteError(QStringLiteral("cannot read %1: %2").arg(listPath, error));
        bool anyUser = false;
        for (const core::ListRow& row : users->rows) {
            if (const std::optional<QStringList> block = ftpUserBlock(row, userTemplate)) {
                out << *block;
                anyUser = true;
            }
        }
        if (!anyUser) {
            deleteStaleFile(target);
            return;
        }
        out << QLatin1String(kClosingLine);
        writeConfigLines(target, out, true);
    });
}
