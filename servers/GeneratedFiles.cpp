#include "GeneratedFiles.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EConfigWriteError::EConfigWriteError(const QString& cause) : std::runtime_error(cause.toStdString()) {}

QString EConfigWriteError::cause() const
{
    return QString::fromStdString(what());
}

QString replacePlaceholdersOnce(const QString& text, const PlaceholderTable& table)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('%')) {
            out += text.at(i++);
            continue;
        }
        bool matched = false;
        for (const auto& [name, value] : table) {
            if (view.mid(i).startsWith(name, Qt::CaseInsensitive)) {
                out += value;
                i += name.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text.at(i++);
    }
    return out;
}

QString escapeXml(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void deleteStaleFile(const QString& path)
{
    QFile f(path);
    // A dangling link is still an entry to remove; exists() follows links.
    if (!f.exists() && !QFileInfo(path).isSymLink())
        return;
    if (!f.remove())
        throw EConfigWriteError(QStringLiteral("cannot delete %1: %2").arg(path, f.errorString()));
}

namespace
{

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The file is born 0600 (mkstemp), filled and renamed over path, so there is never a moment when the
// secret lies in a file others may read, nor a half-written target. Like every generated file it is not
// flushed on its own: the next start writes it again.
void writeOwnerOnly(const QString& path, const QByteArray& bytes)
{
    if (core::fileHolds(path, bytes, S_IRUSR | S_IWUSR))
        return;
    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        throw EConfigWriteError(QStringLiteral("cannot create %1: %2").arg(path, errnoText()));
    const auto fail = [&](const QString& what) {
        const QString cause = QStringLiteral("%1 %2: %3").arg(what, path, errnoText());
        ::close(fd);
        ::unlink(tmpl.constData());
        throw EConfigWriteError(cause);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        fail(QStringLiteral("cannot restrict"));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot write"));
        }
        done += n;
    }
    if (::close(fd) != 0) {
        const QString cause = QStringLiteral("cannot write %1: %2").arg(path, errnoText());
        ::unlink(tmpl.constData());
        throw EConfigWriteError(cause);
    }
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString cause = QStringLiteral("cannot replace %1: %2").arg(path, errnoText());
        ::unlink(tmpl.constData());
        throw EConfigWriteError(cause);
    }
}

} // namespace

void writeConfigLines(const QString& path, const QStringList& lines, bool ownerOnly)
{
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 1;
    QString text;
    text.reserve(size);
    for (const QString& line : lines) {
        // A value with a line break would smuggle a line of its own into the file.
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            throw EConfigWriteError(QStringLiteral("a line for %1 holds a line break").arg(path));
        text += line;
        text += QLatin1String(core::kLineEnd);
    }
    writeConfigText(path, text, ownerOnly);
}

void writeConfigText(const QString& path, const QString& text, bool ownerOnly)
{
    writeConfigBytes(path, core::encodeText(text, core::TextEncoding::Utf8), ownerOnly);
}

void writeConfigBytes(const QString& path, const QByteArray& bytes, bool ownerOnly)
{
    if (ownerOnly) {
        writeOwnerOnly(path, bytes);
        return;
    }
    QString error;
    if (!core::writeFileWhole(path, bytes, &error, core::Flush::None))
        throw EConfigWriteError(QStringLiteral("cannot write %1: %2").arg(path, error));
}

void logStageFailure(const char* stage, const QString& cause)
{
    core::logLine(core::langFormat("sv2001", "Error in step {1}: {2}", {QLatin1String(stage), cause}));
}
