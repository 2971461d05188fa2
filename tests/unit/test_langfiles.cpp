// The shipped language files: each must load the way the panel reads them (root element's direct
// children, element name = key, plain text), all three must carry the same keys, and every key the
// panel uses must be there with a real text. A missing key only shows up later as a settings-map error
// where the text is used, so it is caught here.

#include "support/TestSupport.h"

#include "core/Globals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace
{

const QStringList kLanguages{QStringLiteral("Russian"), QStringLiteral("Ukrainian"), QStringLiteral("English")};

QString langPath(const QString& name)
{
    return QStringLiteral(TAVRIX_SOURCE_DIR "/stack/modules/system/langs/") + name + QStringLiteral(".xml");
}

struct LangFile {
    QMap<QString, QString> texts; // key -> raw text ("%" not yet turned into line breaks)
    QStringList duplicates;
    QString error;
};

// Reads a language file the way the loader does: every direct child of the root is one text.
LangFile readLangFile(const QString& path)
{
    LangFile out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot open ") + path;
        return out;
    }
    QXmlStreamReader xml(&f);
    if (!xml.readNextStartElement()) {
        out.error = QStringLiteral("no root element");
        return out;
    }
    while (xml.readNextStartElement()) {
        const QString key = xml.name().toString();
        // Children must hold plain text only; a nested element is an error here.
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (out.texts.contains(key))
            out.duplicates << key;
        out.texts.insert(key, text);
    }
    if (xml.hasError())
        out.error = xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber());
    return out;
}

QStringList usedKeys()
{
    QFile f(testsupport::fixture(QStringLiteral("langkeys.txt")));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList keys;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString key = line.trimmed();
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

class LangFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const QString& name : kLanguages)
            files_.insert(name, readLangFile(langPath(name)));
    }
    static QMap<QString, LangFile> files_;
};

QMap<QString, LangFile> LangFiles::files_;

TEST_F(LangFiles, ParseCleanlyWithWellFormedKeysAndRealTexts)
{
    static const QRegularExpression keyForm(QStringLiteral("^sv[0-9]+$"));
    for (const QString& name : kLanguages) {
        SCOPED_TRACE(name.toStdString());
        const LangFile& lf = files_.value(name);
        ASSERT_TRUE(lf.error.isEmpty()) << lf.error.toStdString();
        EXPECT_TRUE(lf.duplicates.isEmpty()) << lf.duplicates.join(QLatin1Char(' ')).toStdString();
        ASSERT_FALSE(lf.texts.isEmpty());
        for (auto it = lf.texts.cbegin(); it != lf.texts.cend(); ++it) {
            EXPECT_TRUE(keyForm.match(it.key()).hasMatch()) << it.key().toStdString();
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString() << " is empty";
        }
    }
}

TEST_F(LangFiles, AllLanguagesHoldEveryUsedKeyAndTheSameKeySet)
{
    const QStringList used = usedKeys();
    ASSERT_GT(used.size(), 200) << "tests/fixtures/langkeys.txt is missing or short";

    const QList<QString> reference = files_.value(kLanguages.first()).texts.keys();
    const QSet<QString> referenceSet(reference.cbegin(), reference.cend());
    for (const QString& name : kLanguages) {
        SCOPED_TRACE(name.toStdString());
        const LangFile& lf = files_.value(name);
        for (const QString& key : used)
            EXPECT_TRUE(lf.texts.contains(key)) << key.toStdString() << " missing";
        const QList<QString> keys = lf.texts.keys();
        EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()), referenceSet);
    }
}

// Some texts are glued to a number, a name or another text with no blank added by the code, and some
// are searched or embedded by it; the files must keep those shapes in every language.
TEST_F(LangFiles, TextsThatOthersJoinOrSearchKeepTheirShape)
{
    const QStringList leadingBlank{
        QStringLiteral("sv32"),  // "Nginx" + text: the queries log tab
        QStringLiteral("sv33"),  // "Nginx" + text: the error log tab
        QStringLiteral("sv136"), // elapsed seconds + unit
        QStringLiteral("sv273"), QStringLiteral("sv274"), QStringLiteral("sv276"),
        QStringLiteral("sv282"), // value or "Warning:" + closing text of a requirement line
        QStringLiteral("sv8"),   // "Writing the configuration of" + the tool's menu caption
    };
    const QStringList trailingBlank{
        QStringLiteral("sv65"),  // text + elapsed seconds (stop)
        QStringLiteral("sv105"), // text + elapsed seconds (start)
        QStringLiteral("sv108"), // greeting + application title
    };
    for (const QString& name : kLanguages) {
        SCOPED_TRACE(name.toStdString());
        const auto& t = files_.value(name).texts;
        for (const QString& key : leadingBlank)
            EXPECT_TRUE(t.value(key).startsWith(QLatin1Char(' '))) << key.toStdString();
        for (const QString& key : trailingBlank)
            EXPECT_TRUE(t.value(key).endsWith(QLatin1Char(' '))) << key.toStdString();

        // The address check replaces "0.0.0.0" in this text by the refused address.
        EXPECT_TRUE(t.value(QStringLiteral("sv266")).contains(QStringLiteral("0.0.0.0")));

        // The header of generated files: one comment line, also inside an XML comment and a PHP block.
        const QString header = t.value(QStringLiteral("sv288"));
        EXPECT_FALSE(header.contains(QLatin1Char('%')));
        EXPECT_FALSE(header.contains(QStringLiteral("--")));
        EXPECT_FALSE(header.contains(QStringLiteral("?>")));
    }
}

// The panel's own log lines: the current language's text with its numbered places filled in one pass,
// or the English fallback while no language (or one without the key) is loaded.
TEST(LangFormat, FillsTheLanguageTextOrTheFallback)
{
    auto& settings = core::globals().Settings;
    settings.Clear();
    EXPECT_EQ(core::langFormat("sv2019", "Still running after the stop: {1}", {QStringLiteral("/x/httpd")}),
              QStringLiteral("Still running after the stop: /x/httpd"));
    settings.SetVar(QStringLiteral("sv2002"), QStringLiteral("Пропущено: {1} \"{2}\" ({3})"));
    EXPECT_EQ(core::langFormat("sv2002", "Skipped: {1} \"{2}\" ({3})",
                               {QStringLiteral("site"), QStringLiteral("{3}"), QStringLiteral("why")}),
              QStringLiteral("Пропущено: site \"{3}\" (why)"));
    EXPECT_EQ(core::langFormat("sv2002", "", {QStringLiteral("only one")}),
              QStringLiteral("Пропущено: only one \"{2}\" ({3})"));
    settings.Clear();
}

} // namespace
