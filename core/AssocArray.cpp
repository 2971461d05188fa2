#include "AssocArray.h"

namespace core {

QString TAssocArray::GetVar(const QString& key) const
{
    const int i = IndexOf(key);
    if (i < 0)
        throw EArgumentOutOfRangeException();
    return FVars.at(i);
}

void TAssocArray::SetVar(const QString& key, const QString& value)
{
    const int i = IndexOf(key);
    if (i >= 0) {
        FVars[i] = value;
        return;
    }
    FIndex.insert(key, static_cast<int>(FKeys.size()));
    FKeys.append(key);
    FVars.append(value);
}

QString TAssocArray::GetKey(int index) const
{
    if (index < 0 || index >= FKeys.size())
        throw EArgumentOutOfRangeException();
    return FKeys.at(index);
}

void TAssocArray::ForEach(const TForEachFunction& handler) const
{
    const int count = Length();
    for (int i = 0; i < count && i < FKeys.size(); ++i) {
        if (!handler(i, FKeys.at(i), FVars.at(i)))
            return;
    }
}

void TAssocArray::Clear()
{
    FKeys.clear();
    FVars.clear();
    FIndex.clear();
}

void TAssocArray::Remove(const QString& key)
{
    const int i = IndexOf(key);
    if (i < 0)
        throw EArgumentOutOfRangeException();
    const int last = static_cast<int>(FKeys.size()) - 1;
    FIndex.remove(key);
    if (i != last) {
        FKeys[i] = FKeys.at(last);
        FVars[i] = FVars.at(last);
        FIndex.insert(FKeys.at(i), i);
    }
    FKeys.removeLast();
    FVars.removeLast();
}

QString TAssocArray::value(const QString& key, const QString& fallback) const
{
    const int i = IndexOf(key);
    return i < 0 ? fallback : FVars.at(i);
}

} // namespace core
