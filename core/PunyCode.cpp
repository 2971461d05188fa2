#include "PunyCode.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <string>

namespace core
{

namespace
{

constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr char kDelimiter = '-';
// The state values are 32-bit counters; code points run to U+10FFFF, surrogates excluded.
constexpr uint32_t kMaxInt = 0xFFFFFFFF;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool isBasic(uint32_t cp)
{
    return cp < 0x80;
}

bool isCodePoint(uint32_t cp)
{
    return cp <= kMaxCodePoint && (cp < 0xD800 || cp > 0xDFFF);
}

// 0..25 are "a".."z", 26..35 are "0".."9".
char encodeDigit(uint32_t d)
{
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

uint32_t decodeDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return kBase;
}

uint32_t threshold(uint32_t k, uint32_t bias)
{
    if (k <= bias)
        return kTMin;
    if (k >= bias + kTMax)
        return kTMax;
    return k - bias;
}

uint32_t adapt(uint32_t delta, uint32_t numPoints, bool firstTime)
{
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

const QLatin1String kAceMark("xn--");

} // namespace

int PunycodeEncode(uint32_t inputLength, const char32_t* input, uint32_t& outputLength, char* output)
{
    const bool measure = output == nullptr;
    const uint32_t maxOut = outputLength;
    uint32_t out = 0;

    for (uint32_t j = 0; j < inputLength; ++j) {
        if (!isCodePoint(input[j]))
            return punycodeBadInput;
    }
    for (uint32_t j = 0; j < inputLength; ++j) {
        if (!isBasic(input[j]))
            continue;
        if (!measure) {
            if (maxOut - out < 2)
                return punycodeBigOutput;
            output[out] = static_cast<char>(input[j]);
        }
        ++out;
    }

    uint32_t h = out;
    const uint32_t b = out;
    if (b > 0) {
        if (!measure)
            output[out] = kDelimiter;
        ++out;
    }

    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    while (h < inputLength) {
        uint32_t m = kMaxInt;
        for (uint32_t j = 0; j < inputLength; ++j) {
            if (input[j] >= n && input[j] < m)
                m = input[j];
        }
        if (m - n > (kMaxInt - delta) / (h + 1))
            return punycodeOverflow;
        delta += (m - n) * (h + 1);
        n = m;

        for (uint32_t j = 0; j < inputLength; ++j) {
            if (input[j] < n) {
                if (++delta == 0)
                    return punycodeOverflow;
            }
            if (input[j] != n)
                continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                if (!measure && out >= maxOut)
                    return punycodeBigOutput;
                const uint32_t t = threshold(k, bias);
                if (q < t)
                    break;
                if (!measure)
                    output[out] = encodeDigit(t + (q - t) % (kBase - t));
                ++out;
                q = (q - t) / (kBase - t);
            }
            if (!measure)
                output[out] = encodeDigit(q);
            ++out;
            bias = adapt(delta, h + 1, h == b);
            delta = 0;
            ++h;
        }
        ++delta;
        ++n;
    }
    outputLength = out;
    return punycodeSuccess;
}

int PunycodeDecode(uint32_t inputLength, const char* input, uint32_t& outputLength, char32_t* output)
{
    const bool measure = output == nullptr;
    const uint32_t maxOut = outputLength;

    // The basic code points are those before the last delimiter.
    uint32_t b = 0;
    for (uint32_t j = 0; j < inputLength; ++j) {
        if (input[j] == kDelimiter)
            b = j;
    }
    if (!measure && b > maxOut)
        return punycodeBigOutput;
    for (uint32_t j = 0; j < b; ++j) {
        const auto c = static_cast<unsigned char>(input[j]);
        if (!isBasic(c))
            return punycodeBadInput;
        if (!measure)
            output[j] = c;
    }
    uint32_t out = b;

    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    for (uint32_t in = b > 0 ? b + 1 : 0; in < inputLength; ++out) {
        const uint32_t oldi = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= inputLength)
                return punycodeBadInput;
            const uint32_t digit = decodeDigit(static_cast<unsigned char>(input[in++]));
            if (digit >= kBase)
                return punycodeBadInput;
            if (digit > (kMaxInt - i) / w)
                return punycodeOverflow;
            i += digit * w;
            const uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return punycodeOverflow;
            w *= kBase - t;
        }
        bias = adapt(i - oldi, out + 1, oldi == 0);
        if (i / (out + 1) > kMaxInt - n)
            return punycodeOverflow;
        n += i / (out + 1);
        i %= out + 1;
        // A basic code point can only be written as itself, and nothing beyond the code points decodes.
        if (isBasic(n) || !isCodePoint(n))
            return punycodeBadInput;
        if (!measure) {
            if (out >= maxOut)
                return punycodeBigOutput;
            std::memmove(output + i + 1, output + i, (out - i) * sizeof(char32_t));
            output[i] = static_cast<char32_t>(n);
        }
        ++i;
    }
    outputLength = out;
    return punycodeSuccess;
}

namespace
{

// The code points of `text`; false when it holds a surrogate without its pair.
bool codePoints(QStringView text, std::u32string* points)
{
    points->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            points->push_back(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            return false;
        } else {
            points->push_back(unit);
        }
    }
    return true;
}

// The encoding of `points`; false when it fails.
bool encodeLabel(const std::u32string& points, QByteArray* encoded)
{
    const auto length = static_cast<uint32_t>(points.size());
    uint32_t room = 0;
    if (PunycodeEncode(length, points.data(), room, nullptr) != punycodeSuccess)
        return false;
    encoded->resize(room);
    return PunycodeEncode(length, points.data(), room, encoded->data()) == punycodeSuccess;
}

} // namespace

QByteArray DomainToAscii(const QString& Host)
{
    QByteArray result;
    std::u32string points;
    bool first = true;
    for (const QStringView label : QStringView(Host).split(QLatin1Char('.'))) {
        if (!first)
            result += '.';
        first = false;
        QByteArray encoded;
        const bool ascii = std::all_of(label.begin(), label.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii && codePoints(label, &points) && encodeLabel(points, &encoded))
            result += kAceMark.latin1() + encoded;
        else
            result += label.toUtf8();
    }
    return result;
}

QString DomainToUnicode(const QString& Host)
{
    QStringList labels = Host.split(QLatin1Char('.'));
    for (QString& label : labels) {
        // Only a label that starts with the mark is an encoded one; "myxn--site" is a name of its own.
        if (!label.startsWith(kAceMark, Qt::CaseInsensitive))
            continue;
        const QString rest = label.mid(kAceMark.size());
        const QString decoded = PunyDecodeLabel(rest.toUtf8());
        if (decoded != rest) // else it does not decode, and is shown as it stands, mark and all
            label = decoded;
    }
    return labels.join(QLatin1Char('.'));
}

QString PunyDecodeLabel(const QByteArray& Label)
{
    const auto length = static_cast<uint32_t>(Label.size());
    uint32_t count = 0;
    const int status = PunycodeDecode(length, Label.constData(), count, nullptr);
    if (status != punycodeSuccess || count == length)
        return QString::fromUtf8(Label);
    std::u32string points(count, U'\0');
    PunycodeDecode(length, Label.constData(), count, points.data());
    if (std::all_of(points.begin(), points.end(), [](char32_t c) { return c < 0x80; }))
        return QString::fromUtf8(Label); // no encoder writes a label of basic code points this way
    // Only the label's own encoding is taken for it: the one that encoding the result gives back (in
    // either case), so that no two labels are shown alike and each opens what it shows.
    QByteArray again;
    if (!encodeLabel(points, &again) || again.compare(Label, Qt::CaseInsensitive) != 0)
        return QString::fromUtf8(Label);
    return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}

QString WidenAnsi(const QByteArray& S)
{
    return QString::fromLatin1(S);
}

} // namespace core
