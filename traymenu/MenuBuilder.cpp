#include "MenuBuilder.h"

#include "MenuImages.h"
#include "app/general.h"
#include "platform/Guard.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace traymenu
{

QAction* MenuBuilder::entry(QMenu* menu, const QString& caption, int image, Handler handler, bool enabled)
{
    auto* item = new QAction(caption, menu);
    setImage(item, image);
    item->setEnabled(enabled);
    if (handler) {
        TForm4* form = &form_;
        // The entry is the context: a click whose entry was deleted before the call ran is dropped.
        QObject::connect(
            item, &QAction::triggered, item,
            [form, item, handler] { platform::guard([&] { (form->*handler)(item); }); }, Qt::QueuedConnection);
    }
    menu->addAction(item);
    return item;
}

QAction* MenuBuilder::separator(QMenu* menu)
{
    return menu->addSeparator();
}

QMenu* MenuBuilder::submenu(QMenu* owner, const QString& caption, int image)
{
    auto* sub = new QMenu(caption, owner);
    setImage(sub->menuAction(), image);
    return sub;
}

void MenuBuilder::place(QMenu* menu, QMenu* sub, bool enabled)
{
    sub->menuAction()->setEnabled(enabled);
    menu->addMenu(sub);
}

void MenuBuilder::release(QMenu* sub)
{
    sub->deleteLater();
}

QMetaObject::Connection MenuBuilder::fillOnFirstShow(QMenu* sub, std::function<void(QMenu*)> fill)
{
    return QObject::connect(
        sub, &QMenu::aboutToShow, sub, [sub, fill = std::move(fill)] { platform::guard([&] { fill(sub); }); },
        Qt::SingleShotConnection);
}

void MenuBuilder::setImage(QAction* item, int image) const
{
    if (!imagesOn_ || image < 0)
        return;
    item->setData(image);
    // Setting an icon tells every menu holding the entry, even when it is the same one.
    if (image < images_.size() && item->icon().cacheKey() != images_.at(image).cacheKey())
        item->setIcon(images_.at(image));
}

void KeptGroups::take()
{
    for (QObject* child : root_->children()) {
        auto* group = dynamic_cast<KeptMenu*>(child);
        if (!group || group->dropped)
            continue;
        if (group->isVisible()) {
            group->dropped = true;
            group->deleteLater();
        } else {
            kept_ << group;
        }
    }
}

KeptMenu* KeptGroups::next(const MenuBuilder& b, const QString& caption)
{
    if (next_ == kept_.size()) {
        auto* group = new KeptMenu(root_);
        group->setTitle(caption);
        b.setImage(group->menuAction(), imgSiteGroup);
        return group;
    }
    KeptMenu* group = kept_.at(next_++);
    QObject::disconnect(group->fill);
    // Its entries go once control is back in the event loop, as clearMenu's do.
    const QList<QAction*> entries = group->actions();
    for (QAction* item : entries) {
        group->removeAction(item);
        item->deleteLater();
    }
    group->setTitle(caption);
    QAction* entry = group->menuAction();
    if (b.imagesOn()) {
        b.setImage(entry, imgSiteGroup);
    } else {
        entry->setData(QVariant());
        if (!entry->icon().isNull())
            entry->setIcon(QIcon());
    }
    return group;
}

void KeptGroups::dropRest()
{
    for (qsizetype i = next_; i < kept_.size(); ++i) {
        kept_.at(i)->dropped = true;
        kept_.at(i)->deleteLater();
    }
    leave();
}

void KeptGroups::leave()
{
    kept_.clear();
    next_ = 0;
}

void clearMenu(QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items) {
        menu->removeAction(item);
        // A submenu's entry belongs to its submenu, which takes its own entries along.
        if (QMenu* sub = item->menu()) {
            if (!dynamic_cast<KeptMenu*>(sub))
                sub->deleteLater();
        } else if (item->parent() == menu)
            item->deleteLater();
    }
}

} // namespace traymenu
