#include "IconFiles.h"

namespace traymenu
{

QIcon IconFiles::load(const QString& path)
{
    const std::optional<core::FileStamp> stamp = path.isEmpty() ? std::nullopt : core::FileStamp::of(path);
    if (!stamp || !stamp->regular) {
        entries_.remove(path);
        return QIcon();
    }
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->settled && found->stamp == *stamp) {
        found->used = true;
        return found->icon;
    }
    // Read after the time is taken: a write the read may have missed is later than this time, and its
    // stamps, even when they equal the ones seen now, lie within one step of it.
    const qint64 readAt = core::fileClockNs();
    QIcon icon(path);
    ++decodes_;
    if (icon.availableSizes().isEmpty())
        icon = QIcon();
    entries_.insert(path, Entry{*stamp, icon, stamp->settledAt(readAt), true});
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
