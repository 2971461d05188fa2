#pragma once

// What the file system says about a path without reading it: device, inode, size and both times. Two
// equal stamps mean the file or folder was not written, renamed, replaced or changed in its rights
// between them, provided the first was settled: the kernel stamps from a clock that advances in ticks,
// so a second write within one tick of the first may leave the same times.

#include <QByteArray>
#include <QString>

#include <optional>

namespace core
{

struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool regular = false;
    qint64 stepNs = 0; // how long after a write a later one may still show the same times

    bool operator==(const FileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs;
    }

    // The stamp of path (symbolic links followed); none when it cannot be asked (absent, no access).
    static std::optional<FileStamp> of(const QByteArray& path);
    static std::optional<FileStamp> of(const QString& path);

    // Whether a write after the time readAtNs (taken before what the stamp stands for was read) is sure
    // to change the stamp.
    bool settledAt(qint64 readAtNs) const;
};

// The clock the kernel stamps files from, in nanoseconds.
qint64 fileClockNs();

} // namespace core
