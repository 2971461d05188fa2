#include "ScheduleFields.h"

#include <QStringList>

namespace core
{

namespace
{

const char* const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul",
                                   "aug", "sep", "oct", "nov", "dec", nullptr};
const char* const kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};

bool asciiAlnum(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Reads one field the way cron does, character by character. Every refusal says which item it met.
class FieldReader
{
public:
    FieldReader(const ScheduleField& field, const QString& text) : field_(field), text_(text) {}

    // Empty part: no failure; otherwise the item that is in no form (outOfRange_ set when a number was
    // outside the field's values).
    bool read(std::uint64_t* bits)
    {
        std::uint64_t set = 0;
        for (;;) {
            itemStart_ = pos_;
            int from = 0, to = 0;
            if (at(QLatin1Char('*'))) {
                ++pos_;
                from = field_.low;
                to = field_.high;
            } else {
                if (!number(&from, true))
                    return false;
                if (at(QLatin1Char('-'))) {
                    ++pos_;
                    if (!number(&to, true))
                        return false;
                } else {
                    // A single value: a step after it is no form.
                    if (at(QLatin1Char('/')) || !within(from))
                        return false;
                    set |= std::uint64_t(1) << from;
                    if (!nextItem())
                        break;
                    continue;
                }
                if (!within(from) || !within(to))
                    return false;
            }
            int step = 1;
            if (at(QLatin1Char('/'))) {
                ++pos_;
                if (!number(&step, false) || step == 0)
                    return false;
            }
            for (int v = from; v <= to; v += step)
                set |= std::uint64_t(1) << v;
            if (!nextItem())
                break;
        }
        if (bits)
            *bits = set;
        return true;
    }

    QString failedItem() const
    {
        const qsizetype comma = text_.indexOf(QLatin1Char(','), itemStart_);
        return text_.mid(itemStart_, comma < 0 ? -1 : comma - itemStart_);
    }
    bool outOfRange() const { return outOfRange_; }
    int badNumber() const { return badNumber_; }

private:
    bool at(QChar c) const { return pos_ < text_.size() && text_.at(pos_) == c; }

    // After a whole item: on at ",", else the rest of the field is not read.
    bool nextItem()
    {
        if (!at(QLatin1Char(',')))
            return false;
        ++pos_;
        return true;
    }

    bool within(int v)
    {
        if (v >= field_.low && v <= field_.high)
            return true;
        outOfRange_ = true;
        badNumber_ = v;
        return false;
    }

    // A run of letters and digits: a name of the field (when named) or digits only.
    bool number(int* value, bool named)
    {
        const qsizetype start = pos_;
        while (pos_ < text_.size() && asciiAlnum(text_.at(pos_)))
            ++pos_;
        const QString word = text_.mid(start, pos_ - start);
        if (word.isEmpty())
            return false;
        if (named && field_.names) {
            for (int i = 0; field_.names[i]; ++i) {
                if (word.compare(QLatin1String(field_.names[i]), Qt::CaseInsensitive) == 0) {
                    *value = field_.low + i;
                    return true;
                }
            }
        }
        int v = 0;
        for (const QChar c : word) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = std::min(v * 10 + (c.unicode() - '0'), 1000000); // far past every field, without overflow
        }
        *value = v;
        return true;
    }

    const ScheduleField& field_;
    const QString& text_;
    qsizetype pos_ = 0;
    qsizetype itemStart_ = 0;
    bool outOfRange_ = false;
    int badNumber_ = 0;
};

// The schedule's parts apart by blanks and tabs (by hand: the scheduler program loads no expression
// engine for it).
QStringList scheduleParts(const QString& schedule)
{
    QStringList parts;
    QString part;
    for (const QChar c : schedule.trimmed()) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (!part.isEmpty())
                parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts << part;
    return parts;
}

} // namespace

const QList<ScheduleField>& scheduleFields()
{
    // Minute, hour, day of month, month, day of week (0 and 7 both Sunday, as cron reads them).
    static const QList<ScheduleField> fields = {{"sv216", 0, 59, nullptr},
                                                {"sv217", 0, 23, nullptr},
                                                {"sv218", 1, 31, nullptr},
                                                {"sv219", 1, 12, kMonthNames},
                                                {"sv220", 0, 7, kDayNames}};
    return fields;
}

ScheduleFieldCheck checkScheduleField(const ScheduleField& field, const QString& text, std::uint64_t* bits)
{
    using C = ScheduleFieldCheck;
    if (text.isEmpty())
        return {C::Empty, QString()};
    // A blank ends a field: within one, it would make the rest the next field.
    for (const QChar c : text) {
        if (c.isSpace())
            return {C::BadCharacters, text};
    }
    FieldReader reader(field, text);
    if (reader.read(bits))
        return {C::Ok, QString()};
    for (const QChar c : text) {
        const bool letter = asciiAlnum(c) && !c.isDigit();
        if ((!asciiAlnum(c) && c != QLatin1Char('-') && c != QLatin1Char('/') && c != QLatin1Char(',') &&
             c != QLatin1Char('*')) ||
            (letter && !field.names))
            return {C::BadCharacters, text};
    }
    if (reader.outOfRange())
        return {C::OutOfRange, QString::number(reader.badNumber())};
    return {C::Malformed, reader.failedItem()};
}

bool CronTimes::matches(const std::tm& local) const
{
    const bool inDom = (dom >> local.tm_mday) & 1U;
    const bool inDow = (dow >> local.tm_wday) & 1U;
    const bool day = domStar || dowStar ? inDom && inDow : inDom || inDow;
    return !reboot && ((minute >> local.tm_min) & 1U) && ((hour >> local.tm_hour) & 1U) &&
           ((month >> (local.tm_mon + 1)) & 1U) && day;
}

std::optional<CronTimes> cronTimes(const QString& schedule)
{
    QStringList parts = scheduleParts(schedule);
    if (parts.size() == 1) {
        static const QList<std::pair<QString, QString>> words = {
            {QStringLiteral("@yearly"), QStringLiteral("0 0 1 1 *")},
            {QStringLiteral("@annually"), QStringLiteral("0 0 1 1 *")},
            {QStringLiteral("@monthly"), QStringLiteral("0 0 1 * *")},
            {QStringLiteral("@weekly"), QStringLiteral("0 0 * * 0")},
            {QStringLiteral("@daily"), QStringLiteral("0 0 * * *")},
            {QStringLiteral("@midnight"), QStringLiteral("0 0 * * *")},
            {QStringLiteral("@hourly"), QStringLiteral("0 * * * *")}};
        if (parts.front() == QLatin1String("@reboot")) {
            CronTimes t;
            t.reboot = true;
            return t;
        }
        for (const auto& [word, fields] : words) {
            if (parts.front() == word)
                return cronTimes(fields);
        }
        return std::nullopt;
    }
    const QList<ScheduleField>& fields = scheduleFields();
    if (parts.size() != fields.size())
        return std::nullopt;
    std::uint64_t bits[5] = {};
    for (int i = 0; i < fields.size(); ++i) {
        if (checkScheduleField(fields[i], parts[i], &bits[i]).verdict != ScheduleFieldCheck::Ok)
            return std::nullopt;
    }
    CronTimes t;
    t.minute = bits[0];
    t.hour = static_cast<std::uint32_t>(bits[1]);
    t.dom = static_cast<std::uint32_t>(bits[2]);
    t.month = static_cast<std::uint32_t>(bits[3]);
    t.dow = static_cast<std::uint32_t>((bits[4] | (bits[4] >> 7)) & 0x7fU);
    const auto star = [&parts](int i) { return parts[i].startsWith(QLatin1Char('*')); };
    t.minuteStar = star(0);
    t.hourStar = star(1);
    t.domStar = star(2);
    t.dowStar = star(4);
    return t;
}

bool cronReadsSchedule(const QString& schedule)
{
    return cronTimes(schedule).has_value();
}

} // namespace core
