/*
 * Pins down how IniFile parses ini text, edits it in memory and saves it, and that the settings
 * table yields the expected file layout. Most tests put exact bytes into a temporary folder,
 * change them through writeString and save or through the one-call writeValue, then compare the
 * file's bytes or read it again with a new IniFile. Until save runs, changes exist only in the
 * object. The last test drives the same calls from core::settingKeys, so the order of that table
 * is part of what is checked.
 */
#include "core/IniFile.h"
#include "core/SettingsSchema.h"
#include "core/Text.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

using core::IniFile;
using core::SettingForm;
using core::SettingsFile;
using testsupport::TempTree;

namespace {

// "[ main ]" is the same section name as "[Main]" once blanks and case are ignored, so "late" sits
// in a repeated section that lookups must not reach.
const QByteArray kSample = "; not a comment to the reader, just a line outside any section\r\n"
                           "[Main]\r\n"
                           "  Key1 = value 1  \r\n"
                           "quoted=\"  spaced  \"\r\n"
                           "inner=\"say \"hi\"\"\r\n"
                           "single=\"\r\n"
                           "empty=\r\n"
                           "dup=first\r\n"
                           "dup=second\r\n"
                           "noequals\r\n"
                           "comment=a ; b\r\n"
                           "\r\n"
                           "[ main ]\r\n"
                           "late=x\r\n"
                           "[Ports]\r\n"
                           "httpport=\"80\"\r\n";

} // namespace

TEST(IniFile, ReadsByTheProfileStringRules)
{
    TempTree t;
    const IniFile ini(t.write("a.ini", kSample));
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    };
    const Case cases[] = {
        {"main", "key1", "value 1"}, // names ignore case, value trimmed
        {"MAIN", "KEY1", "value 1"},
        {"main", "quoted", "  spaced  "}, // one pair of quotes dropped, blanks inside kept
        {"main", "inner", "say \"hi\""},  // only the outer pair
        {"main", "single", "\""},         // one quote is no pair
        {"main", "empty", ""},
        {"main", "dup", "first"},       // first key wins
        {"main", "late", "<fallback>"}, // first section wins; the second [main] is never searched
        {"main", "comment", "a ; b"},   // no inline comments
        {"main", "missing", "<fallback>"},
        {"nosection", "key1", "<fallback>"},
        {"ports", "HttpPort", "80"},
    };
    // The fallback text occurs nowhere in the sample, so a key with an empty value can be told
    // from a missing one: "empty" must give "", "missing" the fallback.
    for (const Case& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "<fallback>"), c.expected) << c.section << "/" << c.key;

    EXPECT_TRUE(ini.hasKey("main", "EMPTY"));
    EXPECT_FALSE(ini.hasKey("main", "noequals"));
    // Listing is less strict than lookup: repeated sections and keys are all returned, in file
    // order and with the file's spelling.
    EXPECT_EQ(ini.sections(), QStringList({"Main", "main", "Ports"}));
    EXPECT_EQ(ini.keys("main"), QStringList({"Key1", "quoted", "inner", "single", "empty", "dup", "dup", "comment"}));
    // readSection keeps the quotes that readString drops, but still removes blanks around the name
    // and value.
    EXPECT_EQ(ini.readSection("ports"), QStringList({"httpport=\"80\""}));
    EXPECT_EQ(ini.readSection("main").first(), "Key1=value 1");
    EXPECT_TRUE(ini.readSection("none").isEmpty());

    // A file that does not exist counts as readable and empty; only one that exists but cannot be
    // read is an error, as the dir.ini case further down shows.
    const IniFile missing(t.file("missing.ini"));
    EXPECT_TRUE(missing.isReadable());
    EXPECT_TRUE(missing.sections().isEmpty());
    EXPECT_EQ(missing.readString("main", "a", "d"), "d");
    EXPECT_EQ(IniFile::readValue(t.file("a.ini"), "ports", "httpport"), "80");
}

TEST(IniFile, WritesChangeOnlyTheirLine)
{
    struct Case {
        const char* name;
        QByteArray before; // empty: no file
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    // A replaced line keeps the key's spelling and line ending from the file but loses the blanks:
    // " B = 2 " asked for as "b" becomes "B=3". A new key goes before the blank lines that close
    // its section, so c=3 follows a=1 directly. If the last line has no line break, one is added
    // before a new section header. The bytes FF FE are not valid UTF-8 and must still come through
    // unchanged.
    const Case cases[] = {
        {"in place, other bytes kept", "x=0\r\n[main]\r\na=1\r\n B = 2 \r\n[x]\r\nb=9\r\n\xFF\xFE\r\n", "MAIN", "b",
         "3", "x=0\r\n[main]\r\na=1\r\nB=3\r\n[x]\r\nb=9\r\n\xFF\xFE\r\n"},
        {"appended after the section's last line", "[main]\na=1\n\n[x]\ny=2\n", "main", "c", "3",
         "[main]\na=1\nc=3\n\n[x]\ny=2\n"},
        {"empty section", "[main]\n[x]\n", "main", "a", "1", "[main]\na=1\n[x]\n"},
        {"new section at the end", "[main]\na=1", "ports", "httpport", "80", "[main]\na=1\n[ports]\nhttpport=80\n"},
        {"file created", "", "main", "profile", "\"Default\"", "[main]\nprofile=\"Default\"\n"},
        {"only the first of two keys", "[main]\nk=1\nk=2\n", "main", "K", "3", "[main]\nk=3\nk=2\n"},
    };
    for (const Case& c : cases) {
        TempTree t;
        const QString p = c.before.isEmpty() ? t.file("a.ini") : t.write("a.ini", c.before);
        QString err;
        ASSERT_TRUE(IniFile::writeValue(p, c.section, c.key, c.value, &err)) << c.name << err.toStdString();
        EXPECT_EQ(t.read("a.ini"), c.after) << c.name;
    }
}

TEST(IniFile, QuotedValuesSurviveWriteAndRead)
{
    TempTree t;
    const QString p = t.file("p.ini");
    struct Case {
        QString written;
        QString read;
    };
    const Case cases[] = {
        {"\"domains \"", "domains "}, // a blank at the end survives only because it is quoted
        {"\"a\"b\"", "a\"b"},         // written unchanged, the reader drops only the outer pair
        {"\" C:\\Program Files\\x \"", " C:\\Program Files\\x "},
        {"  plain  ", "plain"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(IniFile::writeValue(p, "main", "webdir", c.written));
        // The value is stored exactly as given, blanks and quotes included; trimming and unquoting
        // happen only on reading. All cases share one file, so each write after the first replaces
        // the same line.
        EXPECT_EQ(t.read("p.ini"), "[main]\nwebdir=" + c.written.toUtf8() + "\n");
        EXPECT_EQ(IniFile::readValue(p, "main", "webdir"), c.read);
    }
}

TEST(IniFile, RandomWritesReadBackThroughTheFile)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    // Prints the seed with any failure, so that the same sequence of writes can be repeated.
    SCOPED_TRACE(seed);
    QRandomGenerator rng(seed);
    // Returns 1 to "most" characters, since bounded(4) gives 0 to 3.
    const auto pick = [&](const QString& from, int most) {
        QString out;
        for (int n = 1 + int(rng.bounded(most)); n > 0; --n)
            out += from.at(int(rng.bounded(from.size())));
        return out;
    };
    const core::TextEncoding encodings[] = {core::TextEncoding::Utf8, core::TextEncoding::Utf8Bom,
                                            core::TextEncoding::Utf16LE, core::TextEncoding::Utf16BE};
    for (int file = 0; file < 20; ++file) {
        TempTree t;
        const core::TextEncoding enc = encodings[rng.bounded(4)];
        // The line stands before any section, so no write may touch it. It also lets the reader
        // recognise the encoding, which must be the same after the last save.
        const QByteArray head = core::encodeText(QStringLiteral("; kept as it is\r\n"), enc);
        const QString p = t.write("r.ini", head);
        // What each name (ignoring case) holds, and the file read back after every few writes.
        QMap<QString, QString> model;
        IniFile ini(p);
        for (int w = 0; w < 40; ++w) {
            // Names made only of blanks become empty here and are skipped below, because
            // writeString refuses them.
            const QString section = pick(QStringLiteral("aBя] ._"), 4).trimmed();
            // Neither '=' nor '[' is among the characters, as keys with them can be refused;
            // values may hold both.
            const QString key = pick(QStringLiteral("kEя]_."), 3);
            // A quoted value keeps anything but a line break; a plain one is read back trimmed.
            const QString text = pick(QStringLiteral("v Я;=\"#[]\t%"), 8);
            const bool quoted = rng.bounded(2) == 0;
            if (section.isEmpty())
                continue;
            ASSERT_TRUE(ini.writeString(section, key, quoted ? '"' + text + '"' : text));
            QString expected = quoted ? text : core::trimCtl(text);
            // A plain value can form a pair of quotes by chance: the reader turns "v" in quotes
            // into v, while a single quote stays because it is no pair.
            if (!quoted && expected.size() >= 2 && expected.startsWith('"') && expected.endsWith('"'))
                expected = expected.mid(1, expected.size() - 2);
            // Later writes to a name replace earlier ones, as in the file. The folded names are
            // also the ones looked up at the end, so a key written as E is asked for as e. The
            // separator \x1f is in neither alphabet, so the split below is exact.
            model.insert(section.toCaseFolded() + '\x1f' + key.toCaseFolded(), expected);
            // About one write in eight saves and reloads, so later writes also work on parsed
            // lines and not only on those added in memory.
            if (rng.bounded(8) == 0) {
                ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();
                ini = IniFile(p);
            }
        }
        ASSERT_TRUE(ini.save());
        const IniFile back(p);
        EXPECT_EQ(back.encoding(), enc);
        EXPECT_TRUE(t.read("r.ini").startsWith(head));
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            const QStringList names = it.key().split('\x1f');
            EXPECT_EQ(back.readString(names[0], names[1], "<missing>"), it.value()) << names.join('/').toStdString();
        }
    }
}

TEST(IniFile, FilesWithAMarkKeepEncodingAndMark)
{
    const QString body = QStringLiteral("[main]\r\nprofile=\"Мой профиль\"\r\nlang=Russian\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        core::TextEncoding enc;
    };
    const Case cases[] = {
        {"utf-8", "\xEF\xBB\xBF" + body.toUtf8(), core::TextEncoding::Utf8Bom},
        {"utf-16le", core::encodeText(body, core::TextEncoding::Utf16LE), core::TextEncoding::Utf16LE},
        {"utf-16be", core::encodeText(body, core::TextEncoding::Utf16BE), core::TextEncoding::Utf16BE},
    };
    for (const Case& c : cases) {
        TempTree t;
        IniFile ini(t.write("a.ini", c.bytes));
        EXPECT_EQ(ini.readString("main", "profile"), "Мой профиль") << c.name;
        ASSERT_TRUE(ini.writeString("main", "lang", "English"));
        ASSERT_TRUE(ini.writeString("main", "новый", "да"));
        ASSERT_TRUE(ini.save());
        // The changed line keeps its \r\n, while the added one ends in \n although the rest of the
        // file uses \r\n.
        const QString expected = QStringLiteral("[main]\r\nprofile=\"Мой профиль\"\r\nlang=English\r\nновый=да\n");
        EXPECT_EQ(t.read("a.ini"), core::encodeText(expected, c.enc)) << c.name;
    }
}

TEST(IniFile, BatchWritesTheFileOnceAndRefusesBrokenEntries)
{
    TempTree t;
    const QString p = t.write("a.ini", "[main]\na=1\n");
    IniFile ini(p);
    EXPECT_TRUE(ini.writeString("main", "a", "2"));
    EXPECT_TRUE(ini.writeString("ports", "httpport", "80"));
    EXPECT_EQ(ini.readString("main", "a"), "2"); // reads see the unsaved state
    EXPECT_EQ(t.read("a.ini"), QByteArray("[main]\na=1\n"));

    // Input that would add lines or keys to the file is refused and changes nothing.
    const char* refused[][3] = {
        {"main", "profile", "x\n[main]\nadmin=1"},
        {"main", "a\r", "1"},
        {"ma\nin", "a", "1"},
        {"main", "a=b", "1"},
        {"main", "[x]", "1"},
        {"main", "  ", "1"},
        {"", "a", "1"},
    };
    // For example, key "a=b" with value 1 would give the line a=b=1, which reads back as key "a"
    // with value "b=1".
    for (const auto& r : refused)
        EXPECT_FALSE(ini.writeString(r[0], r[1], r[2])) << r[0] << "/" << r[1];

    ASSERT_TRUE(ini.save());
    EXPECT_EQ(t.read("a.ini"), QByteArray("[main]\na=2\n[ports]\nhttpport=80\n"));
}

TEST(IniFile, FailedWritesReportAndLeaveTheOldFile)
{
    TempTree t;
    t.write("userdata", "a file where the folder should be");
    QString err;
    EXPECT_FALSE(IniFile::writeValue(t.file("missing/init.ini"), "main", "a", "1", &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(QFile::exists(t.file("missing")));
    // Emptied so that the next check cannot pass on the text of the first failure.
    err.clear();
    EXPECT_FALSE(IniFile::writeValue(t.file("userdata/init.ini"), "main", "a", "1", &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(t.read("userdata"), QByteArray("a file where the folder should be"));

    // A file that exists but cannot be read is never replaced by a new one holding only the new key.
    t.mkdir("dir.ini");
    // A folder in the file's place cannot be read even by root, whereas a mode of 0 would not stop
    // root.
    IniFile unreadable(t.file("dir.ini"));
    EXPECT_FALSE(unreadable.isReadable());
    // The change is accepted in memory; the refusal comes from save.
    EXPECT_TRUE(unreadable.writeString("main", "a", "1"));
    EXPECT_FALSE(unreadable.save());
    EXPECT_FALSE(unreadable.errorString().isEmpty());
}

// The panel's ini files hold the web page's password, the installation key and the mail passwords:
// whichever write changes them (the key made at start-up, a language or profile chosen, a save), the
// file is left readable by its owner only, also when it was readable by others before.
TEST(IniFile, EveryWriteLeavesTheFileToItsOwner)
{
    TempTree t;
    const QString init = t.write("init.ini", "[main]\npass=\"secret\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(init).constData(), 0644), 0);
    ASSERT_TRUE(IniFile::writeValue(init, "main", "key", "0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_TRUE(testsupport::readFile(init).contains("key=0123456789ABCDEF"));
    // Qt reports rights for the owner and, separately, for the current user. The latter are masked
    // out, so 0600 leaves just the two owner flags, while 0644 would also leave those of group and
    // others.
    EXPECT_EQ(QFile::permissions(init) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);

    // The folder is made only afterwards: loading a missing file needs no folder, saving does.
    IniFile fresh(t.file("profiles/New.ini"));
    t.mkdir("profiles");
    ASSERT_TRUE(fresh.writeString("sendmail", "auth_password", "\"mail\""));
    ASSERT_TRUE(fresh.save());
    EXPECT_EQ(QFile::permissions(fresh.path()) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
}

TEST(IniFile, SchemaListsEveryKeyOnceInWriteOrder)
{
    QSet<QString> seen;
    QStringList defaultOnly;
    for (const core::SettingKey& k : core::settingKeys()) {
        // Keys are compared in lower case because IniFile ignores case; two spellings of one name
        // would share a line.
        const QString id = QString::number(int(k.file)) + k.section + "/" + QString(k.key).toLower();
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
        if (k.defaultOnly)
            defaultOnly << k.key;
        EXPECT_EQ(k.maxIndex > 0, k.form == SettingForm::Index) << k.key;
    }
    EXPECT_EQ(defaultOnly, QStringList({"pginitencode", "pginitlocale", "showversion", "redis_log", "fzone"}));

    // Writing the saved keys into an empty profile in the save's order (main up to logreadsize, ports,
    // the rest of main, ftp, email, sendmail) lays the file out section by section in table order.
    TempTree t;
    IniFile ini(t.file("p.ini"));
    // Writes the saved profile keys of one section from "from" to "to", both included, in table
    // order. If "from" is not found nothing is written, and the key comparison below then fails.
    const auto write = [&](const QString& section, const char* from, const char* to) {
        bool on = false;
        for (const core::SettingKey& k : core::settingKeys()) {
            if (k.file != SettingsFile::ProfileIni || section != k.section || !k.saved)
                continue;
            on = on || QString(k.key) == from;
            if (on) {
                ASSERT_TRUE(ini.writeString(k.section, k.key, core::formatSetting(k.form, "1")));
            }
            if (on && QString(k.key) == to)
                return;
        }
    };
    // New sections go to the end of the file and new keys to the end of their section. The later
    // "main" calls therefore extend the first section instead of opening another, which gives four
    // sections from six calls.
    write("main", "debugmode", "logreadsize");
    write("ports", "mysqlport", "sftpport");
    write("main", "allow", "httpcharset");
    write("ftp", "ftp", "ftpcommandtimeout");
    write("main", "email", "email");
    write("sendmail", "smtp_ssl", "force_sender");
    ASSERT_TRUE(ini.save());
    const IniFile back(t.file("p.ini"));
    EXPECT_EQ(back.sections(), QStringList({"main", "ports", "ftp", "sendmail"}));
    for (const char* section : {"main", "ports", "ftp", "sendmail"}) {
        QStringList expected;
        for (const core::SettingKey& k : core::settingKeys())
            if (k.file == SettingsFile::ProfileIni && QString(section) == k.section && k.saved)
                expected << k.key;
        EXPECT_EQ(back.keys(section), expected) << section;
    }
    // The expected lists come from the same table as the writes, so a key lost from the table
    // would go unnoticed there; the fixed count catches it.
    EXPECT_EQ(back.keys("main").size(), 48);
    EXPECT_EQ(back.readString("main", "webdir"), "1");
    // Quoted: webdir, folders, eight version folders, three program paths, eight mail settings.
    EXPECT_EQ(t.read("p.ini").count("\"1\""), 21);

    // init.ini: the save writes port..speed, the reset profile..wait, in these orders.
    QStringList saved, reset;
    for (const core::SettingKey& k : core::settingKeys()) {
        if (k.file != SettingsFile::InitIni)
            continue;
        if (k.saved)
            saved << k.key;
        // A key can belong to both lists: "port" does, while "lang" and "speed" are only saved and
        // "profile" is only reset.
        if (k.reset || k.credential)
            reset << k.key;
    }
    EXPECT_EQ(saved, QStringList({"port", "login", "pass", "web", "autostart", "admin", "clearlogs", "checkupdate",
                                  "lang", "skin", "wait", "speed"}));
    EXPECT_EQ(reset, QStringList({"profile", "port", "login", "pass", "web", "autostart", "admin", "clearlogs",
                                  "checkupdate", "skin", "wait"}));
}
