// Runs one of the panel's file writers when the room has run out, and reports what it did. The old
// file (and any input the writer reads) is made first, then the room runs out, then the writer runs:
//
//   file_writer list                 the writers' names, one a line
//   file_writer fsize WRITER DIR     the file-size limit at 4096 bytes (RLIMIT_FSIZE, SIGXFSZ ignored)
//   file_writer tmpfs WRITER DIR     a small tmpfs mounted on DIR in a private mount namespace, filled up
//
// Every writer writes about 8 KiB: more than the room, less than Qt's write buffer, so a writer that
// trusts buffered writes only meets the failure when the buffer is flushed.
// Prints "ok <0|1>", "error <text>", "kept <0|1>" (the old file is whole) and "left <names>" (any other
// file in the target's folder). Exit code 77: mounts are not allowed here; 2: bad arguments or setup.

#include "core/Globals.h"
#include "core/IniFile.h"
#include "core/ListRows.h"
#include "core/SettingsSchema.h"
#include "core/TemplateEngine.h"
#include "core/TextFile.h"
#include "servers/GeneratedFiles.h"
#include "servers/HostsBlock.h"
#include "servers/HostsFile.h"
#include "servers/Launch.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

const QString kCaption = QStringLiteral("0123456789abcdef0123456789abcdef_");

QStringList newLines()
{
    QStringList out;
    for (int i = 0; i < 120; ++i)
        out << QStringLiteral("new line %1 of the file the writer wants to put in place")
                   .arg(i, 3, 10, QLatin1Char('0'));
    return out;
}

QByteArray oldBytes()
{
    QByteArray out = "[main]\nkey=old\n";
    for (int i = 0; i < 80; ++i)
        out += QStringLiteral("127.0.0.%1 old-host-%1.lan\n").arg(i).toUtf8();
    return out;
}

using Writer = std::function<bool(const QString& target, const QString& dir, QString* error)>;

bool configLines(const QString& target, bool ownerOnly, QString* error)
{
    try {
        writeConfigLines(target, newLines(), ownerOnly);
        return true;
    } catch (const EConfigWriteError& e) {
        *error = e.cause();
        return false;
    }
}

// Every writer of whole files, by name. Inputs other than the old file are made by prepare().
const std::vector<std::pair<const char*, Writer>>& writers()
{
    static const std::vector<std::pair<const char*, Writer>> table = {
        {"writeFileWhole",
         [](const QString& t, const QString&, QString* e) {
             return core::writeFileWhole(t, (newLines().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), e);
         }},
        {"writeTextLines",
         [](const QString& t, const QString&, QString* e) {
             return core::writeTextLines(t, newLines(), core::TextEncoding::Utf8Bom, e);
         }},
        {"writeListFile",
         [](const QString& t, const QString&, QString* e) {
             QList<core::ListRow> rows;
             for (const QString& line : newLines())
                 rows << core::ListRow{line, QStringLiteral("site.test")};
             return core::writeListFile(t, core::listFileSpec(core::ListFile::Aliases), rows, core::TextEncoding::Utf8,
                                        e);
         }},
        {"IniFile::save",
         [](const QString& t, const QString&, QString* e) {
             core::IniFile ini(t);
             const bool ok =
                 ini.writeString(QStringLiteral("main"), QStringLiteral("key"), newLines().join(QLatin1Char(' '))) &&
                 ini.save();
             *e = ini.errorString();
             return ok;
         }},
        {"IniFile::writeValue",
         [](const QString& t, const QString&, QString* e) {
             return core::IniFile::writeValue(t, QStringLiteral("ports"), QStringLiteral("long"),
                                              newLines().join(QLatin1Char(' ')), e);
         }},
        {"writeConfigLines", [](const QString& t, const QString&, QString* e) { return configLines(t, false, e); }},
        {"writeConfigLines owner-only",
         [](const QString& t, const QString&, QString* e) { return configLines(t, true, e); }},
        {"ApplyTemplate",
         [](const QString& t, const QString& dir, QString* e) {
             const bool ok =
                 core::ApplyTemplate(dir + QStringLiteral("/template.conf"), t, QStringLiteral("127.0.0.1"), false);
             if (!ok)
                 *e = QStringLiteral("ApplyTemplate failed (the cause is in the log)");
             return ok;
         }},
        {"writeDebugScript",
         [](const QString& t, const QString&, QString* e) {
             const bool ok = writeDebugScript(t, newLines());
             if (!ok)
                 *e = QStringLiteral("writeDebugScript failed (the cause is in the log)");
             return ok;
         }},
        {"rewriteHostsFile", [](const QString& t, const QString&,
                                QString* e) { return servers::rewriteHostsFile(t, newLines(), false, e); }},
        {"rewriteHostsFileInPlace",
         [](const QString& t, const QString&, QString* e) {
             return servers::rewriteHostsFileInPlace(
                 t, (newLines().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), e);
         }},
        {"WriteHostsBlock",
         [](const QString& t, const QString&, QString* e) {
             QStringList sites;
             for (int i = 0; i < 300; ++i)
                 sites << QStringLiteral("site%1.test").arg(i);
             return servers::WriteHostsBlock(t, servers::HostsBlock(kCaption, QStringLiteral("*"), sites, {}, {}),
                                             kCaption, e);
         }},
    };
    return table;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// The old file, the template, and the folder for the panel's log and temporary files.
bool prepare(const QString& dir, const QString& target)
{
    QStringList tpl;
    for (const QString& line : newLines())
        tpl << line + QStringLiteral(" %ip%");
    return QDir().mkpath(dir + QStringLiteral("/out")) && QDir().mkpath(dir + QStringLiteral("/userdata/temp")) &&
           writeFile(target, oldBytes()) &&
           writeFile(dir + QStringLiteral("/template.conf"),
                     (tpl.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

bool mountSmallTmpfs(const QString& dir)
{
    const QByteArray d = QFile::encodeName(dir);
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tavrix-full", d.constData(), "tmpfs", 0, "size=256k") == 0;
}

// Takes every free block of the file system DIR is on.
void fillUp(const QString& dir)
{
    QFile f(dir + QStringLiteral("/filler"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {
    }
    // The last partial block too.
    while (f.write(block.left(1)) == 1) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "list") {
        for (const auto& w : writers())
            std::printf("%s\n", w.first);
        return 0;
    }
    if (argc != 4)
        return 2;
    const QByteArray mode = argv[1];
    const QString name = QString::fromUtf8(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const Writer* writer = nullptr;
    for (const auto& w : writers())
        if (name == QLatin1String(w.first))
            writer = &w.second;
    if (!writer || (mode != "fsize" && mode != "tmpfs"))
        return 2;
    if (mode == "tmpfs" && !mountSmallTmpfs(dir))
        return 77;

    core::globals().RootDir = dir;
    const QString target = dir + QStringLiteral("/out/target");
    if (!prepare(dir, target))
        return 2;
    if (mode == "fsize") {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
    } else {
        fillUp(dir);
    }

    QString error;
    const bool ok = (*writer)(target, dir, &error);
    QFile f(target);
    const bool kept = f.open(QIODevice::ReadOnly) && f.readAll() == oldBytes();
    QStringList left = QDir(dir + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.removeAll(QStringLiteral("target"));
    std::printf("ok %d\nerror %s\nkept %d\nleft %s\n", ok ? 1 : 0, qPrintable(error), kept ? 1 : 0,
                qPrintable(left.join(QLatin1Char(' '))));
    return 0;
}
