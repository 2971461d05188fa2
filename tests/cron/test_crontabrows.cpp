// The rows the settings window, the start and the scheduler accept are exactly the rows Debian's crontab
// accepts: each generated schedule, followed by a command, is checked by `crontab -n` (a dry run that
// installs nothing) and by the shared schedule reader. The fields take the odd forms too: steps on
// single values, backward ranges, names in any case, text after a whole item, numbers out of range.
#include "core/ScheduleFields.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <random>

namespace
{

QStringList tokensFor(const core::ScheduleField& f)
{
    const QString lo = QString::number(f.low), hi = QString::number(f.high), over = QString::number(f.high + 1);
    QStringList t = {
        QStringLiteral("*"),      QStringLiteral("*/5"),    QStringLiteral("*/0"),     QStringLiteral("*/100"),
        QStringLiteral("**"),     QStringLiteral("*-5"),    QStringLiteral("*x"),      QStringLiteral("*/2/3"),
        QStringLiteral("*/2x"),   QStringLiteral("*,5"),    QStringLiteral("1"),       QStringLiteral("01"),
        QStringLiteral("0"),      QStringLiteral("x"),      QStringLiteral("-"),       QStringLiteral("/5"),
        QStringLiteral("1-5"),    QStringLiteral("5-1"),    QStringLiteral("1-5/2"),   QStringLiteral("1-5/0"),
        QStringLiteral("1-5-7"),  QStringLiteral("1-/2"),   QStringLiteral("1-"),      QStringLiteral("5/10"),
        QStringLiteral("1,2"),    QStringLiteral("1,,2"),   QStringLiteral(",1"),      QStringLiteral("1,"),
        QStringLiteral("1-3,*/2"), QStringLiteral("1x"),    QStringLiteral("1.5"),     QStringLiteral("1-5,7-9/2"),
        QStringLiteral("?"),      QStringLiteral("L"),      QStringLiteral("1#2"),     QStringLiteral("99999999999"),
        QStringLiteral("*/a"),    QStringLiteral("1/0"),    QStringLiteral("3-3"),     lo,
        hi,                       over,                     lo + QLatin1Char('-') + hi, lo + QLatin1Char('-') + over,
        over + QLatin1Char('-') + lo, hi + QLatin1Char('-') + lo, QStringLiteral("*/") + over,
        QStringLiteral("jan"),    QStringLiteral("JAN"),    QStringLiteral("Jan-Mar"), QStringLiteral("jan-mar/2"),
        QStringLiteral("jan/2"),  QStringLiteral("dec-jan"), QStringLiteral("january"), QStringLiteral("1-jan"),
        QStringLiteral("jan-3"),  QStringLiteral("mon"),    QStringLiteral("MON-fri"), QStringLiteral("mon/2"),
        QStringLiteral("sun-7"),  QStringLiteral("7-1"),    QStringLiteral("monday"),  QStringLiteral("sun,sat"),
        QStringLiteral("*/mon"),  QStringLiteral("mon-"),   QStringLiteral("fri-mon/2"),
    };
    if (f.low > 0)
        t << QString::number(f.low - 1);
    return t;
}

QStringList generatedSchedules()
{
    const QList<core::ScheduleField>& fields = core::scheduleFields();
    QStringList rows = {QStringLiteral("@reboot"),  QStringLiteral("@yearly"),  QStringLiteral("@annually"),
                        QStringLiteral("@monthly"), QStringLiteral("@weekly"),  QStringLiteral("@daily"),
                        QStringLiteral("@midnight"), QStringLiteral("@hourly"), QStringLiteral("@DAILY"),
                        QStringLiteral("@every"),   QStringLiteral("@"),        QStringLiteral("@dailyx")};
    // Each token in each field, the others "*".
    QList<QStringList> perField;
    for (int i = 0; i < fields.size(); ++i) {
        perField << tokensFor(fields[i]);
        for (const QString& token : perField.back()) {
            QStringList row(fields.size(), QStringLiteral("*"));
            row[i] = token;
            rows << row.join(QLatin1Char(' '));
        }
    }
    // And mixtures, from a fixed seed.
    std::mt19937 random(20261218);
    for (int n = 0; n < 300; ++n) {
        QStringList row;
        for (int i = 0; i < fields.size(); ++i)
            row << perField[i][static_cast<qsizetype>(random() % perField[i].size())];
        rows << row.join(QLatin1Char(' '));
    }
    return rows;
}

TEST(CrontabRows, TheSameRowsAsDebiansCrontab)
{
    const QString crontab = QStandardPaths::findExecutable(QStringLiteral("crontab"));
    ASSERT_FALSE(crontab.isEmpty()) << "Debian's crontab is missing: install the package cron (scripts/deps)";
    testsupport::TempTree tmp;
    int accepted = 0, refused = 0;
    QStringList differ;
    for (const QString& schedule : generatedSchedules()) {
        const QString file = tmp.write(QStringLiteral("row"), (schedule + QStringLiteral(" true\n")).toUtf8());
        QProcess p;
        p.start(crontab, {QStringLiteral("-n"), file});
        ASSERT_TRUE(p.waitForFinished(60000)) << schedule.toStdString();
        const bool debian = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        (debian ? accepted : refused)++;
        if (debian != core::cronReadsSchedule(schedule))
            differ << QStringLiteral("%1 (crontab %2)").arg(schedule, debian ? QStringLiteral("accepts")
                                                                             : QStringLiteral("refuses"));
    }
    EXPECT_TRUE(differ.isEmpty()) << differ.join(QLatin1Char('\n')).toStdString() << "\n(" << accepted
                                  << " accepted, " << refused << " refused)";
}

} // namespace
