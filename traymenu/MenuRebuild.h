#pragma once

// One rebuild of the tray menu, step by step: the server entries, the sites (with the site tables and
// the hosts-file probe), the link maps, the favourite links or else the links after the programs, the
// tools submenu, the program places, the fixed tail. Every rebuild
// leaves the stopped state; the start procedure switches entries by position afterwards.

#include "LinkSections.h"
#include "MenuBuilder.h"

#include "core/AssocArray.h"
#include "core/FolderProbe.h"

#include <QString>

#include <memory>

class QMenu;
class TForm4;

namespace traymenu
{

// When the entries inside a site group's submenu, and those of the sites submenu, are made: when the
// submenu is first opened (the panel's way: a long site list costs the rebuild one submenu per group at
// the root, or the sites submenu alone, not their entries), or with the rest of the menu. Both give the
// same menu.
enum class SiteEntries { OnFirstShow, AtOnce };

class MenuRebuild
{
public:
    MenuRebuild(TForm4& form, QMenu* menu, SiteEntries siteEntries = SiteEntries::OnFirstShow);
    void run();

private:
    QString text(const char* key) const;
    bool on(const char* key) const;

    void serverControl();
    void sites();
    void siteGroupOrEntry(QMenu* menu, const QString& key, bool enabled);
    void probeHostsFile(int groups);
    void clearAliasSelection();
    void linkMaps();
    void tools();
    void profiles(QMenu* tools);
    void programs();
    void tail();
    void closeProgressWindow();

    TForm4& f;
    QMenu* root;
    MenuBuilder b;
    bool dark = false;
    bool favorite = false;
    SiteEntries siteEntries;
    KeptGroups kept; // the group menus of the last rebuild or sites submenu, handed on
    LinkOrder links;
    std::unique_ptr<core::FolderProbe> siteFolders;           // where the sites' favicons are looked for
    std::shared_ptr<const core::TAssocArray> siteFolderTable; // dm3 as this rebuild saw it, for the groups
};

} // namespace traymenu
