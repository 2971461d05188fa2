#pragma once

// Creates the tray menu's entries one way: caption as given, image only while images are on (its
// number kept as the entry's data, the way SetMenuIcon records it), the handler connected queued so
// that a handler may rebuild the very menu it was clicked in.

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QString>

#include <functional>

class QAction;
class TForm4;

namespace traymenu
{

using Handler = void (TForm4::*)(QObject* Sender);

class MenuBuilder
{
public:
    MenuBuilder(TForm4& form, const QList<QIcon>& images, bool imagesOn)
        : form_(form), images_(images), imagesOn_(imagesOn)
    {
    }

    bool imagesOn() const { return imagesOn_; }

    // A plain entry appended to menu; handler may be null (an entry that does nothing).
    QAction* entry(QMenu* menu, const QString& caption, int image, Handler handler, bool enabled = true);
    QAction* separator(QMenu* menu);
    // A submenu not placed yet: place() appends it, release() drops it when it stays unused.
    QMenu* submenu(QMenu* owner, const QString& caption, int image);
    void place(QMenu* menu, QMenu* sub, bool enabled = true);
    static void release(QMenu* sub);
    // Leaves a submenu empty until it is first about to show, and then has fill make its entries: what
    // opens is the same, the entries of a submenu nobody opens are never made.
    static QMetaObject::Connection fillOnFirstShow(QMenu* sub, std::function<void(QMenu*)> fill);
    // Gives an entry a fixed image (nothing while images are off).
    void setImage(QAction* item, int image) const;

private:
    TForm4& form_;
    const QList<QIcon>& images_;
    bool imagesOn_;
};

// A site group's submenu, which one rebuild hands on to the next: with thousands of sites, making and
// deleting their menus costs more than giving them new contents. It belongs to the root menu; clearMenu
// leaves it to the rebuild, which refills it or drops it, or leaves it to the first opening of the
// sites submenu, which does the same.
class KeptMenu : public QMenu
{
public:
    explicit KeptMenu(QWidget* owner) : QMenu(owner) {}
    QMetaObject::Connection fill; // its pending fillOnFirstShow, if any
    bool dropped = false;         // deleted once control is back in the event loop: no one takes it up
};

// The group menus a rebuild, or the first opening of the sites submenu, takes up from the root menu
// and hands on in their order. One still open would change before the user's eyes: it goes as the plain
// rebuild's groups go.
class KeptGroups
{
public:
    explicit KeptGroups(QMenu* root) : root_(root) {}
    // Takes up the root's group menus.
    void take();
    // The next group menu, emptied, with its caption and image; a new one once all are in use.
    KeptMenu* next(const MenuBuilder& b, const QString& caption);
    // Deletes those not used (once control is back in the event loop).
    void dropRest();
    // Leaves them all to a later taker.
    void leave();

private:
    QMenu* root_;
    QList<KeptMenu*> kept_;
    qsizetype next_ = 0;
};

// Takes every entry out of the menu. The entries are deleted once control is back in the event loop:
// the handler that asked for the rebuild may still be running on one of them.
void clearMenu(QMenu* menu);

} // namespace traymenu
