#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

namespace testsupport
{

// Copies a folder with everything in it (hidden entries too) below to, which is created. Header-only so
// that the benchmarks, which do not link the test support, copy the shipped tree the same way.
inline void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else
            QFile::copy(src, dst);
    }
}

} // namespace testsupport
