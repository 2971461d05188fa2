#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <ctime>
#include <optional>

// The one reader of a job's times: the settings window's scheduler editor, the start's filter of the
// listed jobs and the scheduler program (modules/cron/cron) all read a schedule here, so they accept the
// same rows, and a row means what Debian's cron makes of it (its crontab accepts exactly these rows).
namespace core
{

// The five time fields of a scheduler job, in the order the schedule lists them: the language key of
// each field's name in the settings window, the values it takes and, for the month and the day of the
// week, the names cron reads in place of numbers ("jan" is low, "sun" is 0).
struct ScheduleField {
    const char* labelKey;
    int low;
    int high;
    const char* const* names;
    QString range() const { return QString::number(low) + QLatin1Char('-') + QString::number(high); }
};
const QList<ScheduleField>& scheduleFields();

// What a field holds, read as cron reads it: a list joined by "," of items, each "*", a value or a range
// "a-b" (a value is a number or, in the month and day-of-week fields, a name in any letter case), "*" and a
// range optionally followed by a step "/n" (n at least 1). Both ends of a range lie within the field's
// values; a backward range ("5-1") is read and names no time. Whatever follows a whole item up to the
// field's end, other than a ",", is not read ("*/2/3" is "*/2"), as cron does. A step on a single value
// ("5/10", "jan/2") is no form: cron refuses it.
// BadCharacters: a blank, or (in a field cron refuses) a character other than letters, digits, "-", "/",
// "," and "*", or a letter where the field has no names; Malformed: the field in no form (part names the item); OutOfRange: a number outside the
// field's values (part names it).
struct ScheduleFieldCheck {
    enum Verdict { Ok, Empty, BadCharacters, Malformed, OutOfRange };
    Verdict verdict = Ok;
    QString part;
};
// bits, when given, gets the values the field names (bit v for value v).
ScheduleFieldCheck checkScheduleField(const ScheduleField& field, const QString& text, std::uint64_t* bits = nullptr);

// The times of one job as cron keeps them.
struct CronTimes {
    std::uint64_t minute = 0; // bits 0-59
    std::uint32_t hour = 0;   // bits 0-23
    std::uint32_t dom = 0;    // bits 1-31
    std::uint32_t month = 0;  // bits 1-12
    std::uint32_t dow = 0;    // bits 0-6, Sunday 0 (7 folded into it)
    // The field begins with "*". A day of the month or of the week that does not is "restricted": when both
    // are, a day matching either runs the job; otherwise both must match. A job whose minute or hour begins
    // with "*" is not bound to a time of day, which decides what a clock change does to it.
    bool minuteStar = false, hourStar = false, domStar = false, dowStar = false;
    bool reboot = false; // "@reboot": once, when the scheduler starts; never at a minute

    // Whether the job is due at this local time (fields as struct tm holds them).
    bool matches(const std::tm& local) const;
    bool wildcard() const { return minuteStar || hourStar; }
};

// A whole schedule as a list row or a crontab line holds it: "@reboot", "@yearly", "@annually",
// "@monthly", "@weekly", "@daily", "@midnight" or "@hourly" alone (lower case), or five fields apart by
// blanks or tabs, each as checkScheduleField reads it. Nothing when cron cannot read it.
std::optional<CronTimes> cronTimes(const QString& schedule);
bool cronReadsSchedule(const QString& schedule);

} // namespace core
