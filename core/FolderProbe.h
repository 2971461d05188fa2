#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace core
{

// Answers QFileInfo(path).isDir(), QFileInfo(path).isFile() and QFileInfo::exists(path) for many paths inside one
// folder, such as the site folders and their favicons: each path is looked up from the folder's open handle, so the
// kernel walks only the part below the folder and no file-information object is made. A path outside
// the folder, or a folder that cannot be opened, is asked the plain way.
class FolderProbe
{
public:
    explicit FolderProbe(const QString& folder);
    ~FolderProbe();
    FolderProbe(const FolderProbe&) = delete;
    FolderProbe& operator=(const FolderProbe&) = delete;

    bool isDir(const QString& path) const;
    bool isFile(const QString& path) const;
    bool exists(const QString& path) const;

private:
    std::optional<QByteArray> below(const QString& path) const;

    QString prefix_; // the folder with one "/" at its end
    int fd_ = -1;
};

} // namespace core
