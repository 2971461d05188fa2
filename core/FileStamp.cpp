#include "FileStamp.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace core
{

namespace
{

constexpr qint64 kNsPerSecond = 1000000000;

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QByteArray& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return std::nullopt;
    FileStamp s;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
    s.regular = S_ISREG(st.st_mode);
    // Ticks are at most 10 ms; a file system that keeps whole seconds only (or two, as FAT does) shows
    // no fraction in its times, and such a step, with a tick to spare, counts.
    const bool wholeSeconds = st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0;
    s.stepNs = wholeSeconds ? 3 * kNsPerSecond : 50 * 1000000;
    return s;
}

std::optional<FileStamp> FileStamp::of(const QString& path)
{
    return of(QFile::encodeName(path));
}

bool FileStamp::settledAt(qint64 readAtNs) const
{
    return readAtNs - std::max(modifiedNs, changedNs) > stepNs;
}

qint64 fileClockNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

} // namespace core
