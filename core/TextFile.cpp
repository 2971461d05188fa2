#include "TextFile.h"

#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core
{

namespace
{

QStringConverter::Encoding converterOf(TextEncoding enc)
{
    switch (enc) {
    case TextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

// Whether a link was made by this process's user or root, and not by a user who may write its folder
// (a server's user in its data folder, or in the shared temporary folder).
bool trustedLink(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// The file a write replaces: a link's final target, so that the link stays a link. A link another user
// made is replaced instead, never followed: it could point the write at a file of this user.
QString finalTarget(const QString& path)
{
    QFileInfo fi(path);
    for (int depth = 0; depth < 40 && fi.isSymLink(); ++depth) {
        if (!trustedLink(fi.filePath()))
            return fi.filePath();
        fi.setFile(fi.symLinkTarget());
    }
    return fi.isSymLink() ? path : fi.filePath();
}

const QString kTemporaryMark = QStringLiteral(".tavrix-");

// Six letters or digits, as mkstemp would choose them.
QString uniquePart()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out;
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))]);
    return out;
}

bool writerGone(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString temporaryPath(const QString& path, const QString& unique)
{
    const QFileInfo fi(path);
    return fi.path() + QStringLiteral("/.") + fi.fileName() + kTemporaryMark + QString::number(::getpid()) +
           QLatin1Char('-') + unique;
}

void removeStaleTemporaries(const QString& folder, const QString& fileName, bool withOwn)
{
    const QString name = fileName.isEmpty() ? QStringLiteral(".+") : QRegularExpression::escape(fileName);
    const QRegularExpression ours(QStringLiteral("^\\.") + name + QRegularExpression::escape(kTemporaryMark) +
                                  QStringLiteral("([0-9]+)-[^/]{6}$"));
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names) {
        const QRegularExpressionMatch m = ours.match(n);
        if (!m.hasMatch())
            continue;
        bool isNumber = false;
        const qint64 pid = m.captured(1).toLongLong(&isNumber);
        if (isNumber && ((withOwn && pid == ::getpid()) || writerGone(pid)))
            dir.remove(n);
    }
}

TextEncoding detectEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8Bom;
    if (bytes.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    return TextEncoding::Utf8;
}

QByteArray byteOrderMark(TextEncoding enc)
{
    switch (enc) {
    case TextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF");
    case TextEncoding::Utf16LE:
        return QByteArray("\xFF\xFE");
    case TextEncoding::Utf16BE:
        return QByteArray("\xFE\xFF");
    case TextEncoding::Utf8:
        break;
    }
    return {};
}

QString decodeText(const QByteArray& bytes, TextEncoding* enc)
{
    const TextEncoding found = detectEncoding(bytes);
    if (enc)
        *enc = found;
    return decodeAs(bytes.mid(byteOrderMark(found).size()), found);
}

QString decodeAs(const QByteArray& bytes, TextEncoding enc)
{
    // The mark is already cut off: a further U+FEFF is text and must not be dropped.
    QStringDecoder decoder(converterOf(enc),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QByteArray encodeText(const QString& text, TextEncoding enc, bool withMark)
{
    QStringEncoder encoder(converterOf(enc), QStringConverter::Flag::Stateless);
    QByteArray out = withMark ? byteOrderMark(enc) : QByteArray();
    out += encoder.encode(text);
    return out;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

std::optional<TextContent> readTextFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    TextContent out;
    out.text = decodeText(bytes, &out.encoding);
    return out;
}

std::optional<TextLines> readTextLines(const QString& path, QString* error)
{
    const std::optional<TextContent> content = readTextFile(path, error);
    if (!content)
        return std::nullopt;
    return TextLines{splitLines(content->text), content->encoding};
}

bool fileHolds(const QString& path, const QByteArray& bytes, int mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == bytes.size() &&
                (mode < 0 || ((st.st_mode & 07777) == static_cast<mode_t>(mode) && st.st_uid == ::geteuid()));
    QByteArray old(same ? bytes.size() : 0, Qt::Uninitialized);
    for (qsizetype done = 0; same && done < old.size();) {
        const ssize_t n = ::read(fd, old.data() + done, static_cast<size_t>(old.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            same = false;
        else
            done += n;
    }
    ::close(fd);
    return same && old == bytes;
}

bool writeFileWhole(const QString& path, const QByteArray& bytes, QString* error, Flush flush, Access access)
{
    const auto fail = [error](const QString& what, int err) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };
    const QByteArray target = QFile::encodeName(finalTarget(path));
    struct stat old {
    };
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return fail(QStringLiteral("cannot replace a folder"), EISDIR);
    // A file the user may not write is not replaced, even where its folder would allow the rename.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(QStringLiteral("cannot write"), errno);
    const bool ownerOnly = access == Access::OwnerOnly;
    if (flush == Flush::None && exists && S_ISREG(old.st_mode) && old.st_size == bytes.size() &&
        (!ownerOnly || (old.st_mode & 077) == 0) && fileHolds(path, bytes))
        return true;

    // A private file stays private while it is written; a new file gets the usual mode (umask applied),
    // or its owner's rights alone.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = QFile::encodeName(temporaryPath(QFile::decodeName(target), uniquePart()));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    exists || ownerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create a temporary file"), errno);
    }
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file"), EEXIST);
    const auto discard = [&](const QString& what, int err) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return fail(what, err);
    };
    const mode_t mode = exists ? (ownerOnly ? old.st_mode & 0700 : old.st_mode & 0777) : 0600;
    if ((exists || ownerOnly) && ::fchmod(fd, mode) != 0)
        return discard(QStringLiteral("cannot set the mode"), errno);
    // Every write, the flush to disk and the close are checked: a full disk or the file-size limit may
    // show at any of them, and the old file must then stay as it is.
    if (!writeAll(fd, bytes))
        return discard(QStringLiteral("cannot write"), errno);
    if (flush == Flush::ToDisk && ::fsync(fd) != 0)
        return discard(QStringLiteral("cannot flush"), errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return discard(QStringLiteral("cannot write"), errno);
    if (::rename(temp.constData(), target.constData()) != 0)
        return discard(QStringLiteral("cannot replace the file"), errno);
    return true;
}

bool writeTextLines(const QString& path, const QStringList& lines, TextEncoding enc, QString* error, Flush flush,
                    Access access)
{
    QString text;
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
            if (error)
                *error = QStringLiteral("a line holds a line break");
            return false;
        }
        text += line;
        text += QLatin1String(kLineEnd);
    }
    return writeFileWhole(path, encodeText(text, enc), error, flush, access);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace core
