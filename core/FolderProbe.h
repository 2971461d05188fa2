#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace core
{

// Answers QFileInfo(path).isDir(), QFileInfo(path).isFile() and QFileInfo::exists(path) for many paths inside one
// folder, such as the site folders and their favicons: each path is looked up from the folder's open handle, so the
// kernel walks only the part below the folder and no file-information object is made. A path outside
// the folder, or a folder that cannot be opened, is asked the plain way. Once many names directly in the
// folder have been asked about, the folder is listed once, and a name the listing shows as a folder
// needs no call of its own (any other name is still asked: it may differ in case only, or be new). The
// probe is meant for one pass over many paths, as one build of the site tables makes.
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

    // Whether the folder was opened (else every question is asked the plain way).
    bool opened() const { return fd_ >= 0; }
    // Whether an isDir answer came through a symbolic link as the path's last name: such an answer
    // depends on a place no folder's entries below this one tell about.
    bool linkFollowed() const { return linkFollowed_; }
    // Whether an isDir question was asked the plain way (a path outside the folder, or no folder).
    bool askedPlainly() const { return askedPlainly_; }

private:
    std::optional<QByteArray> below(const QString& path) const;
    bool listedFolder(const QByteArray& rel) const;

    QString prefix_; // the folder with one "/" at its end
    int fd_ = -1;
    mutable int asked_ = 0;       // names directly in the folder asked about so far
    mutable bool listed_ = false; // folders_ holds the listing
    mutable QSet<QByteArray> folders_;
    mutable bool linkFollowed_ = false;
    mutable bool askedPlainly_ = false;
};

} // namespace core
