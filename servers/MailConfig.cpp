/*
 * Builds the mail relay's sendmail.ini when the stack starts, by filling a template with the
 * profile's mail settings. WriteMailConfig runs its work inside runConfigStage, gathers a
 * placeholder table from the settings, passes each template line through it and writes the result
 * to the target. Settings and template are read before the target is touched, so an error thrown
 * on the way leaves the old file as it was. Only then is the finished file handed to
 * shareWithWebServers.
 */
#include "MailConfig.h"

#include "GeneratedFiles.h"
#include "ServiceAccounts.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QFileInfo>

QString mailTemplatePath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/config/sendmail.ini");
}

QString mailTargetPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/sendmail/sendmail.ini");
}

QString smtpSslWord(int position)
{
    switch (position) {
    case 0:
        return QStringLiteral("none");
    case 1:
        return QStringLiteral("auto");
    case 2:
        return QStringLiteral("ssl");
    case 3:
        return QStringLiteral("tls");
    default:
        // Thrown while WriteMailConfig is still building its table, so a bad position such as 4
        // ends the stage before the template is read.
        throw EConfigWriteError(QStringLiteral("setting \"smtp_ssl\" is not one of 0 to 3: %1").arg(position));
    }
}

bool WriteMailConfig()
{
    return runConfigStage("WriteMailConfig", [] {
        const QString root = core::globals().RootDir;
        const QString templatePath = mailTemplatePath(root);
        // Tested before any setting is read: without the template, a missing or malformed mail
        // setting raises no error here.
        if (!QFileInfo::exists(templatePath))
            return;
        core::logLine(core::langText(QStringLiteral("sv96")));

        // Mail kept locally goes to the panel's mail folder, quoted, with the closing slash inside.
        const QString relay =
            core::settingFlag(core::globals().Settings, QStringLiteral("email"))
                ? core::settingText(core::globals().Settings, QStringLiteral("smtp_server"))
                : QLatin1Char('"') + root + QStringLiteral("/userdata/temp/email/") + QLatin1Char('"');
        // All values are fetched even when mail is kept locally, so smtp_port and the others must
        // exist in the profile in that case too. With root /opt/p and the email flag off,
        // %smtp_server% becomes "/opt/p/userdata/temp/email/" with its quotes; smtp_ssl stored as
        // 2 becomes ssl.
        const PlaceholderTable table = {
            {QStringLiteral("%smtp_server%"), relay},
            {QStringLiteral("%smtp_port%"), core::settingText(core::globals().Settings, QStringLiteral("smtp_port"))},
            {QStringLiteral("%auth_username%"),
             core::settingText(core::globals().Settings, QStringLiteral("auth_username"))},
            {QStringLiteral("%auth_password%"),
             core::settingText(core::globals().Settings, QStringLiteral("auth_password"))},
            {QStringLiteral("%smtp_ssl%"),
             smtpSslWord(core::settingNumber(core::globals().Settings, QStringLiteral("smtp_ssl")))},
            {QStringLiteral("%pop3_server%"),
             core::settingText(core::globals().Settings, QStringLiteral("pop3_server"))},
            {QStringLiteral("%pop3_username%"),
             core::settingText(core::globals().Settings, QStringLiteral("pop3_username"))},
            {QStringLiteral("%pop3_password%"),
             core::settingText(core::globals().Settings, QStringLiteral("pop3_password"))},
            {QStringLiteral("%force_sender%"),
             core::settingText(core::globals().Settings, QStringLiteral("force_sender"))},
            {QStringLiteral("%progdir%"), core::settingText(core::globals().Settings, QStringLiteral("progdir"))},
            {QStringLiteral("%emformat%"), core::settingText(core::globals().Settings, QStringLiteral("emformat"))},
        };
        // Read ahead of the template although it is used last, so that a missing setting stops the
        // stage before anything is written.
        const QString debugMail = core::settingText(core::globals().Settings, QStringLiteral("debugmail"));

        QString error;
        const std::optional<core::TextLines> tpl = core::readTextLines(templatePath, &error);
        if (!tpl)
            throw EConfigWriteError(QStringLiteral("cannot read %1: %2").arg(templatePath, error));

        QStringList out = {QStringLiteral("#"), QStringLiteral("# ") + core::langText(QStringLiteral("sv288")),
                           QStringLiteral("#"), QString()};
        // Trimming applies to the template line before the values go in, so a password's own
        // leading or trailing blanks are not cut by it.
        for (const QString& line : tpl->lines)
            out << replacePlaceholdersOnce(core::trimCtl(line), table);
        // The switch comes last, so it wins over a line of the same key in the template.
        out << QString() << QStringLiteral("debugmail=") + debugMail;
        // The file must be in place before shareWithWebServers runs, because that function opens
        // an existing file and quietly returns when it cannot.
        writeConfigLines(mailTargetPath(root), out, true);
        // PHP's workers start the relay, as www-data when root runs the stack.
        shareWithWebServers(mailTargetPath(root));
    });
}
