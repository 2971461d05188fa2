#pragma once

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
