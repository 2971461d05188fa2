// A start from a CD: the installation's folders are copied to a private temporary folder, and the
// panel runs from that copy.
#include "FileTree.h"
#include "core/Globals.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "general.h"
#include "platform/Dialogs.h"
#include "windows/Progress.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Adds the owner's write right (and, for folders, the right to enter): the medium gave none. Nobody
// else may write in the copy, whatever the medium allowed: as root, the servers run what it holds.
void makeWritable(const QString& path, bool folder)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    const mode_t wanted = (st.st_mode | S_IWUSR | (folder ? S_IRWXU : 0)) & ~mode_t(S_IWGRP | S_IWOTH);
    if ((st.st_mode & 07777) != (wanted & 07777))
        ::chmod(native.constData(), wanted & 07777); // a failure here is not reported
}

// What a link says, as it says it (a relative link stays relative); empty when it says nothing readable.
QString linkText(const QString& link)
{
    QByteArray text(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), text.data(), static_cast<size_t>(text.size()));
    return n <= 0 ? QString() : QFile::decodeName(text.left(n));
}

bool copyEntry(const QFileInfo& from, const QString& to, QString* error, QList<CopiedLink>* links)
{
    const QByteArray target = QFile::encodeName(to);
    struct stat existing {
    };
    if (::lstat(target.constData(), &existing) == 0 && !QFile::remove(to)) {
        *error = to + QStringLiteral(": ") + systemError();
        return false;
    }
    if (from.isSymLink()) {
        // A link stays a link: following it could copy whatever it points at, the whole system included.
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(QFile::encodeName(from.filePath()).constData(), link.data(), link.size());
        if (n < 0 || ::symlink(link.left(n).constData(), target.constData()) != 0) {
            *error = from.filePath() + QStringLiteral(": ") + systemError();
            return false;
        }
        if (links != nullptr)
            links->append({to, from.filePath()});
        return true;
    }
    if (!from.isFile()) {
        core::logLine(core::langFormat("sv2914", "Special file not copied: {1}", {from.filePath()}));
        return true;
    }
    QFile source(from.filePath());
    if (!source.copy(to)) {
        *error = from.filePath() + QStringLiteral(": ") + source.errorString();
        return false;
    }
    makeWritable(to, false);
    return true;
}

// Whether the link at link, followed inside the copy at copyRoot, leads out of the copy: its names are
// taken one by one, a link on the way in its turn. A relative link that led elsewhere on the medium would
// lead beside the copy, into the shared temporary folder, where anybody may have put what it finds; an
// absolute link leads out of the copy whatever it names (the medium's own path, or a name in a folder
// that others may fill). A name that is not there yet stays inside.
bool leadsOutOfCopy(const QString& copyRoot, const QString& link)
{
    QStringList at = link.mid(copyRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    at.removeLast();
    const QString first = linkText(link);
    if (first.startsWith(QLatin1Char('/')))
        return true;
    QStringList pending = first.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The kernel gives up after 40 links as well, and then nothing is written through it.
    for (int hops = 0; !pending.isEmpty() && hops < 40;) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (at.isEmpty())
                return true;
            at.removeLast();
            continue;
        }
        const QString path = copyRoot + QLatin1Char('/') + (at + QStringList{name}).join(QLatin1Char('/'));
        const QFileInfo fi(path);
        if (!fi.isSymLink()) {
            at << name;
            continue;
        }
        ++hops;
        const QString target = linkText(path);
        if (target.startsWith(QLatin1Char('/')))
            return true;
        pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return false;
}

// Why the folder source, where the link at link leads, cannot be copied in the link's place: it is the
// whole system or holds the temporary folder (the copy would land inside what it copies), or it holds the
// link itself. Empty when it can.
QString folderSourceRefusal(const QString& source, const QString& tempReal, const QString& link)
{
    const QString linkFolder = QFileInfo(QFileInfo(link).absolutePath()).canonicalFilePath();
    const auto holds = [&](const QString& inner) {
        return !inner.isEmpty() && (inner == source || inner.startsWith(source + QLatin1Char('/')));
    };
    if (source == QLatin1String("/") || holds(tempReal))
        return core::langFormat("sv2461", "a link to {1}, which holds the temporary folder itself", {source});
    if (holds(linkFolder))
        return core::langFormat("sv2474", "a link to {1}, which holds the link itself", {source});
    return QString();
}

// A link of the copy that leads out of it (leadsOutOfCopy) is replaced by what it leads to on the
// medium, a file or a folder, copied in its turn; the links such a folder brings are looked at as well.
// False, with the link and the cause in *error, when it leads to nothing that can be copied, or into the
// temporary folder, which is other users' as well.
bool replaceOutwardLinks(QList<CopiedLink>& links, const QString& copyRoot, const QString& tempReal, QString* error)
{
    for (qsizetype i = 0; i < links.size(); ++i) {
        const CopiedLink link = links[i];
        if (!leadsOutOfCopy(copyRoot, link.copy))
            continue;
        const QString source = QFileInfo(link.source).canonicalFilePath();
        const QFileInfo target(source);
        QString why;
        if (source.isEmpty() || (!target.isDir() && !target.isFile()))
            why = core::langFormat("sv2475", "a link out of the copy to {1}, which is neither a file nor a folder",
                                   {source.isEmpty() ? linkText(link.source) : source});
        else if (!tempReal.isEmpty() && source.startsWith(tempReal + QLatin1Char('/')))
            why = core::langFormat("sv2476",
                                   "a link out of the copy to {1}, in the temporary folder, where other users may "
                                   "have put what it finds",
                                   {source});
        else if (target.isDir())
            why = folderSourceRefusal(source, tempReal, link.source);
        if (!why.isEmpty()) {
            *error = link.source + QStringLiteral(": ") + why;
            return false;
        }
        if (!QFile::remove(link.copy)) {
            *error = link.copy + QStringLiteral(": ") + systemError();
            return false;
        }
        if (target.isDir()) {
            if (!CopyTreeToTemp(source, source, link.copy, error, &links))
                return false;
            continue;
        }
        QFile file(source);
        if (!file.copy(link.copy)) {
            *error = source + QStringLiteral(": ") + file.errorString();
            return false;
        }
        makeWritable(link.copy, false);
    }
    return true;
}

void showCopyProgress(TForm4& f)
{
    QWidget* window = f.IsVistaOrLater ? static_cast<QWidget*>(Form15) : static_cast<QWidget*>(Form1);
    QProgressBar* bar = f.IsVistaOrLater ? Form15->ProgressBar1 : Form1->ProgressBar1;
    if (f.IsVistaOrLater) {
        Form15->Taskbar1.ProgressMaxValue = 0;
        Form15->Taskbar1.ProgressValue = 0;
    }
    placeProgressWindow(window, nullptr); // no window of the panel is open yet: centred on the screen
    window->show();
    window->raise();
    bar->setValue(0);
    bar->setMinimum(0);
    window->repaint();
    QCoreApplication::processEvents();
}

void hideCopyProgress(TForm4& f)
{
    (f.IsVistaOrLater ? static_cast<QWidget*>(Form15) : static_cast<QWidget*>(Form1))->hide();
}

} // namespace

bool CopyTreeToTemp(const QString& folder, const QString& rootDir, const QString& copyDir, QString* error,
                    QList<CopiedLink>* links)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return true;
    const QString base = QDir::cleanPath(folder);
    const QString mapped = copyDir + base.mid(rootDir.size());
    const QDir dir(base);
    for (const QFileInfo& sub :
         dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                           QDir::Name | QDir::IgnoreCase)) {
        if (!CopyTreeToTemp(sub.filePath(), rootDir, copyDir, error, links))
            return false;
    }
    if (!QDir().mkpath(mapped)) {
        *error = mapped + QStringLiteral(": ") + systemError();
        return false;
    }
    makeWritable(mapped, true);
    AdvanceStartupProgress();
    for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                 QDir::Name | QDir::IgnoreCase)) {
        if (fi.isDir() && !fi.isSymLink())
            continue;
        if (!copyEntry(fi, mapped + QLatin1Char('/') + fi.fileName(), error, links))
            return false;
        AdvanceStartupProgress();
        // The session ends while a large tree is copied: the start-up stops here.
        if (Form4 != nullptr && Form4->Exiting) {
            *error = QStringLiteral("interrupted");
            return false;
        }
    }
    return true;
}

bool TForm4::MakeTempCopy()
{
    core::debugLine(QStringLiteral("Начало процедуры копирования файлов"));
    showCopyProgress(*this);
    const QString tempDir = QFileInfo(TempCopyDir).path();
    const auto fail = [&](const QString& text) {
        hideCopyProgress(*this);
        core::logLine(text);
        platform::messageBox(platform::MsgType::Error, text, platform::Button::OK, platform::Button::None, AppTitle);
        return false;
    };
    // Where each folder is copied from. A tree may keep one elsewhere behind a link: what the link leads
    // to is copied in its place (links further down stay links).
    static const char* const kFolders[] = {"modules", "userdata", "domains", "progs"};
    const QString tempReal = QFileInfo(tempDir).canonicalFilePath();
    QStringList sources;
    for (const char* name : kFolders) {
        const QString folder = RootDir() + QLatin1Char('/') + QLatin1String(name);
        const QFileInfo top(folder);
        QString source = folder;
        if (top.isSymLink()) {
            source = top.canonicalFilePath();
            const QString why =
                source.isEmpty() || !QFileInfo(source).isDir()
                    ? core::langFormat("sv2460", "a link to {1}, which is no folder", {top.symLinkTarget()})
                    : folderSourceRefusal(source, tempReal, folder);
            if (!why.isEmpty())
                return fail(QStringLiteral("Error copy to ") + tempDir + QStringLiteral("\r\n") + folder +
                            QStringLiteral(": ") + why);
        }
        sources << source;
    }
    int total = 0;
    for (const QString& source : std::as_const(sources))
        total += CountFiles(source);
    (IsVistaOrLater ? Form15->ProgressBar1 : Form1->ProgressBar1)->setMaximum(total);
    if (IsVistaOrLater)
        Form15->Taskbar1.ProgressMaxValue = total;
    QCoreApplication::processEvents();

    if (!QFileInfo(tempDir).isDir())
        return fail(QStringLiteral("Error temp path ") + tempDir);
    // A new folder for this user alone, whose name nobody can take first: the panel's settings, logs and
    // databases go there. As root the web server's workers run as another user (www-data), who must
    // pass through it to the sites: they may enter it, not list it, and every entry keeps its own mode
    // but for others' write rights.
    QByteArray pattern = QFile::encodeName(TempCopyDir + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(QStringLiteral("Error temp path ") + tempDir + QStringLiteral("\r\n") + systemError());
    TempCopyDir = QFile::decodeName(pattern);

    // Links further down are copied as links; those that would lead out of the copy are then replaced.
    QList<CopiedLink> links;
    QString error;
    bool copied = true;
    for (qsizetype i = 0; copied && i < sources.size(); ++i) {
        const QString folder = RootDir() + QLatin1Char('/') + QLatin1String(kFolders[i]);
        copied = sources[i] == folder
                     ? CopyTreeToTemp(folder, RootDir(), TempCopyDir, &error, &links)
                     : CopyTreeToTemp(sources[i], sources[i],
                                      TempCopyDir + QLatin1Char('/') + QLatin1String(kFolders[i]), &error, &links);
    }
    copied = copied && replaceOutwardLinks(links, TempCopyDir, tempReal, &error);
    // Opened to others only once every entry has its final mode: a file copied with the medium's
    // mode for a moment could be opened for writing by another user then, and written later.
    if (copied && IsAdmin && ::chmod(pattern.constData(), 0711) != 0) {
        copied = false;
        error = TempCopyDir + QStringLiteral(": ") + systemError();
    }
    if (!copied) {
        // Half a copy is no use to anyone and could hold copied settings: it goes.
        try {
            core::DelDir(TempCopyDir);
        } catch (const std::exception& e) {
            core::logLine(QString::fromUtf8(e.what()));
        }
        TempCopyDir.clear();
        if (Exiting) {
            hideCopyProgress(*this);
            return false;
        }
        return fail(QStringLiteral("Error copy to ") + tempDir + QStringLiteral("\r\n") + error);
    }
    hideCopyProgress(*this);
    RootDir() = TempCopyDir;
    core::debugLine(QStringLiteral("Конец процедуры копирования файлов"));
    return true;
}
