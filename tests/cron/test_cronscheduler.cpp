// The scheduler's decisions with its clock in the test's hand: which jobs run after each wake-up, at the
// summer-time changes of Europe/Berlin (29 March 2026 02:00 CET -> 03:00 CEST, 25 October 2026 03:00
// CEST -> 02:00 CET), after a machine slept, after the clock was set back or far on; and how cron.tab's
// rows are read.
#include "Scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace
{

std::time_t utc(int y, int mo, int d, int h, int mi)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return timegm(&t);
}

class CronClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        oldTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The commands run at each wake-up after the start at wakes[0].
    static std::vector<std::vector<std::string>> runs(const std::string& tab, const std::vector<std::time_t>& wakes)
    {
        const cron::Table table = cron::readTable(tab);
        cron::Scheduler s(table.jobs);
        std::vector<std::vector<std::string>> out;
        for (std::size_t i = 0; i < wakes.size(); ++i) {
            std::vector<std::string> names;
            for (const std::size_t k : i == 0 ? s.start(wakes[0]) : s.due(wakes[i]))
                names.push_back(table.jobs[k].command);
            out.push_back(names);
        }
        return out;
    }

    // Every minute from first to last (UTC), for the wake-ups of a scheduler that kept time.
    static std::vector<std::time_t> everyMinute(std::time_t first, std::time_t last)
    {
        std::vector<std::time_t> t;
        for (std::time_t m = first; m <= last; m += 60)
            t.push_back(m);
        return t;
    }

    // The UTC minute of each run of each command over the wake-ups.
    static std::map<std::string, std::vector<std::time_t>> byCommand(const std::string& tab,
                                                                     const std::vector<std::time_t>& wakes)
    {
        std::map<std::string, std::vector<std::time_t>> at;
        const auto r = runs(tab, wakes);
        for (std::size_t i = 1; i < r.size(); ++i) {
            for (const std::string& c : r[i])
                at[c].push_back(wakes[i]);
        }
        return at;
    }

private:
    std::string oldTz_;
    bool hadTz_ = false;
};

using Times = std::vector<std::time_t>;

TEST_F(CronClock, SpringForwardRunsTheSkippedFixedTimesOnceAndTheOthersByTheNewTime)
{
    // 00:59 UTC is 01:59 CET; 01:00 UTC is 03:00 CEST: 02:00-02:59 never shows on the clock.
    const auto at = byCommand("30 2 * * * half\n"
                              "0,30 2 * * * twice-skipped\n"
                              "0 3 * * * three\n"
                              "0 2,3 * * * two-and-three\n"
                              "* * * * * minutely\n"
                              "*/20 2 * * * every20-at-two\n"
                              "0 * * * * hourly\n"
                              "@hourly hourly-word\n"
                              "59 1 * * * before\n",
                              everyMinute(utc(2026, 3, 29, 0, 50), utc(2026, 3, 29, 1, 10)));
    const std::time_t jump = utc(2026, 3, 29, 1, 0);
    EXPECT_EQ(at.at("half"), Times{jump});
    EXPECT_EQ(at.at("twice-skipped"), Times{jump}); // two skipped times, one run
    EXPECT_EQ(at.at("three"), Times{jump});
    EXPECT_EQ(at.at("two-and-three"), Times{jump});
    EXPECT_EQ(at.at("minutely").size(), 20u); // 00:51 .. 01:10, one a wake-up
    EXPECT_EQ(at.count("every20-at-two"), 0u); // bound to the clock's 02:xx, which never came
    EXPECT_EQ(at.at("hourly"), Times{jump});   // 03:00 CEST
    EXPECT_EQ(at.at("hourly-word"), Times{jump});
    EXPECT_EQ(at.at("before"), Times{utc(2026, 3, 29, 0, 59)});
}

TEST_F(CronClock, FallBackRepeatsNoFixedTimeAndKeepsTheEveryMinuteAndHourJobsGoing)
{
    // 00:00 UTC is 02:00 CEST, 01:00 UTC is 02:00 CET: 02:00-02:59 shows twice.
    const auto at = byCommand("30 2 * * * half\n"
                              "*/30 * * * * half-hourly\n"
                              "15 2 * * * quarter\n"
                              "0 3 * * * three\n"
                              "*/20 2 * * * every20-at-two\n",
                              everyMinute(utc(2026, 10, 24, 23, 50), utc(2026, 10, 25, 2, 10)));
    EXPECT_EQ(at.at("half"), Times{utc(2026, 10, 25, 0, 30)});
    EXPECT_EQ(at.at("quarter"), Times{utc(2026, 10, 25, 0, 15)});
    EXPECT_EQ(at.at("three"), Times{utc(2026, 10, 25, 2, 0)});
    EXPECT_EQ(at.at("half-hourly"), (Times{utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 0, 30), utc(2026, 10, 25, 1, 0),
                                           utc(2026, 10, 25, 1, 30), utc(2026, 10, 25, 2, 0)}));
    EXPECT_EQ(at.at("every20-at-two"), (Times{utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 0, 20), utc(2026, 10, 25, 0, 40),
                                              utc(2026, 10, 25, 1, 0), utc(2026, 10, 25, 1, 20),
                                              utc(2026, 10, 25, 1, 40)}));
}

// Clock changes other than summer time, each a table row: the wake-ups (after the start) and what runs.
TEST_F(CronClock, JumpsOfTheClock)
{
    const std::string tab = "* * * * * minutely\n"
                            "5 12 * * * at-1205\n"
                            "7 12 * * * at-1207\n"
                            "0 15 * * * at-1500\n";
    const std::time_t noon = utc(2026, 6, 10, 10, 0); // 12:00 CEST
    const struct {
        const char* what;
        std::vector<std::time_t> wakes;
        std::vector<std::vector<std::string>> run;
    } cases[] = {
        {"slept 10 minutes: the skipped fixed times once, the every-minute job once",
         {noon, noon + 60, noon + 11 * 60},
         {{}, {"minutely"}, {"minutely", "at-1205", "at-1207"}}},
        {"woken twice in one minute: nothing more",
         {noon, noon + 60, noon + 61, noon + 119},
         {{}, {"minutely"}, {}, {}}},
        {"set back 5 minutes: fixed times already run are not repeated, until the clock passes them",
         {noon + 4 * 60, noon + 5 * 60, noon + 6 * 60, noon + 2 * 60, noon + 5 * 60, noon + 7 * 60},
         {{}, {"minutely", "at-1205"}, {"minutely"}, {"minutely"}, {"minutely"}, {"minutely", "at-1207"}}},
        {"set 5 hours on: a correction, the new time counts from now",
         {noon, noon + 60, noon + 5 * 3600},
         {{}, {"minutely"}, {"minutely"}}},
        {"set 3 hours on, exactly: still a small change",
         {noon, noon + 180 * 60},
         {{}, {"minutely", "at-1205", "at-1207", "at-1500"}}},
        {"set 4 hours back: a correction, the fixed times run again",
         {noon + 4 * 3600 + 4 * 60, noon + 4 * 3600 + 5 * 60, noon + 4 * 60, noon + 5 * 60},
         {{}, {"minutely"}, {"minutely"}, {"minutely", "at-1205"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runs(tab, c.wakes), c.run) << c.what;
}

TEST_F(CronClock, RebootJobsRunAtTheStartOnly)
{
    const std::time_t t = utc(2026, 1, 1, 12, 0);
    EXPECT_EQ(runs("@reboot boot\n* * * * * minutely\n", {t + 30, t + 60, t + 120}),
              (std::vector<std::vector<std::string>>{{"boot"}, {"minutely"}, {"minutely"}}));
}

TEST(CronTable, ReadsRowsAsCronDoes)
{
    const cron::Table t = cron::readTable("# a comment\r\n"
                                          "\r\n"
                                          "  */5\t* * * *   php run.php --a  b\r\n"
                                          "@daily echo day\r\n"
                                          "* * * * * mail -s hi me%Dear me,%%bye\\%now\n"
                                          "* * * * * date +\\%Y\n"
                                          "5/10 * * * * refused\n"
                                          "* * * * *\n"
                                          "@often x\n"
                                          "0 0 * * mon,FRI last");
    ASSERT_EQ(t.jobs.size(), 5u);
    EXPECT_EQ(t.jobs[0].command, "php run.php --a  b");
    EXPECT_EQ(t.jobs[0].line, 3);
    EXPECT_EQ(t.jobs[1].command, "echo day");
    EXPECT_EQ(t.jobs[2].command, "mail -s hi me");
    EXPECT_EQ(t.jobs[2].input, "Dear me,\n\nbye%now\n");
    EXPECT_EQ(t.jobs[3].command, "date +%Y");
    EXPECT_EQ(t.jobs[3].input, "");
    EXPECT_EQ(t.jobs[4].command, "last");
    EXPECT_EQ(t.refused, (std::vector<std::string>{"line 7: 5/10 * * * * refused", "line 8: * * * * *",
                                                   "line 9: @often x"}));
}

// Day of the month and day of the week: either, when both are given; both, when one begins with "*".
TEST(CronTimes, DayRule)
{
    std::tm day{};
    day.tm_year = 126;
    day.tm_mon = 5; // June 2026
    day.tm_hour = 9;
    const auto due = [&day](const char* schedule, int mday, int wday) {
        day.tm_mday = mday;
        day.tm_wday = wday;
        return core::cronTimes(QString::fromLatin1(schedule))->matches(day);
    };
    EXPECT_TRUE(due("0 9 1 * mon", 1, 3));    // the 1st, a Wednesday
    EXPECT_TRUE(due("0 9 1 * mon", 8, 1));    // a Monday, the 8th
    EXPECT_FALSE(due("0 9 1 * mon", 9, 2));
    EXPECT_FALSE(due("0 9 */2 * mon", 3, 3)); // odd day, not Monday: "*/2" makes it both
    EXPECT_FALSE(due("0 9 */2 * mon", 8, 1)); // Monday, even day
    EXPECT_TRUE(due("0 9 */2 * mon", 15, 1));
    EXPECT_TRUE(due("0 9 * * 7", 7, 0)); // 7 is Sunday
    EXPECT_TRUE(due("0 9 * * sun", 7, 0));
    EXPECT_FALSE(due("0 9 * * 5-1", 5, 5));   // a backward range names no day
    EXPECT_TRUE(due("0 9 1-31 * 5-1", 7, 0)); // both restricted: the day of the month alone runs it
}

} // namespace
