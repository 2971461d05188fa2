#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace core
{

// Raised for a read of an absent key, a position outside the map, or the removal of an absent key.
class EArgumentOutOfRangeException : public std::out_of_range
{
public:
    EArgumentOutOfRangeException() : std::out_of_range("Index out of bound") {}
};

using TForEachFunction = std::function<bool(int index, const QString& key, const QString& value)>;

// Insertion-ordered string map; every key-to-value table of the panel is one. Keys compare exactly
// (case-sensitive). Positions follow insertion; Remove moves the last entry into the hole. Lookups go
// through a hash index so they do not grow with the map.
class TAssocArray
{
public:
    TAssocArray() = default;

    bool IsSet(const QString& key) const { return FIndex.contains(key); }
    QString GetVar(const QString& key) const;
    void SetVar(const QString& key, const QString& value);
    QString GetKey(int index) const;
    int Length() const { return static_cast<int>(FKeys.size()); }
    void ForEach(const TForEachFunction& handler) const;
    void Clear();
    void Remove(const QString& key);

    // Convenience for readers of optional keys: the value, or fallback when the key is absent.
    QString value(const QString& key, const QString& fallback = QString()) const;

    const QStringList& keys() const { return FKeys; }
    // Room for count keys, so that filling the map does not grow it step by step.
    void reserve(qsizetype count)
    {
        FKeys.reserve(count);
        FVars.reserve(count);
        FIndex.reserve(count);
    }
    // Whether both are copies of one map not changed since (then they hold the same; a false answer
    // says nothing).
    bool isSharedWith(const TAssocArray& other) const
    {
        return FKeys.isSharedWith(other.FKeys) && FVars.isSharedWith(other.FVars);
    }

private:
    int IndexOf(const QString& key) const { return FIndex.value(key, -1); }

    QStringList FKeys;
    QStringList FVars;
    QHash<QString, int> FIndex;
};

} // namespace core
