#include "Globals.h"

namespace core {

Globals& globals()
{
    static Globals g;
    return g;
}

QString langText(const QString& key)
{
    return globals().Settings.value(key);
}

} // namespace core
