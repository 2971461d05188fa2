#include "core/AssocArray.h"

#include <gtest/gtest.h>

using core::EArgumentOutOfRangeException;
using core::TAssocArray;

namespace {

QStringList order(const TAssocArray& m)
{
    QStringList out;
    for (int i = 0; i < m.Length(); ++i)
        out << m.GetKey(i) + QLatin1Char('=') + m.GetVar(m.GetKey(i));
    return out;
}

TAssocArray abcd()
{
    TAssocArray m;
    for (const char* k : {"a", "b", "c", "d"})
        m.SetVar(QString::fromLatin1(k), QString::fromLatin1(k).toUpper());
    return m;
}

} // namespace

TEST(AssocArray, ReplaceKeepsPositionAndLength)
{
    TAssocArray m = abcd();
    m.SetVar("b", "new");
    EXPECT_EQ(m.Length(), 4);
    EXPECT_EQ(m.GetKey(1), "b");
    EXPECT_EQ(m.GetVar("b"), "new");
    EXPECT_EQ(m.GetKey(3), "d"); // the most recently appended key
}

TEST(AssocArray, KeysAreCaseSensitiveAndEmptyKeyIsValid)
{
    TAssocArray m;
    m.SetVar("HTTPPORT", "80");
    EXPECT_FALSE(m.IsSet("httpport"));
    m.SetVar("", "empty");
    EXPECT_TRUE(m.IsSet(""));
    EXPECT_EQ(m.GetVar(""), "empty");
}

TEST(AssocArray, AbsentKeysAndPositionsRaiseIndexOutOfBound)
{
    TAssocArray m;
    EXPECT_FALSE(m.IsSet("x"));
    EXPECT_THROW(m.GetVar("x"), EArgumentOutOfRangeException);
    m = abcd();
    EXPECT_THROW(m.GetKey(-1), EArgumentOutOfRangeException);
    EXPECT_THROW(m.GetKey(4), EArgumentOutOfRangeException);
    try {
        m.Remove("zz");
        FAIL();
    } catch (const EArgumentOutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Index out of bound");
    }
    EXPECT_EQ(order(m), QStringList({"a=A", "b=B", "c=C", "d=D"})); // a failed call changes nothing
}

TEST(AssocArray, RemoveMovesTheLastEntryIntoTheHole)
{
    struct Case {
        QStringList removed;
        QStringList expected;
    };
    const Case cases[] = {
        {{"b"}, {"a=A", "d=D", "c=C"}},
        {{"d"}, {"a=A", "b=B", "c=C"}},
        {{"a", "b", "c", "d"}, {}},
        {{"b", "d"}, {"a=A", "c=C"}},
    };
    for (const Case& c : cases) {
        TAssocArray m = abcd();
        for (const QString& k : c.removed)
            m.Remove(k);
        EXPECT_EQ(order(m), c.expected) << c.removed.join(',').toStdString();
        for (const QString& k : c.removed)
            EXPECT_FALSE(m.IsSet(k));
        // The index follows the moved entries: set again appends, lookups still find the rest.
        m.SetVar("e", "E");
        EXPECT_EQ(m.GetKey(m.Length() - 1), "e");
    }
}

TEST(AssocArray, ForEachStopsAtFirstFalse)
{
    TAssocArray m = abcd();
    QStringList seen;
    m.ForEach([&](int i, const QString& k, const QString& v) {
        seen << QString::number(i) + k + v;
        return false;
    });
    EXPECT_EQ(seen, QStringList({"0aA"}));
    seen.clear();
    m.ForEach([&](int i, const QString& k, const QString& v) {
        seen << QString::number(i) + k + v;
        return true;
    });
    EXPECT_EQ(seen, QStringList({"0aA", "1bB", "2cC", "3dD"}));
    TAssocArray empty;
    int calls = 0;
    empty.ForEach([&](int, const QString&, const QString&) { return ++calls > 0; });
    EXPECT_EQ(calls, 0);
}

TEST(AssocArray, ClearStartsAgainAtZero)
{
    TAssocArray m = abcd();
    m.Clear();
    EXPECT_EQ(m.Length(), 0);
    EXPECT_FALSE(m.IsSet("a"));
    m.SetVar("z", "1");
    EXPECT_EQ(m.GetKey(0), "z");
}
