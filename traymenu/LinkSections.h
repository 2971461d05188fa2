#pragma once

// The profile's links in the tray menu: the links file read into LinkTargets and LinkCategories, and
// the link entries with their images, placed as favourites, at the root or in the links submenu.

#include "MenuBuilder.h"
#include "core/AssocArray.h"

#include <QAction>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QMenu;
class TForm4;

namespace traymenu
{

// The order of the link entries: the categories sorted ignoring case ("-", the links without one,
// among them) and each category's titles in file order. Kept beside LinkCategories so that a title or
// category holding ";" (the settings window quotes it) is not cut apart again.
struct LinkOrder {
    QStringList categories;
    QHash<QString, QStringList> titles;
    // Every title category by category, a repeated title again: the order the favicon fetches walk.
    QStringList walk() const;
};

// Reads the links file (a missing one gives no link) into targets (title -> target, placeholders
// replaced) and categories (category -> titles joined by ";", and "linkscats" -> every category once,
// sorted, joined by ";"; always present). Titles and categories show "&" doubled so that the menu
// prints one. A row that does not give three non-empty fields, or whose target cannot be expanded, is
// left out.
LinkOrder readLinkMaps(const QString& linksFile, core::TAssocArray& targets, core::TAssocArray& categories);

enum class LinkPlace {
    Favourites, // at the root between the first two separators, off until the servers run
    Root,       // at the root after the programs
    Submenu,    // in the links submenu after the programs
};

// Whether a link target is fetched for its favicon: an http or https address.
bool isWebLink(const QString& target);
// The web links' targets in the order of TForm4::LinkTitles, a target listed under two titles twice.
QStringList webLinkTargets(const TForm4& f);

// The link entries of one menu that show no favicon yet because the fetch of their link has not ended,
// and the fetches the menu's rebuilds have started that have not ended. When a fetch ends the entries
// take the icon the cache then holds, in the menu as it stands: the menu is not rebuilt for an icon, so
// entries the start has switched stay as they are. Each rebuild lists its entries afresh; the list lives
// as long as its menu.
class LinkIconWaits : public QObject
{
    Q_OBJECT
public:
    // The list of menu, made on first use.
    static LinkIconWaits* of(QMenu* menu, TForm4& f);
    void clear() { entries_.clear(); }
    void add(const QString& target, QAction* entry) { entries_[target] << entry; }
    // Notes a fetch of target as started; false when one runs already.
    bool startFetch(const QString& target);
    // The fetch of target has ended: its entries take the icon, if it brought one.
    void arrived(const QString& target);

private:
    LinkIconWaits(QMenu* menu, TForm4& f);
    TForm4& f_;
    QHash<QString, QList<QPointer<QAction>>> entries_;
    QSet<QString> fetching_;
};

// Builds the link entries at the given place: category submenus, then the links without a category.
// A web link's entry whose icon the cache does not hold yet, nor knows to be missing, waits in root's
// LinkIconWaits.
void linkSections(MenuBuilder& b, TForm4& f, QMenu* root, const LinkOrder& order, LinkPlace place);

// A fetch of target's favicon has ended (on the main thread): the web link entries of the tray menu
// that were built without a fetched icon (the rebuild found the fetch's claim in the cache, or nothing)
// take the icon from the cache now, as the next rebuild would show it. No icon, no change.
void takeFetchedIcon(TForm4& f, const QString& target);

} // namespace traymenu
