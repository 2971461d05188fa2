#pragma once

// The icon files the tray menu shows (site favicons, the icon cache's favicons), decoded once and kept
// across rebuilds: every look-up asks the file system again, and a file whose size, times, device or
// inode changed, or that was written too shortly before it was read to tell a later write apart, is
// read again. The entries no look-up asked for since the last sweep are dropped at the next one.

#include "core/FileStamp.h"

#include <QHash>
#include <QIcon>
#include <QString>

namespace traymenu
{

class IconFiles
{
public:
    // The icon in the file at path (symbolic links followed), or a null icon when the path is no regular
    // file or the file does not decode to any image.
    QIcon load(const QString& path);

    // Drops the entries not looked up since the previous sweep.
    void sweep();

    // How many files were decoded, for the tests that tell a kept icon from a reread one.
    qint64 decodes() const { return decodes_; }

private:
    struct Entry {
        core::FileStamp stamp;
        QIcon icon;   // null when the file does not decode
        bool settled; // written long enough before it was read that a later write shows in the stamp
        bool used;    // looked up since the last sweep
    };

    QHash<QString, Entry> entries_;
    qint64 decodes_ = 0;
};

// The panel's one set, shared by every rebuild.
IconFiles& iconFiles();

} // namespace traymenu
