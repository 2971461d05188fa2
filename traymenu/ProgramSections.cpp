#include "MenuImages.h"
#include "MenuSections.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Setting.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "core/shcut.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

namespace traymenu
{

namespace
{

QStringList listing(const QString& folder, QDir::Filters filters)
{
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

QString doubledAmpersands(QString s)
{
    return s.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString categoryCaption(const QString& folder)
{
    static const std::pair<const char*, const char*> parts[] = {{"_Graphics", "sv155"},
                                                                {"_Internet", "sv156"},
                                                                {"_Office", "sv157"},
                                                                {"_System", "sv158"},
                                                                {"_Utilites", "sv159"}};
    QString caption = folder;
    for (const auto& [part, key] : parts)
        caption.replace(QLatin1String(part), core::langText(QLatin1String(key)), Qt::CaseInsensitive);
    return QLatin1Char(' ') + doubledAmpersands(caption);
}

// The name an application folder shows: its own name without "Portable", or the first line of its
// osinit.txt when that line is not empty.
QString applicationName(const QString& folder, const QString& name)
{
    QString shown = name;
    shown.remove(QStringLiteral("Portable"), Qt::CaseInsensitive);
    shown = core::trimCtl(doubledAmpersands(shown));
    const std::optional<core::TextLines> osinit = core::readTextLines(folder + QStringLiteral("/osinit.txt"));
    if (osinit && !osinit->lines.isEmpty() && !osinit->lines.first().isEmpty())
        shown = osinit->lines.first();
    return shown;
}

// What a shortcut starts, as a full path: a launcher may name its program by a bare word.
QString shortcutTarget(const QString& shortcut)
{
    QString target = core::trimCtl(core::GetShortcutTarget(shortcut));
    if (!target.isEmpty() && !target.startsWith(QLatin1Char('/')))
        target = QStandardPaths::findExecutable(target);
    return target;
}

class Sections
{
public:
    Sections(MenuBuilder& b, TForm4& f) : b(b), f(f) {}

    void programEntries(QMenu* menu, const QString& folder, bool isDefault)
    {
        for (const QString& name : listing(folder, QDir::Dirs)) {
            const QString app = folder + QLatin1Char('/') + name;
            const QString program = app + QLatin1Char('/') + name;
            const QString shown = applicationName(app, name);
            f.ProgramPaths.SetVar(shown, program);
            if (!QFileInfo(program).isFile())
                continue;
            QAction* item =
                b.entry(menu, QLatin1Char(' ') + (isDefault ? core::trimCtl(shown) : shown), -1, &TForm4::MProgramOpen);
            setFileImage(b, f.ImageList1, item, program);
        }
    }

    void shortcutEntries(QMenu* menu, const QString& folder)
    {
        for (const QString& name : listing(folder, QDir::Files | QDir::System)) {
            const QString shortcut = folder + QLatin1Char('/') + name;
            if (!name.endsWith(QLatin1String(".desktop")) && !QFileInfo(shortcut).isSymLink())
                continue;
            QString shown = doubledAmpersands(name);
            shown = core::trimCtl(shown.remove(QStringLiteral(".desktop"), Qt::CaseInsensitive));
            const QString target = shortcutTarget(shortcut);
            if (target.isEmpty() || !QFileInfo(target).isFile())
                continue;
            f.ShortcutPaths.SetVar(shown, shortcut);
            QAction* item = b.entry(menu, QLatin1Char(' ') + shown, -1, &TForm4::MInkOpen);
            setFileImage(b, f.ImageList1, item, target);
        }
    }

    // A category's submenu, or null when it would stay empty.
    QMenu* category(QMenu* owner, const QString& folder, const QString& name)
    {
        QMenu* sub = b.submenu(owner, categoryCaption(name), imgCategory);
        programEntries(sub, folder, false);
        shortcutEntries(sub, folder);
        if (!sub->actions().isEmpty())
            return sub;
        MenuBuilder::release(sub);
        return nullptr;
    }

    void categories(QMenu* menu, const QString& progs)
    {
        for (const QString& name : listing(progs, QDir::Dirs)) {
            if (name.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0)
                continue;
            if (QMenu* sub = category(menu, progs + QLatin1Char('/') + name, name))
                b.place(menu, sub);
        }
    }

private:
    MenuBuilder& b;
    TForm4& f;
};

} // namespace

void programSections(MenuBuilder& b, TForm4& f, QMenu* root)
{
    Sections s(b, f);
    const QString progs = f.RootDir() + QStringLiteral("/progs");
    const bool haveProgs = QFileInfo(progs).isDir();
    // The folder of the uncategorised programs is "Default" in any letter case.
    QString defaults;
    for (const QString& name : listing(progs, QDir::Dirs)) {
        if (name.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0) {
            defaults = progs + QLatin1Char('/') + name;
            break;
        }
    }
    const bool haveDefault = !defaults.isEmpty();
    if (core::settingFlag(f.Settings(), QStringLiteral("showprogs"))) {
        if (haveProgs)
            s.categories(root, progs);
        if (haveDefault) {
            s.programEntries(root, defaults, true);
            s.shortcutEntries(root, defaults);
        }
        return;
    }
    QMenu* sub = b.submenu(root, core::langText(QStringLiteral("sv154")), imgPrograms);
    if (haveProgs)
        s.categories(sub, progs);
    b.separator(sub);
    if (haveProgs && haveDefault) {
        s.programEntries(sub, defaults, true);
        s.shortcutEntries(sub, defaults);
    }
    // The separator alone does not make a submenu worth showing.
    if (sub->actions().size() > 1)
        b.place(root, sub);
    else
        MenuBuilder::release(sub);
}

} // namespace traymenu
