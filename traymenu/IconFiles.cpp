#include "IconFiles.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace traymenu
{

namespace
{

constexpr qint64 kNsPerSecond = 1000000000;

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// How long after a write a second write may still leave the same time stamps. The kernel stamps files
// from a clock that advances by ticks of at most 10 ms; a file system that keeps whole seconds only (or
// two, as FAT does) shows no fraction in its stamps, and such a step, with a tick to spare, counts.
qint64 stampStepNs(const struct stat& st)
{
    const bool wholeSeconds = st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0;
    return wholeSeconds ? 3 * kNsPerSecond : 50 * 1000000;
}

} // namespace

QIcon IconFiles::load(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        entries_.remove(path);
        return QIcon();
    }
    const Stamp stamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim),
                      nanoseconds(st.st_ctim)};
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->settled && found->stamp == stamp) {
        found->used = true;
        return found->icon;
    }
    // Read after the time is taken: a write the read may have missed is later than this time, and its
    // stamps, even when they equal the ones seen now, lie within one step of it.
    const qint64 readAt = nowNs();
    QIcon icon(path);
    ++decodes_;
    if (icon.availableSizes().isEmpty())
        icon = QIcon();
    const bool settled = readAt - std::max(stamp.modifiedNs, stamp.changedNs) > stampStepNs(st);
    entries_.insert(path, Entry{stamp, icon, settled, true});
    return icon;
}

void IconFiles::sweep()
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->used) {
            it = entries_.erase(it);
            continue;
        }
        it->used = false;
        ++it;
    }
}

IconFiles& iconFiles()
{
    static IconFiles files;
    return files;
}

} // namespace traymenu
