#include "SiteLists.h"

#include "FolderProbe.h"
#include "Globals.h"
#include "Helpers.h"
#include "HostNames.h"
#include "ListRows.h"
#include "Log.h"
#include "Profiles.h"
#include "SettingsLoader.h"
#include "Text.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

#include <dirent.h>

namespace core
{

namespace
{

const QChar kSep = QLatin1Char('/');

// The rows of a list that is not blank, cut by the general splitter's rules (a field the settings
// window had to quote comes back whole). A list that exists but cannot be read fails the whole build:
// an unreadable list must not look empty.
QList<ListRow> readList(const QString& path, ListFile kind)
{
    QString error;
    auto rows = readListFile(path, listFileSpec(kind), &error);
    if (!rows)
        throw ESettingsError(error.isEmpty() ? QStringLiteral("Cannot read %1").arg(path) : error);
    return rows->rows;
}

// What one build read, for the memo: the stamps of the files and folders whose contents decided the
// tables, each taken before it was read, and whether the stamps can vouch for all of it.
struct SiteWatch {
    qint64 startNs = fileClockNs();
    bool keep = true;
    QList<SiteTablesMemo::Watched> paths;
    QSet<QByteArray> seen;

    void add(const QString& path)
    {
        QByteArray name = QFile::encodeName(path);
        if (seen.contains(name))
            return;
        std::optional<FileStamp> stamp = FileStamp::of(name);
        if (stamp && !stamp->settledAt(startNs))
            keep = false;
        seen.insert(name);
        paths.append({std::move(name), stamp});
    }
};

// Whether every entry of the folder says what it is by itself: a symbolic link's answer depends on
// where it leads, which no stamp of this folder tells about.
bool entriesArePlain(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    bool plain = true;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            plain = false;
            break;
        }
    }
    ::closedir(dir);
    return plain;
}

void appendAlias(TAssocArray& alias2, const QString& host, const QString& alias)
{
    alias2.SetVar(host, alias2.value(host) + alias + QLatin1Char(' '));
}

class SiteBuilder
{
public:
    SiteBuilder(const SiteListInput& in, SiteWatch* watch) : in_(in), watch_(watch)
    {
        aliasesFile_ = listFilePath(in.RootDir, in.ProfileName, ListFile::Aliases);
        domainsFile_ = listFilePath(in.RootDir, in.ProfileName, ListFile::Domains);
    }

    SiteTables run();

private:
    void debug(const QString& text) const
    {
        if (in_.DebugMode)
            logLine(text);
    }
    void dump(std::initializer_list<std::pair<const TAssocArray*, const char*>> maps) const
    {
        if (!in_.DebugMode)
            return;
        for (const auto& [map, name] : maps)
            DumpMap(*map, QString::fromLatin1(name));
    }
    void rejected(const QString& name, const QString& file) const
    {
        logLine(langFormat("sv2023", "Skipped the invalid host name \"{1}\" in the file {2}", {name, file}));
    }

    void readAliases();
    void ensureSitesFolder() const;
    void readDomains();
    void listEntry(const ListRow& fields);
    void scanFolders(bool extended);
    void sharedFolder(const QString& host, const QString& folder);
    void record(const QString& host, const QString& folder);
    void watch(const QString& path) const
    {
        if (watch_)
            watch_->add(path);
    }
    void watchFoldersAbove(const QString& path) const;

    const SiteListInput& in_;
    SiteWatch* watch_; // none when nobody keeps the tables
    QString aliasesFile_;
    QString domainsFile_;
    SiteTables t_;
    TAssocArray puti_;                   // folder as written -> first host that uses it
    std::unique_ptr<FolderProbe> sites_; // the sites folder, once it exists
};

SiteTables SiteBuilder::run()
{
    watch(aliasesFile_);
    readAliases();
    ensureSitesFolder();
    if (watch_) {
        if (!in_.RealSiteDir.startsWith(kSep))
            watch_->keep = false; // it would depend on the working folder
        watch(in_.webdir.startsWith(kSep) ? in_.webdir : in_.RootDir + kSep + in_.webdir);
        watch(in_.RealSiteDir);
    }
    if (QFileInfo(in_.RealSiteDir).isDir()) {
        sites_ = std::make_unique<FolderProbe>(in_.RealSiteDir);
        const QString key = QStringLiteral("crdomain");
        switch (settingInt(in_.crdomain, key, domainsFile_)) {
        case 1:
            watch(domainsFile_);
            if (QFileInfo::exists(domainsFile_)) {
                debug(QStringLiteral("Формирование списка доменов (ручное управление)"));
                readDomains();
                dump({{&t_.dm1, "dm1"}, {&t_.dm2, "dm2"}, {&t_.dm3, "dm3"}, {&puti_, "puti"}});
            }
            break;
        case 0:
            debug(QStringLiteral("Формирование списка доменов (авто)"));
            scanFolders(false);
            dump({{&t_.dm1, "dm1"}, {&t_.dm2, "dm2"}, {&t_.dm3, "dm3"}});
            break;
        case 2:
            debug(QStringLiteral("Формирование списка доменов (ручное управление + авто)"));
            watch(domainsFile_);
            if (QFileInfo::exists(domainsFile_))
                readDomains();
            scanFolders(true);
            dump({{&t_.dm1, "dm1"}, {&t_.dm2, "dm2"}, {&t_.dm3, "dm3"}, {&puti_, "puti"}});
            break;
        default:
            break;
        }
    }
    debug(QStringLiteral("Конец формирования списка доменов и алиасов"));
    if (watch_ && sites_ && (sites_->linkFollowed() || sites_->askedPlainly()))
        watch_->keep = false;
    return std::move(t_);
}

void SiteBuilder::readAliases()
{
    if (!QFileInfo::exists(aliasesFile_))
        return;
    debug(QStringLiteral("Формирование списка алиасов"));
    for (const ListRow& f : readList(aliasesFile_, ListFile::Aliases)) {
        if (f.size() < 2)
            continue;
        // The fields go into the hosts file and server configurations as they stand: check them whole.
        if (!IsValidAliasName(f[0])) {
            rejected(f[0], aliasesFile_);
            continue;
        }
        if (!IsValidHostName(f[1])) {
            rejected(f[1], aliasesFile_);
            continue;
        }
        t_.alias1.SetVar(f[0], f[1]);
        appendAlias(t_.alias2, f[1], f[0]);
    }
    dump({{&t_.alias1, "alias1"}, {&t_.alias2, "alias2"}});
}

void SiteBuilder::ensureSitesFolder() const
{
    const QString& webdir = in_.webdir;
    if (webdir.startsWith(kSep)) {
        if (!QFileInfo::exists(webdir))
            QDir().mkpath(webdir);
    } else {
        const QString dir = in_.RootDir + kSep + webdir;
        if (!QFileInfo::exists(dir))
            QDir().mkdir(dir);
    }
}

void SiteBuilder::readDomains()
{
    const QList<ListRow> rows = readList(domainsFile_, ListFile::Domains);
    for (TAssocArray* table : {&t_.dm1, &t_.dm2, &t_.dm3, &puti_})
        table->reserve(table->Length() + rows.size());
    for (const ListRow& row : rows)
        listEntry(row);
}

void SiteBuilder::listEntry(const ListRow& f)
{
    if (f.size() != 2)
        return;
    const QString host = trimCtl(f[0]);
    // Older lists were written with "\" between the folder names.
    const QString folder = trimCtl(f[1]).replace(QLatin1Char('\\'), kSep);
    if (host.isEmpty() || folder.isEmpty())
        return;
    if (!IsValidHostName(host)) {
        rejected(host, domainsFile_);
        return;
    }
    const QString path = in_.RealSiteDir + folder;
    watchFoldersAbove(path);
    if (!sites_->isDir(path))
        return;
    sharedFolder(host, folder);
    record(host, folder);
}

// The folders between the sites folder and the path's last name: their entries decide whether the
// path leads to a folder (the sites folder itself is watched once for all).
void SiteBuilder::watchFoldersAbove(const QString& path) const
{
    if (!watch_)
        return;
    for (qsizetype at = path.indexOf(kSep, in_.RealSiteDir.size() + 1); at > 0; at = path.indexOf(kSep, at + 1)) {
        if (path.at(at - 1) != kSep)
            watch_->add(path.left(at));
    }
}

// Sites that share one folder are one site: the later names answer as aliases of the first.
void SiteBuilder::sharedFolder(const QString& host, const QString& folder)
{
    if (puti_.IsSet(folder)) {
        if (!t_.alias1.IsSet(host)) {
            const QString first = puti_.GetVar(folder);
            t_.alias1.SetVar(host, first);
            appendAlias(t_.alias2, first, host);
        }
    } else {
        puti_.SetVar(folder, host);
    }
}

void SiteBuilder::scanFolders(bool extended)
{
    const QStringList items = preferredSiteFolders(in_.folders);

    if (watch_ && !entriesArePlain(in_.RealSiteDir))
        watch_->keep = false;
    QStringList names = QDir(in_.RealSiteDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QCollator collator(QLocale::system()); // the system's order, whatever the interface language
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    for (const QString& name : names) {
        if (!IsValidHostName(name)) {
            // Folders such as ".git" or "_private" are no sites; one that only breaks the label or length
            // limits was meant as one, so its absence is explained.
            if (LooksLikeHostName(name))
                logLine(langFormat("sv2024",
                                   "Skipped the folder \"{1}\" of the sites folder: not a host name the servers take "
                                   "(labels of 1 to 63 letters, digits and inner hyphens, 253 characters at most)",
                                   {name}));
            continue;
        }
        if (extended && t_.dm2.IsSet(name))
            continue;
        QString folder = kSep + name;
        for (const QString& item : items) {
            // A preference of several names ("pub/www") is decided by every folder on its way.
            const QString path = in_.RealSiteDir + kSep + name + kSep + item;
            watchFoldersAbove(path);
            if (sites_->isDir(path)) {
                folder = kSep + name + kSep + item;
                break;
            }
        }
        if (extended)
            sharedFolder(name, folder);
        record(name, folder);
    }
}

void SiteBuilder::record(const QString& host, const QString& folder)
{
    QString served = QString(in_.ssitedir + folder).replace(QLatin1Char('\\'), kSep);
    served.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (served.endsWith(kSep))
        served.chop(1);
    t_.dm2.SetVar(host, served);

    QString real = in_.RealSiteDir + folder;
    real.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (real.endsWith(kSep))
        real.chop(1);
    t_.dm3.SetVar(host, real);

    const QString key = SiteGroupKey(host);
    t_.dm1.SetVar(key, t_.dm1.IsSet(key) ? t_.dm1.GetVar(key) + QLatin1Char(';') + host : host);
}

} // namespace

QStringList preferredSiteFolders(const QString& folders)
{
    QString prefs = trimCtl(folders).replace(QLatin1Char('\\'), kSep);
    prefs.replace(QStringLiteral("  "), QStringLiteral(" "));
    QStringList items;
    for (QString item : Split(QStringLiteral(" "), prefs)) {
        if (item.endsWith(kSep))
            item.chop(1);
        if (item.startsWith(kSep))
            item.remove(0, 1);
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

QString SiteGroupKey(const QString& host)
{
    // A plain name (no blank or control character at either end, no empty label, no dot at the end or
    // the start) is cut where it stands; anything else the general splitter's way.
    const qsizetype last = host.lastIndexOf(QLatin1Char('.'));
    if (last > 0 && last + 1 < host.size() && host.front().unicode() > 0x20 && host.front() != QLatin1Char('.') &&
        host.back().unicode() > 0x20 && !host.contains(QLatin1String(".."))) {
        const qsizetype prev = host.lastIndexOf(QLatin1Char('.'), last - 1);
        return prev < 0 ? host : host.mid(prev + 1);
    }
    const QStringList labels = Split(QStringLiteral("."), host);
    if (labels.size() < 3)
        return host;
    return labels[labels.size() - 2] + QLatin1Char('.') + labels.last();
}

SiteTables BuildSiteTables(const SiteListInput& in)
{
    return SiteBuilder(in, nullptr).run();
}

SiteTables SiteTablesMemo::build(const SiteListInput& in)
{
    reused_ = false;
    if (tables_ && in == in_) {
        reused_ = std::all_of(watched_.cbegin(), watched_.cend(),
                              [](const Watched& w) { return FileStamp::of(w.path) == w.stamp; });
        if (reused_)
            return *tables_;
    }
    tables_.reset();
    watched_.clear();
    if (in.DebugMode)
        return BuildSiteTables(in);
    SiteWatch watch;
    SiteTables tables = SiteBuilder(in, &watch).run();
    if (watch.keep) {
        in_ = in;
        watched_ = std::move(watch.paths);
        tables_ = tables;
    }
    return tables;
}

} // namespace core
