#include "LinkSections.h"

#include "FaviconFetch.h"
#include "IconFiles.h"
#include "MenuImages.h"
#include "MenuSections.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Helpers.h"
#include "core/ListRows.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"

#include <QAction>
#include <QCollator>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

namespace traymenu
{

namespace
{

const QString kNoCategory = QStringLiteral("-");
const QString kAllCategories = QStringLiteral("linkscats");

QString doubledAmpersands(QString s)
{
    return s.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Only a full path names a folder or file, as when the link is opened.
bool isFolder(const QString& target)
{
    return target.startsWith(QLatin1Char('/')) && QFileInfo(target).isDir();
}

bool isFile(const QString& target)
{
    return target.startsWith(QLatin1Char('/')) && QFileInfo(target).isFile();
}

bool isAddress(const QString& target)
{
    for (const char* scheme : {"http:", "https:", "ftp:", "mailto:"}) {
        if (target.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// "program#arguments": the program whose icon the link shows.
QString programOf(const QString& target)
{
    if (isAddress(target) || !target.contains(QLatin1Char('#')))
        return QString();
    const QStringList parts = core::Split(QStringLiteral("#"), target);
    return parts.size() == 2 && isFile(parts[0]) ? parts[0] : QString();
}

// Where the fetched favicon of a target lies (the cache's own naming).
QString iconCacheFile(const QString& rootDir, const QString& target)
{
    return iconCacheBase(iconCacheDir(rootDir), target) + QStringLiteral(".ico");
}

void appendImage(TForm4& f, QAction* item, const QIcon& icon)
{
    f.ImageList1.append(icon);
    item->setData(static_cast<int>(f.ImageList1.size()) - 1);
    item->setIcon(icon);
}

// The image of a link: the place's default, a folder's, the icon of the file or program it starts, and
// over all of these the site's icon once it has been fetched into the cache; until then its entry
// waits for it.
void setLinkImage(const MenuBuilder& b, TForm4& f, QAction* item, const QString& target, int defaultImage,
                  LinkIconWaits* waits)
{
    if (!b.imagesOn())
        return;
    b.setImage(item, defaultImage);
    if (isFolder(target)) {
        b.setImage(item, imgLinkFolder);
    } else if (isFile(target)) {
        setFileImage(b, f.ImageList1, item, target);
    } else {
        const QString program = programOf(target);
        if (!program.isEmpty())
            setFileImage(b, f.ImageList1, item, program);
    }
    // A fetch that found no icon leaves only a ".txt" marker there, and the image chosen so far stays;
    // so does it for a cached file that does not load.
    const QIcon icon = iconFiles().load(iconCacheFile(f.RootDir(), target));
    if (!icon.isNull())
        appendImage(f, item, icon);
    else if (isWebLink(target) &&
             !QFileInfo::exists(iconCacheBase(iconCacheDir(f.RootDir()), target) + QStringLiteral(".txt")))
        waits->add(target, item);
}

struct PlaceRules {
    int categoryImage;
    int linkImage;
    bool enabled; // of the category submenus and the links outside them
};

PlaceRules rulesOf(LinkPlace place)
{
    if (place == LinkPlace::Favourites)
        return {imgSiteGroup, imgSite, false};
    return {imgLinks, imgLink, true};
}

class Links
{
public:
    Links(MenuBuilder& b, TForm4& f, const LinkOrder& order, PlaceRules rules, LinkIconWaits* waits)
        : b(b), f(f), order(order), rules(rules), waits(waits)
    {
    }

    QAction* link(QMenu* menu, const QString& title)
    {
        // A "-" entry only divides the links: no image, no click.
        if (title == kNoCategory)
            return b.entry(menu, QLatin1Char(' ') + title, -1, nullptr);
        QAction* item = b.entry(menu, QLatin1Char(' ') + title, -1, &TForm4::MLinkOpen);
        setLinkImage(b, f, item, f.LinkTargets.GetVar(title), rules.linkImage, waits);
        return item;
    }

    void categories(QMenu* menu)
    {
        for (const QString& category : order.categories) {
            if (category == kNoCategory)
                continue;
            QMenu* sub = b.submenu(menu, QLatin1Char(' ') + category, rules.categoryImage);
            for (const QString& title : order.titles.value(category))
                link(sub, title);
            b.place(menu, sub, rules.enabled);
        }
    }

    void uncategorised(QMenu* menu)
    {
        for (const QString& title : order.titles.value(kNoCategory))
            link(menu, title)->setEnabled(rules.enabled);
    }

private:
    MenuBuilder& b;
    TForm4& f;
    const LinkOrder& order;
    PlaceRules rules;
    LinkIconWaits* waits;
};

} // namespace

LinkIconWaits::LinkIconWaits(QMenu* menu, TForm4& f) : QObject(menu), f_(f) {}

LinkIconWaits* LinkIconWaits::of(QMenu* menu, TForm4& f)
{
    if (auto* waits = menu->findChild<LinkIconWaits*>(QString(), Qt::FindDirectChildrenOnly))
        return waits;
    return new LinkIconWaits(menu, f);
}

bool LinkIconWaits::startFetch(const QString& target)
{
    if (fetching_.contains(target))
        return false;
    fetching_.insert(target);
    return true;
}

void LinkIconWaits::arrived(const QString& target)
{
    fetching_.remove(target);
    const auto waiting = entries_.find(target);
    if (waiting == entries_.end())
        return;
    const QString base = iconCacheBase(iconCacheDir(f_.RootDir()), target);
    const QIcon icon = iconFiles().load(base + QStringLiteral(".ico"));
    if (icon.isNull()) {
        // Only the marker ends the wait: an empty icon file is the claim of a fetch still running
        // (one the settings window started, say), whose end comes later.
        if (QFileInfo::exists(base + QStringLiteral(".txt")))
            entries_.erase(waiting);
        return;
    }
    const QList<QPointer<QAction>> entries = *waiting;
    entries_.erase(waiting);
    for (const QPointer<QAction>& entry : entries) {
        if (entry)
            appendImage(f_, entry, icon);
    }
}

QStringList LinkOrder::walk() const
{
    QStringList out;
    for (const QString& category : categories)
        out += titles.value(category);
    return out;
}

bool isWebLink(const QString& target)
{
    return target.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

QStringList webLinkTargets(const TForm4& f)
{
    QStringList targets;
    for (const QString& title : f.LinkTitles) {
        const QString target = f.LinkTargets.value(title);
        if (isWebLink(target))
            targets << target;
    }
    return targets;
}

LinkOrder readLinkMaps(const QString& linksFile, core::TAssocArray& targets, core::TAssocArray& categories)
{
    targets.Clear();
    categories.Clear();
    categories.SetVar(kAllCategories, QString());
    LinkOrder order;
    if (!QFileInfo(linksFile).isFile())
        return order;
    // Rows typed by hand may close a field with a stray quote: it is no part of the target.
    const std::optional<core::ListRows> list =
        core::readListFile(linksFile, core::listFileSpec(core::ListFile::Links), nullptr, core::BareQuotes::Unquoted);
    if (!list)
        return order;
    for (const core::ListRow& row : list->rows) {
        if (row.size() != 3 || row[0].isEmpty() || row[1].isEmpty() || row[2].isEmpty())
            continue;
        QString target;
        try {
            target = core::ExpandVars(row[2], QString(), false);
        } catch (const core::EExpandVarsError&) {
            continue; // one broken setting costs this link, not the rest of the menu
        }
        // The click finds its link by the trimmed caption, so blanks around a title would lose it.
        const QString title = doubledAmpersands(core::trimCtl(row[0]));
        const QString category = doubledAmpersands(row[1]);
        if (title.isEmpty() || target.isEmpty())
            continue;
        targets.SetVar(title, target);
        if (order.titles.contains(category)) {
            categories.SetVar(category, categories.GetVar(category) + QLatin1Char(';') + title);
        } else {
            categories.SetVar(category, title);
            order.categories << category;
        }
        order.titles[category] << title;
    }
    QCollator collator(QLocale::system()); // the system's order, whatever the interface language
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(order.categories.begin(), order.categories.end(),
                     [&](const QString& a, const QString& c) { return collator.compare(a, c) < 0; });
    categories.SetVar(kAllCategories, order.categories.join(QLatin1Char(';')));
    return order;
}

void linkSections(MenuBuilder& b, TForm4& f, QMenu* root, const LinkOrder& order, LinkPlace place)
{
    Links links(b, f, order, rulesOf(place), LinkIconWaits::of(root, f));
    if (place != LinkPlace::Submenu) {
        links.categories(root);
        links.uncategorised(root);
        return;
    }
    QMenu* sub = b.submenu(root, core::langText(QStringLiteral("sv116")), imgLinks);
    links.categories(sub);
    b.separator(sub);
    links.uncategorised(sub);
    // The separator alone does not make a submenu worth showing.
    if (sub->actions().size() > 1)
        b.place(root, sub);
    else
        MenuBuilder::release(sub);
}

void takeFetchedIcon(TForm4& f, const QString& target)
{
    if (f.PopupMenu1)
        LinkIconWaits::of(f.PopupMenu1, f)->arrived(target);
}

} // namespace traymenu
