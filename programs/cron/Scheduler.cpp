#include "Scheduler.h"

#include <QString>

namespace cron
{

namespace
{

constexpr long long kSmallChange = 180; // minutes: a larger jump is a clock that was set

long long floorDiv(long long a, long long b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// cron's "%": the command ends at the first one not escaped by "\"; what follows is the input, each
// further unescaped "%" a line break, ended by a line break. "\%" stands for "%" in both.
void splitPercent(const std::string& text, std::string* command, std::string* input)
{
    std::string* to = command;
    bool inInput = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '%') {
            *to += '%';
            ++i;
        } else if (c == '%') {
            if (inInput) {
                *to += '\n';
            } else {
                inInput = true;
                to = input;
            }
        } else {
            *to += c;
        }
    }
    if (!input->empty() && input->back() != '\n')
        *input += '\n';
}

} // namespace

Table readTable(const std::string& text)
{
    Table table;
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size() || line[i] == '#')
            continue;
        // The schedule: one "@" word or five fields; the command is the rest after the blanks.
        const int fields = line[i] == '@' ? 1 : 5;
        std::size_t j = i;
        for (int f = 0; f < fields; ++f) {
            while (j < line.size() && blank(line[j]))
                ++j;
            while (j < line.size() && !blank(line[j]))
                ++j;
        }
        const std::string schedule = line.substr(i, j - i);
        while (j < line.size() && blank(line[j]))
            ++j;
        const std::optional<core::CronTimes> times = core::cronTimes(QString::fromUtf8(schedule));
        if (!times || j == line.size()) {
            table.refused.push_back("line " + std::to_string(lineNo) + ": " + line);
            continue;
        }
        Job job;
        job.times = *times;
        job.line = lineNo;
        splitPercent(line.substr(j), &job.command, &job.input);
        table.jobs.push_back(std::move(job));
    }
    return table;
}

long long Scheduler::localMinute(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return floorDiv(static_cast<long long>(t) + local.tm_gmtoff, 60);
}

std::tm Scheduler::wallFields(long long minute)
{
    const std::time_t wall = static_cast<std::time_t>(minute * 60);
    std::tm fields{};
    gmtime_r(&wall, &fields); // the local wall time's fields, counted as if it were UTC
    return fields;
}

std::vector<std::size_t> Scheduler::start(std::time_t now)
{
    seen_ = localMinute(now);
    lastWake_ = floorDiv(now, 60);
    std::vector<std::size_t> run;
    for (std::size_t k = 0; k < jobs_.size(); ++k) {
        if (jobs_[k].times.reboot)
            run.push_back(k);
    }
    return run;
}

std::vector<std::size_t> Scheduler::due(std::time_t now)
{
    std::vector<std::size_t> run;
    const long long wake = floorDiv(now, 60);
    if (wake == lastWake_)
        return run;
    lastWake_ = wake;
    const long long minute = localMinute(now);
    const long long change = minute - seen_;
    const bool smallForward = change > 1 && change <= kSmallChange;
    const bool smallBack = change <= 0 && change > -kSmallChange;
    const std::tm wall = wallFields(minute);
    std::vector<std::tm> skipped; // the minutes since the last one seen, now included
    if (smallForward) {
        for (long long m = seen_ + 1; m <= minute; ++m)
            skipped.push_back(wallFields(m));
    }
    for (std::size_t k = 0; k < jobs_.size(); ++k) {
        const core::CronTimes& times = jobs_[k].times;
        bool go = false;
        if (times.wildcard() || !(smallForward || smallBack)) {
            go = times.matches(wall);
        } else {
            for (const std::tm& m : skipped)
                go = go || times.matches(m);
        }
        if (go)
            run.push_back(k);
    }
    if (!smallBack)
        seen_ = minute;
    return run;
}

} // namespace cron
