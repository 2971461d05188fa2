#include "WindowPlaces.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace windowplaces
{

namespace
{

constexpr char kRank[] = "stackingRank";

QList<Kept>& kept()
{
    static QList<Kept> places;
    return places;
}

class StackingTracker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::WindowActivate) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w != nullptr && w->isWindow())
                w->setProperty(kRank, ++rank_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qulonglong rank_ = 0;
};

} // namespace

void trackStacking()
{
    static StackingTracker* tracker = nullptr;
    if (tracker != nullptr)
        return;
    tracker = new StackingTracker(qApp);
    qApp->installEventFilter(tracker);
}

QList<Kept> hideKeepingPlaces(const QList<QWidget*>& windows)
{
    QList<QWidget*> open;
    for (QWidget* w : windows) {
        if (w != nullptr && w->isVisible())
            open << w;
    }
    std::stable_sort(open.begin(), open.end(), [](const QWidget* a, const QWidget* b) {
        return a->property(kRank).toULongLong() < b->property(kRank).toULongLong();
    });
    QList<Kept> places;
    for (QWidget* w : open)
        places.append({w->objectName(), w->geometry()});
    for (QWidget* w : open)
        w->hide();
    kept() = places;
    return places;
}

const QList<Kept>& keptPlaces()
{
    return kept();
}

void restorePlace(QWidget* window)
{
    if (window == nullptr)
        return;
    for (const Kept& k : std::as_const(kept())) {
        if (k.name == window->objectName()) {
            // Set by the program, the place is handed on to the window manager as it maps the window.
            window->setGeometry(k.place);
            return;
        }
    }
}

void restoreStacking(const QList<QWidget*>& windows)
{
    QWidget* top = nullptr;
    for (const Kept& k : std::as_const(kept())) {
        for (QWidget* w : windows) {
            if (w != nullptr && w->isVisible() && w->objectName() == k.name) {
                w->raise();
                top = w;
            }
        }
    }
    if (top != nullptr)
        top->activateWindow();
}

void forget()
{
    kept().clear();
}

} // namespace windowplaces
