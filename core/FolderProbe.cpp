#include "FolderProbe.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core
{

FolderProbe::FolderProbe(const QString& folder)
{
    QString dir = folder;
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    if (!folder.startsWith(QLatin1Char('/')))
        return; // a relative folder would depend on the working folder at each call
    prefix_ = dir + QLatin1Char('/');
    fd_ = ::open(QFile::encodeName(prefix_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

FolderProbe::~FolderProbe()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The path below the folder, relative to it ("." for the folder itself); none for another path.
std::optional<QByteArray> FolderProbe::below(const QString& path) const
{
    if (fd_ < 0 || !path.startsWith(prefix_) || path.contains(QChar(0)))
        return std::nullopt;
    qsizetype from = prefix_.size();
    while (from < path.size() && path.at(from) == QLatin1Char('/'))
        ++from;
    if (from == path.size())
        return QByteArrayLiteral(".");
    return QFile::encodeName(path.mid(from));
}

// A listing costs about as much as a few dozen single questions; fewer are asked the single way.
constexpr int kListAfter = 32;

bool FolderProbe::listedFolder(const QByteArray& rel) const
{
    if (rel.contains('/') || rel == "." || rel == "..")
        return false;
    if (!listed_) {
        if (++asked_ < kListAfter)
            return false;
        listed_ = true;
        const int dirFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
        if (!dir) {
            if (dirFd >= 0)
                ::close(dirFd);
            return false;
        }
        // Only what the listing itself says is a folder: links and unknown kinds are asked one by one.
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_type == DT_DIR)
                folders_.insert(QByteArray(e->d_name));
        }
        ::closedir(dir);
    }
    return folders_.contains(rel);
}

bool FolderProbe::isDir(const QString& path) const
{
    const std::optional<QByteArray> rel = below(path);
    if (!rel) {
        askedPlainly_ = true;
        return QFileInfo(path).isDir();
    }
    if (listedFolder(*rel))
        return true;
    // The last name itself, not where it may lead (a "/" at the end would follow it).
    QByteArray last = *rel;
    while (last.size() > 1 && last.endsWith('/'))
        last.chop(1);
    struct stat st;
    if (::fstatat(fd_, last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return S_ISDIR(st.st_mode);
    linkFollowed_ = true;
    return ::fstatat(fd_, rel->constData(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool FolderProbe::isFile(const QString& path) const
{
    const std::optional<QByteArray> rel = below(path);
    if (!rel)
        return QFileInfo(path).isFile();
    struct stat st;
    return ::fstatat(fd_, rel->constData(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool FolderProbe::exists(const QString& path) const
{
    const std::optional<QByteArray> rel = below(path);
    if (!rel)
        return QFileInfo::exists(path);
    // As QFileInfo::exists asks: by the real user, symbolic links followed.
    return ::faccessat(fd_, rel->constData(), F_OK, 0) == 0;
}

} // namespace core
