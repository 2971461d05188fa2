#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

// Creates a child control under the component name that the rest of the panel (and the tests) find
// it by.
template <class T, class... Args> T* named(QWidget* parent, const char* name, Args&&... args)
{
    auto* w = new T(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Escape closes a dialog-like window as its close box does. The key reaches the window when the control
// with the focus lets it go by (an open list or an edit in a grid keeps it for itself).
class CloseOnEscape : public QObject
{
public:
    explicit CloseOnEscape(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched == parent()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                static_cast<QWidget*>(watched)->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};
