/*
 * Prepares the scheduler's files for a start. WriteCronConfig turns the profile's command list
 * into cron.tab, using crontabLines to check and expand the rows, and clears what the last run
 * left behind. writeCronIniFile comes later and takes the existence of cron.tab as the sign that
 * the scheduler is in use, so it must run after WriteCronConfig. The path functions keep both of
 * them on the same file names.
 */
#include "SchedulerConfig.h"

#include "GeneratedFiles.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Profiles.h"
#include "core/ScheduleFields.h"
#include "core/TemplateEngine.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace
{
// {1} receives the schedule and {2} the command as it stands in the list, before its placeholders
// are expanded.
const char* const kLeftOutJob =
    "Scheduler: the job \"{1}\" \"{2}\" was left out: cron cannot read its times (five fields: minute 0-59, "
    "hour 0-23, day 1-31, month 1-12 or jan-dec, day of week 0-7 or sun-sat, each a value, \"*\", a range, a step "
    "or a list; or one of @reboot, @yearly, @annually, @monthly, @weekly, @daily, @midnight, @hourly)";
} // namespace

QString cronProgramPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/cron/cron");
}

QString crontabPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/cron/cron.tab");
}

QString cronTaskInfoPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/cron/etc/taskinfo.txt");
}

QString cronOutputPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/cron/cron.out");
}

QString cronIniTemplatePath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/config/cron.ini");
}

QString cronIniPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/cron/cron.ini");
}

QStringList crontabLines(const QList<core::ListRow>& rows)
{
    QStringList lines;
    for (const core::ListRow& row : rows) {
        if (row.size() != 2 || row.at(0).isEmpty() || row.at(1).isEmpty())
            continue;
        const QString& schedule = row.at(0);
        // A row written by hand may use all that cron reads; one that Debian's crontab refuses is left out,
        // with a line that names it (the settings window counts these rows too).
        if (!core::cronReadsSchedule(schedule)) {
            core::logLine(core::langFormat("sv2374", kLeftOutJob, {schedule, row.at(1)}));
            continue;
        }
        // Expanded only after the schedule was accepted, so a row that is left out cannot fail the
        // stage over a missing setting. The row "0 3 * * *" with "/bin/job" gives "0 3 * * *
        // /bin/job"; a command that expands to nothing gives no line.
        const QString command = core::ExpandVars(row.at(1), QString(), false);
        if (!command.isEmpty())
            lines << schedule + QLatin1Char(' ') + command;
    }
    return lines;
}

bool WriteCronConfig(const QString& profileName)
{
    return runConfigStage("WriteCronConfig", [&profileName] {
        const QString root = core::globals().RootDir;
        const QString listPath = core::listFilePath(root, profileName, core::ListFile::Cron);

        QStringList lines;
        const bool inUse = QFileInfo::exists(listPath) && QFileInfo::exists(cronProgramPath(root));
        // Reading and expanding come before the first deletion, so an unreadable list or a missing
        // placeholder setting throws while the old files are still there.
        if (inUse) {
            QString error;
            const std::optional<core::ListRows> list =
                core::readListFile(listPath, core::listFileSpec(core::ListFile::Cron), &error);
            if (!list)
                throw EConfigWriteError(QStringLiteral("cannot read %1: %2").arg(listPath, error));
            lines = crontabLines(list->rows);
        }

        // Every start begins the scheduler afresh, whatever the list holds.
        deleteStaleFile(crontabPath(root));
        deleteStaleFile(cronTaskInfoPath(root));
        deleteStaleFile(cronOutputPath(root));
        // Placed after the deletions on purpose: a profile without a list must still lose the
        // cron.tab of the profile used before it, or those jobs would stay in place.
        if (!inUse)
            return;
        // The scheduler keeps its task state here; without its folder it simply goes without.
        if (QFileInfo(cronTaskInfoPath(root)).absoluteDir().exists())
            writeConfigLines(cronTaskInfoPath(root), {}, false);
        // An empty cron.tab is not written, because writeCronIniFile and ExpectedServers both
        // treat the file's existence as a scheduler with work to do.
        if (!lines.isEmpty())
            writeConfigLines(crontabPath(root), lines, false);
    });
}

void writeCronIniFile()
{
    const QString root = core::globals().RootDir;
    const QString target = cronIniPath(root);
    if (!QFileInfo::exists(cronIniTemplatePath(root)) || !QFileInfo::exists(crontabPath(root))) {
        // Removes an old cron.ini when either condition fails, so settings from an earlier start
        // do not outlive their template or job table.
        deleteStaleFile(target);
        return;
    }
    // ApplyTemplate logs its own cause and leaves the old file when it fails.
    if (!core::ApplyTemplate(cronIniTemplatePath(root), target, QString(), false))
        throw EConfigWriteError(QStringLiteral("%1 was not written").arg(target));
}
