#pragma once

#include <QList>
#include <QString>

namespace core
{

// The five time fields of a scheduler job, in the order the schedule lists them: the language key of
// each field's name in the settings window and the values it takes. The editor shows these ranges as
// its hints and checks a job against them; the start checks each listed job the same way.
struct ScheduleField {
    const char* labelKey;
    int low;
    int high;
    QString range() const { return QString::number(low) + QLatin1Char('-') + QString::number(high); }
};
const QList<ScheduleField>& scheduleFields();

// What a field holds: "*", a number, a range "a-b" (a not above b), either followed by a step "/n"
// (n at least 1), or a list of these joined by ",". BadCharacters: anything but digits, "-", "/", ","
// and "*"; Malformed: those characters in another form; OutOfRange: a number outside the field's values
// (part names it).
struct ScheduleFieldCheck {
    enum Verdict { Ok, Empty, BadCharacters, Malformed, OutOfRange };
    Verdict verdict = Ok;
    QString part;
};
ScheduleFieldCheck checkScheduleField(const ScheduleField& field, const QString& text);

// A whole schedule as a list file holds it: five fields apart by blanks, each Ok.
bool validSchedule(const QString& schedule);

// Whether cron reads the schedule as the times of a job, by cron's own rules, wider than the editor's:
// one of "@reboot", "@yearly", "@annually", "@monthly", "@weekly", "@daily", "@midnight" and "@hourly"
// alone, or five fields apart by blanks, where a month ("jan") or a day of the week ("mon") may also be
// named, in any letter case, a single value may take a step ("5/10": from 5 on) and a range may run
// backwards (it then names no time, and cron takes it all the same).
bool cronReadsSchedule(const QString& schedule);

} // namespace core
