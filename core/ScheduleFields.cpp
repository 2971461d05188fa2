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

// One value of a cron field: a number within the field's values or, where the field has names, a name
// of three letters (the first name standing for the field's first named value).
bool cronValue(const QString& text, int low, int high, const QStringList& names)
{
    int value = 0;
    if (!text.isEmpty() && text.front().isDigit()) {
        bool ok = false;
        value = text.toInt(&ok);
        for (const QChar c : text)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        return ok && value >= low && value <= high;
    }
    return names.contains(text.toLower());
}

bool cronField(const QString& text, int low, int high, const QStringList& names)
{
    for (const QString& item : text.split(QLatin1Char(','))) {
        QString base = item;
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            const QString step = item.mid(slash + 1);
            int n = 0;
            if (!number(step, &n) || n < 1)
                return false;
            base = item.left(slash);
        }
        if (base == QLatin1String("*"))
            continue;
        const qsizetype dash = base.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            if (!cronValue(base, low, high, names))
                return false;
        } else if (!cronValue(base.left(dash), low, high, names) || !cronValue(base.mid(dash + 1), low, high, names)) {
            return false;
        }
    }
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

bool cronReadsSchedule(const QString& schedule)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    const QStringList parts = schedule.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.size() == 1) {
        static const QStringList specials = {
            QStringLiteral("@reboot"), QStringLiteral("@yearly"),   QStringLiteral("@annually"),
            QStringLiteral("@monthly"), QStringLiteral("@weekly"),  QStringLiteral("@daily"),
            QStringLiteral("@midnight"), QStringLiteral("@hourly")};
        return specials.contains(parts.front());
    }
    static const QStringList months = {
        QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    static const QStringList days = {QStringLiteral("sun"), QStringLiteral("mon"), QStringLiteral("tue"),
                                     QStringLiteral("wed"), QStringLiteral("thu"), QStringLiteral("fri"),
                                     QStringLiteral("sat")};
    const QList<ScheduleField>& fields = scheduleFields();
    if (parts.size() != fields.size())
        return false;
    for (int i = 0; i < fields.size(); ++i) {
        const QStringList& names = i == 3 ? months : i == 4 ? days : QStringList();
        if (!cronField(parts[i], fields[i].low, fields[i].high, names))
            return false;
    }
    return true;
}

} // namespace core
