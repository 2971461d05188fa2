#include "ChoiceLists.h"

#include "core/Helpers.h"
#include "core/VirtualDriveRule.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QVariant>

namespace settings
{

namespace
{

// Each list is kept as one literal, names separated by single blanks.
const char* const kCharsets =
    "big5 cp-866 dos-720 dos-862 gb2312 iso-8859-1 iso-8859-2 iso-8859-3 iso-8859-4 iso-8859-5 "
    "iso-8859-6 iso-8859-7 iso-8859-8 iso-8859-9 iso-8859-13 iso-2022-jp iso-2022-kr koi8-r koi8-u "
    "MacCyrillic us-ascii utf-8 utf-16 windows-874 windows-1250 windows-1251 windows-1252 windows-1253 "
    "windows-1254 windows-1255 windows-1256 windows-1257 windows-1258";

const char* const kCollations =
    "armscii8_bin armscii8_general_ci ascii_bin ascii_general_ci big5_bin big5_chinese_ci binary "
    "cp1250_bin cp1250_croatian_ci cp1250_czech_cs cp1250_general_ci cp1250_polish_ci cp1251_bin "
    "cp1251_bulgarian_ci cp1251_general_ci cp1251_general_cs cp1251_ukrainian_ci cp1256_bin "
    "cp1256_general_ci cp1257_bin cp1257_general_ci cp1257_lithuanian_ci cp850_bin cp850_general_ci "
    "cp852_bin cp852_general_ci cp866_bin cp866_general_ci cp932_bin cp932_japanese_ci dec8_bin "
    "dec8_swedish_ci eucjpms_bin eucjpms_japanese_ci euckr_bin euckr_korean_ci gb2312_bin "
    "gb2312_chinese_ci gbk_bin gbk_chinese_ci geostd8_bin geostd8_general_ci greek_bin greek_general_ci "
    "hebrew_bin hebrew_general_ci hp8_bin hp8_english_ci keybcs2_bin keybcs2_general_ci koi8r_bin "
    "koi8r_general_ci koi8u_bin koi8u_general_ci latin1_bin latin1_danish_ci latin1_general_ci "
    "latin1_general_cs latin1_german1_ci latin1_german2_ci latin1_spanish_ci latin1_swedish_ci "
    "latin2_bin latin2_croatian_ci latin2_czech_cs latin2_general_ci latin2_hungarian_ci latin5_bin "
    "latin5_turkish_ci latin7_bin latin7_estonian_cs latin7_general_ci latin7_general_cs macce_bin "
    "macce_general_ci macroman_bin macroman_general_ci sjis_bin sjis_japanese_ci swe7_bin "
    "swe7_swedish_ci tis620_bin tis620_thai_ci ucs2_bin ucs2_czech_ci ucs2_danish_ci ucs2_esperanto_ci "
    "ucs2_estonian_ci ucs2_general_ci ucs2_hungarian_ci ucs2_icelandic_ci ucs2_latvian_ci "
    "ucs2_lithuanian_ci ucs2_persian_ci ucs2_polish_ci ucs2_roman_ci ucs2_romanian_ci ucs2_sinhala_ci "
    "ucs2_slovak_ci ucs2_slovenian_ci ucs2_spanish2_ci ucs2_spanish_ci ucs2_swedish_ci ucs2_turkish_ci "
    "ucs2_unicode_ci ujis_bin ujis_japanese_ci utf16_bin utf16_czech_ci utf16_danish_ci "
    "utf16_esperanto_ci utf16_estonian_ci utf16_general_ci utf16_hungarian_ci utf16_icelandic_ci "
    "utf16_latvian_ci utf16_lithuanian_ci utf16_persian_ci utf16_polish_ci utf16_roman_ci "
    "utf16_romanian_ci utf16_sinhala_ci utf16_slovak_ci utf16_slovenian_ci utf16_spanish2_ci "
    "utf16_spanish_ci utf16_swedish_ci utf16_turkish_ci utf16_unicode_ci utf32_bin utf32_czech_ci "
    "utf32_danish_ci utf32_esperanto_ci utf32_estonian_ci utf32_general_ci utf32_hungarian_ci "
    "utf32_icelandic_ci utf32_latvian_ci utf32_lithuanian_ci utf32_persian_ci utf32_polish_ci "
    "utf32_roman_ci utf32_romanian_ci utf32_sinhala_ci utf32_slovak_ci utf32_slovenian_ci "
    "utf32_spanish2_ci utf32_spanish_ci utf32_swedish_ci utf32_turkish_ci utf32_unicode_ci utf8_bin "
    "utf8_czech_ci utf8_danish_ci utf8_esperanto_ci utf8_estonian_ci utf8_general_ci utf8_hungarian_ci "
    "utf8_icelandic_ci utf8_latvian_ci utf8_lithuanian_ci utf8_persian_ci utf8_polish_ci utf8_roman_ci "
    "utf8_romanian_ci utf8_sinhala_ci utf8_slovak_ci utf8_slovenian_ci utf8_spanish2_ci utf8_spanish_ci "
    "utf8_swedish_ci utf8_turkish_ci utf8_unicode_ci utf8mb4_bin utf8mb4_czech_ci utf8mb4_danish_ci "
    "utf8mb4_esperanto_ci utf8mb4_estonian_ci utf8mb4_general_ci utf8mb4_hungarian_ci "
    "utf8mb4_icelandic_ci utf8mb4_latvian_ci utf8mb4_lithuanian_ci utf8mb4_persian_ci utf8mb4_polish_ci "
    "utf8mb4_roman_ci utf8mb4_romanian_ci utf8mb4_sinhala_ci utf8mb4_slovak_ci utf8mb4_slovenian_ci "
    "utf8mb4_spanish2_ci utf8mb4_spanish_ci utf8mb4_swedish_ci utf8mb4_turkish_ci utf8mb4_unicode_ci";

// Letters a-z only: the names are folder names, compared as the panel always did.
QString upperAscii(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return out;
}

QString text(const core::TAssocArray& texts, const char* key)
{
    const QString k = QString::fromLatin1(key);
    return texts.IsSet(k) ? texts.GetVar(k) : QString();
}

QStringList hintsFor(const QStringList& entries, const std::function<bool(const QString&)>& wanted, const QString& line)
{
    QStringList out;
    out.reserve(entries.size());
    for (const QString& e : entries)
        out << (wanted(e) ? line : QString());
    return out;
}

} // namespace

const QList<VersionList>& versionLists()
{
    static const QList<VersionList> lists = {
        {"ComboBox18", "dnsdriver", "modules/dns", {}, true, "CheckBox28"},
        {"ComboBox17", "memcachedriver", "modules/memcached", {}, true, "CheckBox27"},
        {"ComboBox21", "redisdriver", "modules/redis", {}, true, nullptr},
        {"ComboBox3", "httpdriver", "modules/http", {}, false, nullptr},
        {"ComboBox4", "phpdriver", "modules/php", {}, false, nullptr},
        {"ComboBox12",
         "mysql_driver",
         "modules/database",
         {QStringLiteral("MySQL"), QStringLiteral("MariaDB")},
         true,
         "CheckBox25"},
        {"ComboBox5", "pg_driver", "modules/database", {QStringLiteral("PostgreSQL")}, true, "CheckBox3"},
        {"ComboBox13", "mongo_driver", "modules/database", {QStringLiteral("MongoDB")}, true, "CheckBox26"},
    };
    return lists;
}

bool holdsMarker(const QString& name, const QString& marker)
{
    return upperAscii(name).contains(upperAscii(marker));
}

QStringList versionFolders(const QString& folder, const QStringList& markers)
{
    QStringList out;
    // Sorted: the file system's own order would decide which folder an unknown setting selects.
    const QStringList names =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (markers.isEmpty() ||
            std::any_of(markers.begin(), markers.end(), [&](const QString& m) { return holdsMarker(name, m); }))
            out << name;
    }
    return out;
}

bool fillVersionList(QComboBox* box, const QStringList& folders, const QString& value, bool withNone,
                     const QString& noneText)
{
    box->clear();
    if (box->isEditable())
        box->clearEditText();
    if (withNone)
        box->addItem(noneText);
    box->addItems(folders);
    const int at = folders.indexOf(value);
    if (withNone) {
        // "none" is a word of the settings, never a folder: it always selects the "none" entry.
        const bool chosen = at >= 0 && value != QLatin1String("none");
        box->setCurrentIndex(chosen ? at + 1 : 0);
        return chosen;
    }
    box->setCurrentIndex(at >= 0 ? at : static_cast<int>(folders.size()) - 1);
    return box->currentIndex() >= 0;
}

QStringList httpCharsets()
{
    return QString::fromLatin1(kCharsets).split(QLatin1Char(' '));
}

QStringList collations()
{
    return QString::fromLatin1(kCollations).split(QLatin1Char(' '));
}

int charsetIndex(const QString& value)
{
    if (value == QLatin1String("notset"))
        return 0;
    const QStringList names = httpCharsets();
    const int at = names.indexOf(value);
    return (at >= 0 ? at : static_cast<int>(names.size()) - 1) + 1;
}

int collationIndex(const QString& value)
{
    const QStringList names = collations();
    const int at = names.indexOf(value);
    return at >= 0 ? at : static_cast<int>(names.size()) - 1;
}

QStringList folderPresets()
{
    return {QStringLiteral("public_html htdocs httpdocs"),
            QStringLiteral("public_html www\\htdocs http htdocs httpdocs public"),
            QStringLiteral("public_html www\\htdocs www http htdocs docs web httpdocs public html site")};
}

DriveLetters driveLetters(const QString& vdisk, const std::function<bool(const QString&)>& taken)
{
    DriveLetters out;
    const QString own = vdisk.toUpper();
    for (char c = 'A'; c <= 'Z'; ++c) {
        const QString letter = QString(QLatin1Char(c));
        if (letter != own && taken(letter))
            continue;
        out.letters << letter;
    }
    const int at = out.letters.indexOf(own);
    out.selected = at >= 0 ? at : static_cast<int>(out.letters.size()) - 1;
    return out;
}

bool driveLetterTaken(const QString& letter)
{
    for (const QString& name : {letter.toUpper(), letter.toLower()}) {
        const QFileInfo place(core::virtualDrivePath(name));
        if (place.exists() || place.isSymLink())
            return true;
    }
    return false;
}

AddressList addressList(const core::TAssocArray& addresses, const QString& realIp, const QString& allText)
{
    AddressList out;
    out.entries << QStringLiteral("127.0.0.1");
    for (const QString& address : addresses.keys()) {
        if (!addresses.GetVar(address).isEmpty())
            out.entries << address;
    }
    out.entries << allText;
    for (int i = 0; i < out.entries.size(); ++i) {
        const QString& e = out.entries.at(i);
        if (e == realIp || (e == allText && realIp == QLatin1String("*")))
            out.selected = i; // the last such entry wins
    }
    return out;
}

QStringList styleNames()
{
    QStringList names = {QStringLiteral("Windows"),        QStringLiteral("Amakrits"),
                         QStringLiteral("Amethyst Kamri"), QStringLiteral("Auric"),
                         QStringLiteral("Carbon"),         QStringLiteral("Glossy"),
                         QStringLiteral("Light"),          QStringLiteral("Luna"),
                         QStringLiteral("Sapphire Kamri"), QStringLiteral("Smokey Quartz Kamri"),
                         QStringLiteral("TabletDark"),     QStringLiteral("Turquoise Gray")};
    names.sort();
    return names;
}

QString styleInUse()
{
    const QString inUse = qApp ? qApp->property("skinInUse").toString() : QString();
    return inUse.isEmpty() ? QStringLiteral("Windows") : inUse;
}

QStringList webServerHints(const QStringList& entries, const core::TAssocArray& texts, bool vistaOrLater)
{
    QString line = text(texts, "sv275") + text(texts, "sv274");
    if (!vistaOrLater)
        line += QStringLiteral("\r\n") + text(texts, "sv275") + text(texts, "sv276");
    return hintsFor(
        entries, [](const QString& e) { return holdsMarker(e, QStringLiteral("Apache-2.4")); }, line);
}

QStringList phpHints(const QStringList& entries, const core::TAssocArray& texts, bool vistaOrLater)
{
    QString line = text(texts, "sv275") + text(texts, "sv273");
    if (!vistaOrLater)
        line += QStringLiteral("\r\n") + text(texts, "sv275") + text(texts, "sv276");
    return hintsFor(
        entries,
        [](const QString& e) {
            return holdsMarker(e, QStringLiteral("PHP-5.5")) || holdsMarker(e, QStringLiteral("PHP-5.6"));
        },
        line);
}

QStringList mongoHints(const QStringList& entries, const core::TAssocArray& texts, bool vistaOrLater)
{
    const QString line = text(texts, "sv275") + text(texts, "sv276");
    return hintsFor(
        entries, [&](const QString& e) { return !vistaOrLater && holdsMarker(e, QStringLiteral("MongoDB-2")); }, line);
}

QStringList redisHints(const QStringList& entries, const core::TAssocArray& texts, bool win64)
{
    const QString line = text(texts, "sv275") + text(texts, "sv282");
    return hintsFor(
        entries, [&](const QString& e) { return !win64 && holdsMarker(e, QStringLiteral("Redis")); }, line);
}

QStringList addressHints(const QStringList& entries, const core::TAssocArray& addresses)
{
    QStringList out;
    for (const QString& e : entries)
        out << (addresses.IsSet(e) ? addresses.GetVar(e) : QString());
    return out;
}

} // namespace settings
