#include "core/ListRows.h"
#include "core/Profiles.h"
#include "core/Text.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using core::ListFile;
using core::ListRow;
using core::TextEncoding;
using testsupport::TempTree;

namespace {

// The panel's general splitter, step by step: trim, make each ";;" one ";" in one pass, cut.
QStringList referenceSplit(const QString& input)
{
    QString text = core::trimCtl(input);
    QString collapsed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        collapsed += text.at(i);
        if (text.at(i) == ';' && i + 1 < text.size() && text.at(i + 1) == ';')
            ++i;
    }
    QStringList out;
    while (!collapsed.isEmpty()) {
        const qsizetype d = collapsed.indexOf(';');
        out << (d < 0 ? collapsed : collapsed.left(d));
        collapsed = d < 0 ? QString() : collapsed.mid(d + 1);
    }
    return out;
}

QByteArray writeBytes(ListFile kind, const QList<ListRow>& rows, TextEncoding asRead = TextEncoding::Utf8)
{
    const auto bytes = core::listFileBytes(core::listFileSpec(kind), rows, asRead);
    return bytes ? *bytes : QByteArray("<refused>");
}

} // namespace

TEST(ListRows, UnquotedRowsSplitAsTheGeneralSplitterDoes)
{
    // Every line of up to 7 characters from "a", " ", ";" and a tab.
    const QString alphabet = QStringLiteral("a ;\t");
    int checked = 0;
    for (int len = 0; len <= 7; ++len) {
        int combos = 1;
        for (int i = 0; i < len; ++i)
            combos *= int(alphabet.size());
        for (int n = 0; n < combos; ++n) {
            QString line;
            for (int i = 0, v = n; i < len; ++i, v /= int(alphabet.size()))
                line += alphabet.at(v % alphabet.size());
            ASSERT_EQ(core::splitListRow(line), referenceSplit(line)) << "[" << line.toStdString() << "]";
            ++checked;
        }
    }
    EXPECT_GT(checked, 20000);
}

TEST(ListRows, QuotedFieldsKeepDelimitersBlanksAndQuotes)
{
    struct Case {
        QString line;
        QStringList fields;
    };
    const Case cases[] = {
        {"\"a b\";c", {"a b", "c"}},
        {"\"x;y\";\"say \"\"hi\"\"\"", {"x;y", "say \"hi\""}},
        {"a;\"\";b", {"a", "", "b"}}, // an explicit empty field stays
        {"\"a\";;b", {"a", "b"}},     // ";;" still counts once outside quotes
        {"\"  lead\";x", {"  lead", "x"}},
        {"\"abc", {"abc"}},          // unterminated: to the end of the line
        {"ab\"c;d", {"ab\"c", "d"}}, // a quote inside an unquoted field is text
        {"\"a\"b;c", {"ab", "c"}},
        {"\"*/5 * * * *\";\"%progdir%\\run.bat\"", {"*/5 * * * *", "%progdir%\\run.bat"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::splitListRow(c.line), c.fields) << c.line.toStdString();
}

TEST(ListRows, RowsRoundTrip)
{
    const QList<ListRow> rows = {
        {"site.local", "other.local"},
        {"My site", "-", "http://example.test/a b"},
        {"semi;colon", "\"quoted\"", "tab\there"},
        {"Сайт «тест»", "Категория", "C:\\Program Files (x86)\\Прог\\p.exe"},
        {" lead", "trail ", "x"},
        {":", "user", "pa;ss\"word", "rw", "%sitedir%\\"},
    };
    for (const ListRow& row : rows)
        EXPECT_EQ(core::splitListRow(core::joinListRow(row)), row) << core::joinListRow(row).toStdString();
}

TEST(ListRows, RandomRowsComeBackFieldForField)
{
    // Fields made of the pieces the format has to carry: nothing, separators, quotes, blanks, tabs.
    const QStringList pieces = {"", ";", ";;", "\"", "\"\"", " ", "\t", "a", "Я", "x y", "%sitedir%\\"};
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator rng(seed);
    const auto field = [&] {
        QString f;
        for (int n = int(rng.bounded(3)); n > 0; --n)
            f += pieces.at(int(rng.bounded(qsizetype(pieces.size()))));
        return f;
    };
    QList<ListRow> rows;
    for (int i = 0; i < 3000; ++i) {
        ListRow row;
        for (int n = 1 + int(rng.bounded(6)); n > 0; --n)
            row << field();
        ASSERT_EQ(core::splitListRow(core::joinListRow(row)), row) << core::joinListRow(row).toStdString();
        if (!core::trimCtl(row.value(1)).isEmpty())
            rows << row;
    }
    // Through the file: every row whose login is not blank, in order.
    TempTree t;
    const auto& spec = core::listFileSpec(ListFile::FtpUsers);
    ASSERT_TRUE(core::writeListFile(t.file("u_ftpusers.txt"), spec, rows));
    const auto read = core::readListFile(t.file("u_ftpusers.txt"), spec);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rows, rows);
}

TEST(ListRows, WriterFormsTheRowsAsSaved)
{
    struct Case {
        const char* name;
        ListFile kind;
        QList<ListRow> rows;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"alias unquoted",
         ListFile::Aliases,
         {{"alias.local", "site.local"}, {"*.site.local", "site.local"}},
         "alias.local;site.local\n*.site.local;site.local\n"},
        {"link with blank title",
         ListFile::Links,
         {{"My site", "-", "http://x.test/"}},
         "\xEF\xBB\xBF\"My site\";-;http://x.test/\n"},
        {"cron schedule always quoted",
         ListFile::Cron,
         {{"*/5 * * * *", "php.exe"}, {"0 3 * * 1", "%progdir%\\run me.bat"}},
         "\"*/5 * * * *\";php.exe\n\"0 3 * * 1\";\"%progdir%\\run me.bat\"\n"},
        {"quote and semicolon", ListFile::Domains, {{"a;b", "say \"x\""}}, "\"a;b\";\"say \"\"x\"\"\"\n"},
        {"ftp row without login dropped",
         ListFile::FtpUsers,
         {{":", "", "pw", "rw", "%sitedir%\\"}, {":", "  ", "pw", "rw", "x"}, {".", "bob", "-", "ro", "%sitedir%\\"}},
         ".;bob;-;ro;%sitedir%\\\n"},
        {"blank key rows dropped", ListFile::Aliases, {{" ", "x"}, {"", ""}, {"a", ""}}, "a;\"\"\n"},
        {"empty field between others", ListFile::FtpUsers, {{":", "bob", "", "rw", ""}}, ":;bob;\"\";rw;\"\"\n"},
        {"empty links: the mark alone", ListFile::Links, {}, "\xEF\xBB\xBF"},
        {"empty aliases: nothing", ListFile::Aliases, {}, ""},
        {"autostart plain lines",
         ListFile::Autostart,
         {{"%progdir%\\a b;c.exe"}, {"\"q\".exe"}},
         "%progdir%\\a b;c.exe\n\"q\".exe\n"},
        {"line break refused", ListFile::Links, {{"a\nb", "-", "x"}}, "<refused>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeBytes(c.kind, c.rows), c.bytes) << c.name;
}

TEST(ListRows, AutostartIsWrittenBackInTheEncodingItWasRead)
{
    TempTree t;
    const auto& spec = core::listFileSpec(ListFile::Autostart);
    const QString path = QStringLiteral("Программа\\p.exe");
    for (TextEncoding enc : {TextEncoding::Utf8Bom, TextEncoding::Utf16LE, TextEncoding::Utf16BE, TextEncoding::Utf8}) {
        const QString p = t.write("a_autostart.txt", core::encodeText(path + "\r\n", enc));
        const auto read = core::readListFile(p, spec);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->encoding, enc);
        ASSERT_EQ(read->rows, QList<ListRow>({{path}}));
        ASSERT_TRUE(core::writeListFile(p, spec, read->rows, read->encoding));
        EXPECT_EQ(t.read("a_autostart.txt"), core::encodeText(path + "\n", enc)) << int(enc);
    }
    // A list that had no file: the system code page, no mark.
    EXPECT_EQ(writeBytes(ListFile::Autostart, {}), QByteArray());
}

TEST(ListRows, ReaderSkipsBlankLinesAndHonoursTheMark)
{
    TempTree t;
    const QString p = t.write("l.txt", "\xEF\xBB\xBF\"Мой сайт\";-;http://x.test/\r\n\r\n  \r\na;;;b\r\n");
    const auto read = core::readListFile(p, core::listFileSpec(ListFile::Links));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->encoding, TextEncoding::Utf8Bom);
    EXPECT_EQ(read->rows, QList<ListRow>({{"Мой сайт", "-", "http://x.test/"}, {"a", "", "b"}}));
    QString err;
    EXPECT_FALSE(core::readListFile(t.file("missing.txt"), core::listFileSpec(ListFile::Links), &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(ListRows, FailedWriteLeavesTheOldList)
{
    TempTree t;
    const auto& spec = core::listFileSpec(ListFile::Aliases);
    const QString p = t.write("a_aliases.txt", "old;row\n");
    QString err;
    EXPECT_FALSE(core::writeListFile(p, spec, {{"new", "ro\rw"}}, TextEncoding::Utf8, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(t.read("a_aliases.txt"), QByteArray("old;row\n"));
    err.clear();
    EXPECT_FALSE(core::writeListFile(t.file("missing/a_aliases.txt"), spec, {{"a", "b"}}, TextEncoding::Utf8, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(Profiles, NamesWithCyrillicBlanksAndBracketsNameTheirFiles)
{
    TempTree t;
    const QString root = t.path();
    const QString name = QStringLiteral("Мой профиль [тест] (1)");
    t.mkdir("userdata/profiles");
    EXPECT_EQ(core::profileIniPath(root, name), root + "/userdata/profiles/" + name + ".ini");
    ASSERT_TRUE(core::writeTextLines(core::profileIniPath(root, name), {"[main]"}, TextEncoding::Utf8));
    for (const core::ListFileSpec& spec : core::listFiles()) {
        const QString p = core::listFilePath(root, name, spec.kind);
        EXPECT_EQ(p, root + "/userdata/profiles/" + name + spec.ending);
        ASSERT_TRUE(core::writeListFile(p, spec, {}));
        EXPECT_TRUE(QFile::exists(p)) << spec.name;
    }
    EXPECT_EQ(core::listProfiles(root), QStringList({name}));
    EXPECT_EQ(core::initIniPath(root), root + "/userdata/init.ini");
    EXPECT_EQ(core::defaultProfilePath(root), root + "/modules/system/confsetup.txt");
}

TEST(Profiles, ListingTakesIniFilesDirectlyInTheFolderSortedIgnoringCase)
{
    TempTree t;
    EXPECT_TRUE(core::listProfiles(t.path()).isEmpty()); // no folder
    for (const char* f : {"zeta.ini", "Default.ini", "b.INI", "a.ini.ini", "Тест [1].ini", "notes.txt",
                          "Default_links.txt", "sub/c.ini", ".hidden.ini", "x.ini.bak"})
        t.write(QStringLiteral("userdata/profiles/") + QString::fromUtf8(f), "[main]\n");
    t.mkdir("userdata/profiles/folder.ini");
    EXPECT_EQ(core::listProfiles(t.path()), QStringList({".hidden", "a", "b", "Default", "zeta", "Тест [1]"}));
    EXPECT_EQ(core::profileNameOf("x.INI.Ini"), "x");
    EXPECT_EQ(core::profileNameOf("my.inix.ini"), "myx");
}
