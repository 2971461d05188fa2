#include "CopyDetection.h"

#include "core/Text.h"
#include "general.h"

#include <QDir>
#include <QFile>

namespace startup
{

namespace
{

// One look at the running processes: how many run the program file with this hash, and whether
// this process itself was seen.
struct CopyCount {
    int copies = 0;
    bool ownListed = false;
};

CopyCount countCopies(const QString& exeHash, qint64 ownPid)
{
    CopyCount out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/") + name + QStringLiteral("/exe"));
        if (exe.isEmpty())
            continue;
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (pid == ownPid)
            out.ownListed = true;
        if (core::Md5Hex(exe.toLower()) == exeHash)
            ++out.copies;
    }
    return out;
}

} // namespace

bool DetectSecondCopy(const QString& exeHash, qint64 ownPid)
{
    CopyCount c = countCopies(exeHash, ownPid);
    // A snapshot that never lists this process would poll for ever; after 50 tries this copy counts
    // as the first.
    for (int i = 0; i < 50 && !c.ownListed && c.copies == 0; ++i) {
        TForm4::SleepM(200);
        c = countCopies(exeHash, ownPid);
    }
    return c.copies >= 2;
}

bool WaitForOlderCopy(const QString& exeHash)
{
    bool second = true;
    for (int pass = 0; pass < 11 && second; ++pass) {
        if (countCopies(exeHash, 0).copies < 2)
            second = false;
        else
            TForm4::SleepM(500);
    }
    return second;
}

} // namespace startup
