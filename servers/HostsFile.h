#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Reading and rewriting the system hosts file so that no line is ever lost: not by a failed write, not
// by the panel being killed in the middle of one, not by another installation rewriting the file at the
// same moment, and not on a file that cannot be replaced by rename (a container's bind-mounted
// /etc/hosts, or a file the user may write in a folder that takes no new files).

namespace servers
{

// True when path can be opened for writing. The file is neither created nor truncated by the test.
bool hostsFileOpensForWriting(const QString& path);

struct HostsText {
    QStringList lines;
    // The file had no byte-order mark and was not valid UTF-8: its bytes are kept one to one (Latin-1)
    // so that a rewrite gives the user's lines back unchanged.
    bool rawBytes = false;
};

// The file's lines, honouring a UTF-8 or UTF-16 byte-order mark. A rewrite that a killed panel left
// half done is first rolled back from its backup. nullopt (with error filled) when it cannot be read.
std::optional<HostsText> readHostsFile(const QString& path, QString* error = nullptr);

// Replaces the file's content with lines, each ending with a line feed, UTF-8 without mark (or the raw
// bytes when read so). A temporary file beside it is renamed over it, keeping its mode and owner; where
// the rename is refused (EBUSY, EXDEV) or the folder takes no new file, the file is rewritten in place
// behind a backup copy.
bool rewriteHostsFile(const QString& path, const QStringList& lines, bool rawBytes, QString* error = nullptr);

// Reads the file, hands its lines to change and writes back what change returns, as one step: the file
// is locked (flock on the file itself) from before the read until after the write, so installations that
// share the file take turns and none loses another's change. False with error when either step fails.
bool updateHostsFile(const QString& path, const std::function<QStringList(const QStringList&)>& change,
                     QString* error = nullptr);

// The in-place form: the old content goes to a backup (written whole) first, the file is then
// overwritten and the backup removed. A reader that finds the backup and a file that one of our
// in-place writes left half done restores the old content.
bool rewriteHostsFileInPlace(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Where the in-place rewrite keeps the old content while it writes: beside the file, or, when its
// folder takes no new files, in the panel's own temporary folder (userdata/temp of RootDir; empty
// without a RootDir).
QString hostsBackupPath(const QString& path);
QString hostsSpareBackupPath(const QString& path);
// The old content held by a backup of path that is still there (beside first); nullopt when none is.
std::optional<QByteArray> hostsBackupContent(const QString& path);

} // namespace servers
