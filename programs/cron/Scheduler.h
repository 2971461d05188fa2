#pragma once

#include "core/ScheduleFields.h"

#include <ctime>
#include <string>
#include <vector>

namespace cron
{

// One row of cron.tab: its times, the command for /bin/sh and what the command reads on its standard
// input (the text after the command's first unescaped "%", each further "%" a line break, as cron does).
struct Job {
    core::CronTimes times;
    std::string command;
    std::string input;
    int line = 0;
};

struct Table {
    std::vector<Job> jobs;
    std::vector<std::string> refused; // "line N: TEXT" for each row cron cannot read
};

// cron.tab's text: one row a line (CR LF or LF); blank lines and lines starting with "#" are no rows. A row
// is a schedule (one "@" word, or five fields) and, after blanks, its command.
Table readTable(const std::string& text);

// Which jobs are due when the scheduler wakes. The clock is the caller's: the live loop hands in the time
// of each wake-up, the tests any sequence of times. Times count in local minutes (the wall clock), so a
// change of the clock is seen as a jump of the local minute since the last wake-up:
// - one minute on: the jobs due now;
// - 2 to 180 minutes on (a summer-time change, a machine that slept): every job not bound to every
//   minute or hour (minute and hour fields without a leading "*") that was due at any skipped minute runs
//   once, and the other jobs run when due now;
// - 0 to 179 minutes back (the end of summer time): only the jobs with "*" leading their minute or hour
//   run, when due now; a job of a fixed time already ran and runs again once the clock has passed the
//   latest minute seen;
// - farther either way: the clock was set, and the new time counts from now.
// Several wake-ups within one minute run nothing more.
class Scheduler
{
public:
    explicit Scheduler(const std::vector<Job>& jobs) : jobs_(jobs) {}

    // The scheduler's start at now: the "@reboot" jobs. The first minute checked is the next one.
    std::vector<std::size_t> start(std::time_t now);
    // A wake-up at now (after start): the indexes of the jobs to run, each once, in table order.
    std::vector<std::size_t> due(std::time_t now);

    static long long localMinute(std::time_t t);

private:
    static std::tm wallFields(long long minute);

    const std::vector<Job>& jobs_;
    long long seen_ = 0; // the latest local minute whose jobs were run
    long long lastWake_ = 0; // the minute of the last wake-up, in minutes since the epoch
};

} // namespace cron
