// The host-name codec: the published Bootstring samples both ways (state values capped at 65535, so
// the Chinese sample overflows), measuring before converting, each status code, and the host-name
// conversions the menu and the site-open command use.

#include "core/PunyCode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace core;

namespace
{

std::u16string units(std::initializer_list<char16_t> list)
{
    return std::u16string(list);
}

const std::u16string kArabic = units({0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644, 0x0645,
                                      0x0648, 0x0634, 0x0639, 0x0631, 0x0628, 0x064A, 0x061F});
const std::u16string kHebrew =
    units({0x05DC, 0x05DE, 0x05D4, 0x05D4, 0x05DD, 0x05E4, 0x05E9, 0x05D5, 0x05D8, 0x05DC, 0x05D0,
           0x05DE, 0x05D3, 0x05D1, 0x05E8, 0x05D9, 0x05DD, 0x05E2, 0x05D1, 0x05E8, 0x05D9, 0x05EA});
const std::u16string kChinese = units({0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587});

struct Encoded {
    int status;
    std::string text;
};

// Measures, then converts into exactly the measured room.
Encoded encode(const std::u16string& in)
{
    uint32_t room = 0;
    int status = PunycodeEncode(uint32_t(in.size()), in.data(), room, nullptr);
    if (status != punycodeSuccess)
        return {status, {}};
    std::string out(room, '\0');
    status = PunycodeEncode(uint32_t(in.size()), in.data(), room, out.data());
    out.resize(room);
    return {status, out};
}

struct Decoded {
    int status;
    std::u16string text;
};

Decoded decode(const std::string& in)
{
    uint32_t room = 0;
    int status = PunycodeDecode(uint32_t(in.size()), in.data(), room, nullptr);
    if (status != punycodeSuccess)
        return {status, {}};
    std::u16string out(room, u'\0');
    status = PunycodeDecode(uint32_t(in.size()), in.data(), room, out.data());
    out.resize(room);
    return {status, out};
}

std::u16string u16(const QString& s)
{
    return s.toStdU16String();
}

} // namespace

TEST(Punycode, PublishedSamplesRoundTripAndTheChineseOneOverflows)
{
    const struct {
        const char* name;
        std::u16string text;
        const char* encoded;
    } samples[] = {
        {"Arabic", kArabic, "egbpdaj6bu4bxfgehfvwxn"},
        {"Hebrew", kHebrew, "4dbcagdahymbxekheh6e0a7fei0b"},
        // No case annotation is written: the Cyrillic sample comes out in lower case.
        {"Russian", u16(QStringLiteral("почемужеонинеговорятпорусски")), "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
        {"mixed basic and CJK", u16(QStringLiteral("3年B組金八先生")), "3B-ww4c5e180e575a65lsy2b"},
        {"basic only", u"abc", "abc-"},
        {"empty", u"", ""},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        const Encoded e = encode(s.text);
        EXPECT_EQ(e.status, punycodeSuccess);
        EXPECT_EQ(e.text, s.encoded);
        const Decoded d = decode(s.encoded);
        EXPECT_EQ(d.status, punycodeSuccess);
        EXPECT_EQ(d.text, s.text);
    }
    // Upper-case digits decode too.
    EXPECT_EQ(decode("EGBPDAJ6BU4BXFGEHFVWXN").text, kArabic);

    EXPECT_EQ(encode(kChinese).status, punycodeOverflow);
    EXPECT_EQ(decode("ihqwcrb4cv8a8dqg056pqjye").status, punycodeOverflow);
}

TEST(Punycode, RoomIsCheckedOnlyWhenThereIsAnOutput)
{
    // Measuring needs no room at all and reports the full length.
    uint32_t room = 0;
    ASSERT_EQ(PunycodeEncode(uint32_t(kHebrew.size()), kHebrew.data(), room, nullptr), punycodeSuccess);
    EXPECT_EQ(room, 28u);

    // One byte short: the main loop runs out of room.
    std::string out(27, '\0');
    room = 27;
    EXPECT_EQ(PunycodeEncode(uint32_t(kHebrew.size()), kHebrew.data(), room, out.data()), punycodeBigOutput);
    // A basic code point is copied only while two bytes remain (itself and the delimiter).
    char one[1];
    room = 1;
    EXPECT_EQ(PunycodeEncode(1, u"a", room, one), punycodeBigOutput);

    const std::string hebrew = "4dbcagdahymbxekheh6e0a7fei0b";
    std::u16string units16(21, u'\0');
    room = 21;
    EXPECT_EQ(PunycodeDecode(uint32_t(hebrew.size()), hebrew.data(), room, units16.data()), punycodeBigOutput);
    // The basic code points before the delimiter do not fit.
    room = 2;
    EXPECT_EQ(PunycodeDecode(7, "abc-tda", room, units16.data()), punycodeBigOutput);
}

TEST(Punycode, DecoderRejectsBadInput)
{
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"not a digit", "ab$c"},
        {"ends inside a number", "z"},
        {"byte above 127 among the basic code points", "ab\xC3\xA9-tda"},
        {"delimiter only at the start", "-abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.input).status, punycodeBadInput);
    }
}

TEST(Punycode, DomainToAsciiEncodesOnlyTheLabelsThatNeedIt)
{
    const struct {
        QString host;
        QByteArray ascii;
    } cases[] = {
        {"Site.Example.TEST", "Site.Example.TEST"},
        {"пример.test", "xn--e1afmkfd.test"},
        {"админка.сайт.рф", "xn--80aalqkki.xn--80aswg.xn--p1ai"},
        {"www.München.de", "www.xn--Mnchen-3ya.de"},
        // An empty label stays empty, dots and all.
        {"a..b.", "a..b."},
        {"", ""},
        // A label that overflows stays as it is, as UTF-8.
        {QString::fromStdU16String(kChinese) + ".test", (QString::fromStdU16String(kChinese) + ".test").toUtf8()},
        // A unit just above 127 measures one byte longer than the label, yet is no ASCII.
        {QString(QChar(0x80)) + "a", "xn--a-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(DomainToAscii(c.host), c.ascii);
    }
    // What the site-open command hands the browser.
    EXPECT_EQ(WidenAnsi(DomainToAscii("пример.test")), "xn--e1afmkfd.test");
}

TEST(Punycode, DomainToUnicodeDecodesMarkedPieces)
{
    const struct {
        QString host;
        QString shown;
    } cases[] = {
        {"xn--e1afmkfd.xn--p1ai", "пример.рф"},
        {"www.XN--80ASWG.test", "www.сайт.test"},
        {"plain.test", "plain.test"},
        // The mark anywhere in a piece is taken out, and what remains is decoded.
        {"e1afxn--mkfd.test", "пример.test"},
        // A piece that does not decode stays, without its mark.
        {"xn--zz.test", "zz.test"},
        // The splitter's rules: trimmed, doubled dots once, no leading dot.
        {" .xn--p1ai..test ", "рф.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(DomainToUnicode(c.host), c.shown);
    }
}

TEST(Punycode, PunyDecodeLabelAndWidenAnsi)
{
    EXPECT_EQ(PunyDecodeLabel("e1afmkfd"), "пример");
    // Three letters decode to three units: taken for a plain label.
    EXPECT_EQ(PunyDecodeLabel("aaa"), "aaa");
    EXPECT_EQ(PunyDecodeLabel("ab$"), "ab$");

    EXPECT_EQ(WidenAnsi(QByteArray("\xE9", 1)), QString(QChar(0x00E9)));
    const QByteArray utf8 = QStringLiteral("é").toUtf8();
    EXPECT_EQ(WidenAnsi(utf8).size(), 2) << "one unit per byte, no decoding";
}
