#include "LogPages.h"
#include "servers/FtpConfig.h"

#include "core/Helpers.h"
#include "core/Setting.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logs
{

namespace
{

QString logsDir(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/logs/");
}

bool holds(const core::TAssocArray& s, const char* key, const char* word)
{
    return core::settingText(s, QLatin1String(key)).contains(QLatin1String(word), Qt::CaseInsensitive);
}

bool used(const core::TAssocArray& s, const char* key)
{
    return core::settingText(s, QLatin1String(key)) != QLatin1String("none");
}

QString driverFile(const core::TAssocArray& s, const QString& rootDir, const char* key, const char* suffix)
{
    return logsDir(rootDir) + core::settingText(s, QLatin1String(key)) + QLatin1String(suffix);
}

// Bytes at the start of a cut that continue a character begun before it.
int brokenLead(const QByteArray& b)
{
    int i = 0;
    while (i < 3 && i < b.size() && (static_cast<unsigned char>(b[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

// One very long line costs the memo seconds at every layout: it is shown cut, marked at its end.
QString cutLongLines(const QString& text)
{
    bool cut = false;
    for (qsizetype from = 0; from < text.size() && !cut;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        cut = end - from > kMaxShownLine;
        from = end + 1;
    }
    if (!cut)
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.size() <= kMaxShownLine)
            continue;
        line.truncate(kMaxShownLine);
        if (line.back().isHighSurrogate())
            line.chop(1);
        line += QChar(0x2026);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

std::array<LogPage, kPageCount> logPages(const core::TAssocArray& s, const QString& rootDir, const QString& profileName)
{
    using E = PageEncoding;
    const QString L = logsDir(rootDir);
    auto page = [](QString path, E enc, bool there, bool conditional = true) {
        return LogPage{std::move(path), enc, conditional, there};
    };
    const bool httpLog = core::settingFlag(s, QStringLiteral("http_log"));
    const bool nginx = holds(s, "httpdriver", "Nginx");
    const bool apache = holds(s, "httpdriver", "Apache");
    const QFileInfo cron(rootDir + QStringLiteral("/userdata/profiles/") + profileName + QStringLiteral("_cron.txt"));
    const QFileInfo ftpConfig(ftpTargetPath(rootDir));
    return {
        page(L + QStringLiteral("main.log"), E::Utf8, true, false),
        page(driverFile(s, rootDir, "httpdriver", "_queries.log"), E::Ansi, nginx && httpLog),
        page(driverFile(s, rootDir, "httpdriver", "_error.log"), E::Ansi, nginx),
        page(driverFile(s, rootDir, "httpdriver", "_queriesa.log"), E::Ansi, apache && httpLog),
        page(driverFile(s, rootDir, "httpdriver", "_errora.log"), E::Ansi, apache),
        page(driverFile(s, rootDir, "phpdriver", "_error.log"), E::Ansi, true, false),
        page(driverFile(s, rootDir, "mysql_driver", "_queries.log"), E::ByChoice,
             used(s, "mysql_driver") && core::settingFlag(s, QStringLiteral("mysql_log"))),
        page(driverFile(s, rootDir, "mysql_driver", "_error.log"), E::Ansi, used(s, "mysql_driver")),
        page(driverFile(s, rootDir, "pg_driver", "_error.log"), E::ByChoice, used(s, "pg_driver")),
        page(driverFile(s, rootDir, "mongo_driver", "_error.log"), E::Ansi, used(s, "mongo_driver")),
        page(driverFile(s, rootDir, "memcachedriver", "_error.log"), E::Ansi,
             core::settingFlag(s, QStringLiteral("memcache_log")) && used(s, "memcachedriver")),
        page(ftpLogPath(rootDir), E::Utf8,
             core::settingFlag(s, QStringLiteral("ftp")) && ftpConfig.isFile()),
        page(L + QStringLiteral("cron.log"), E::Ansi, cron.isFile() && cron.size() >= 8),
        page(L + QStringLiteral("mail_debug.log"), E::ByChoice, true, false),
        page(driverFile(s, rootDir, "dnsdriver", ".log"), E::Ansi, used(s, "dnsdriver")),
        page(driverFile(s, rootDir, "redisdriver", ".log"), E::Ansi, used(s, "redisdriver")),
    };
}

std::array<QString, kPageCount> pageCaptions(const core::TAssocArray& s)
{
    auto t = [&s](const char* key) { return s.value(QLatin1String(key)); };
    return {t("sv28"),
            QStringLiteral("Nginx") + t("sv32"),
            QStringLiteral("Nginx") + t("sv33"),
            QStringLiteral("Apache") + t("sv32"),
            QStringLiteral("Apache") + t("sv33"),
            t("sv31"),
            QStringLiteral("MySQL") + t("sv32"),
            QStringLiteral("MySQL") + t("sv33"),
            QStringLiteral("PostgreSQL"),
            QStringLiteral("MongoDB"),
            QStringLiteral("Memcached"),
            t("sv35"),
            t("sv215"),
            t("sv34"),
            t("sv267"),
            QStringLiteral("Redis")};
}

qint64 byteLimit(const core::TAssocArray& s)
{
    const qint64 kb = core::settingNumber(s, QStringLiteral("logreadsize"));
    return std::clamp<qint64>(kb, 0, kMaxReadKb) * 1024;
}

QByteArray readTail(const QString& path, qint64 limit)
{
    if (limit <= 0)
        return {};
    // Never waits: a FIFO or a device given as a log would hold the panel until a writer came.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray tail;
    struct stat st {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const qint64 n = std::min<qint64>(st.st_size, limit);
        tail.resize(n);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, tail.data() + got, static_cast<size_t>(n - got), st.st_size - n + got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break; // cut shorter meanwhile, or unreadable: what was read stands
            got += r;
        }
        tail.truncate(got);
    }
    ::close(fd);
    return tail;
}

QString decodeTail(const QByteArray& bytes, PageEncoding encoding, bool utf8Choice)
{
    const bool markAware = encoding == PageEncoding::Utf8 || encoding == PageEncoding::Ansi ||
                           (encoding == PageEncoding::ByChoice && !utf8Choice);
    if (markAware) {
        const core::TextEncoding enc = core::detectEncoding(bytes);
        if (enc != core::TextEncoding::Utf8 && !(encoding == PageEncoding::Utf8 && enc != core::TextEncoding::Utf8Bom))
            return core::decodeText(bytes);
    }
    return QString::fromUtf8(bytes.mid(brokenLead(bytes)));
}

QString pageText(const QByteArray& tail, PageEncoding encoding, bool utf8Choice, bool mergeBreakPairs)
{
    QString text = core::splitLines(decodeTail(tail, encoding, utf8Choice)).join(QLatin1Char('\n'));
    if (mergeBreakPairs)
        text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    return cutLongLines(core::trimCtl(text));
}

QStringList pageFiles(int page, const core::TAssocArray& s, const QString& rootDir)
{
    const QString L = logsDir(rootDir);
    auto d = [&](const char* key, const char* suffix) { return driverFile(s, rootDir, key, suffix); };
    switch (page) {
    case 0:
        return {L + QStringLiteral("main.log")};
    case 1:
        return {d("httpdriver", "_queries.log"), d("httpdriver", "_http_access.log")};
    case 2:
        return {d("httpdriver", "_error.log")};
    case 3:
        return {d("httpdriver", "_queriesa.log"), d("httpdriver", "_http_accessa.log")};
    case 4:
        return {d("httpdriver", "_errora.log")};
    case 5:
        return {d("phpdriver", "_error.log")};
    case 6:
        return {d("mysql_driver", "_queries.log")};
    case 7:
        return {d("mysql_driver", "_error.log")};
    case 8:
        return {d("pg_driver", "_error.log")};
    case 9:
        return {d("mongo_driver", "_error.log")};
    case 10:
        return {d("memcachedriver", "_error.log")};
    case 11:
        return {ftpLogPath(rootDir)};
    case 12:
        return {L + QStringLiteral("cron.log")};
    case 13:
        return {L + QStringLiteral("mail_debug.log")};
    case 14:
        return {d("dnsdriver", ".log")};
    case 15:
        return {d("redisdriver", ".log")};
    default:
        return {};
    }
}

QStringList allLogFiles(const core::TAssocArray& s, const QString& rootDir)
{
    QStringList files;
    for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 13, 11, 12})
        files << pageFiles(page, s, rootDir);
    return files;
}

bool ScrollMemoToEnd(QPlainTextEdit* memo)
{
    QTextCursor c = memo->textCursor();
    c.movePosition(QTextCursor::End);
    c.movePosition(QTextCursor::StartOfBlock);
    memo->setTextCursor(c);
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
    memo->horizontalScrollBar()->setValue(memo->horizontalScrollBar()->minimum());
    return true;
}

} // namespace logs

namespace logs
{

qsizetype findStep(const QString& text, qsizetype selStart, qsizetype selLength, const QString& needle, bool down,
                   bool matchCase)
{
    if (needle.isEmpty())
        return -1;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (down) {
        const qsizetype from = selStart + selLength;
        return from > text.size() ? -1 : text.indexOf(needle, from, cs);
    }
    const qsizetype last = selStart - needle.size();
    if (last < 0)
        return -1;
    return text.left(selStart).lastIndexOf(needle, last, cs);
}

QString mailOfLine(const QString& line)
{
    if (line.size() < 8)
        return {};
    const QStringList fields = core::Split(QStringLiteral(" "), line);
    return fields.size() >= 7 ? fields[6] : QString();
}

} // namespace logs
