#include "ScheduleFields.h"

#include <QRegularExpression>
#include <QStringList>

namespace core
{

namespace
{

bool number(const QString& s, int* value)
{
    if (s.isEmpty() || s.size() > 4)
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    *value = s.toInt();
    return true;
}

} // namespace

const QList<ScheduleField>& scheduleFields()
{
    // Minute, hour, day of month, month, day of week (0 and 7 both Sunday, as cron reads them).
    static const QList<ScheduleField> fields = {
        {"sv216", 0, 59}, {"sv217", 0, 23}, {"sv218", 1, 31}, {"sv219", 1, 12}, {"sv220", 0, 7}};
    return fields;
}

ScheduleFieldCheck checkScheduleField(const ScheduleField& field, const QString& text)
{
    using C = ScheduleFieldCheck;
    if (text.isEmpty())
        return {C::Empty, QString()};
    static const QRegularExpression other(QStringLiteral("[^\\d\\-/,*]"));
    if (other.match(text).hasMatch())
        return {C::BadCharacters, text};
    for (const QString& item : text.split(QLatin1Char(','))) {
        QString base = item;
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            int step = 0;
            if (!number(item.mid(slash + 1), &step) || step < 1)
                return {C::Malformed, item};
            base = item.left(slash);
        }
        if (base == QLatin1String("*"))
            continue;
        const qsizetype dash = base.indexOf(QLatin1Char('-'));
        int from = 0;
        int to = 0;
        if (dash < 0) {
            if (!number(base, &from))
                return {C::Malformed, item};
            to = from;
        } else if (!number(base.left(dash), &from) || !number(base.mid(dash + 1), &to)) {
            return {C::Malformed, item};
        }
        for (const int v : {from, to})
            if (v < field.low || v > field.high)
                return {C::OutOfRange, QString::number(v)};
        if (from > to)
            return {C::Malformed, item};
    }
    return {C::Ok, QString()};
}

bool validSchedule(const QString& schedule)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = schedule.trimmed().split(blanks, Qt::SkipEmptyParts);
    const QList<ScheduleField>& fields = scheduleFields();
    if (parts.size() != fields.size())
        return false;
    for (int i = 0; i < fields.size(); ++i) {
        if (checkScheduleField(fields[i], parts[i]).verdict != ScheduleFieldCheck::Ok)
            return false;
    }
    return true;
}

} // namespace core
