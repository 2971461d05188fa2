#include "PunyCode.h"

#include "Helpers.h"

#include <cstring>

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
// Code points are UTF-16 units, so no state value may pass the largest unit.
constexpr uint32_t kMaxInt = 0xFFFF;

bool isBasic(uint32_t cp)
{
    return cp < 0x80;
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

int PunycodeEncode(uint32_t inputLength, const char16_t* input, uint32_t& outputLength, char* output)
{
    const bool measure = output == nullptr;
    const uint32_t maxOut = outputLength;
    uint32_t out = 0;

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
        // A delta already past the limit would make the room test wrap around.
        if (delta > kMaxInt || m - n > (kMaxInt - delta) / (h + 1))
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

int PunycodeDecode(uint32_t inputLength, const char* input, uint32_t& outputLength, char16_t* output)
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
        if (!measure) {
            if (out >= maxOut)
                return punycodeBigOutput;
            std::memmove(output + i + 1, output + i, (out - i) * sizeof(char16_t));
            output[i] = static_cast<char16_t>(n);
        }
        ++i;
    }
    outputLength = out;
    return punycodeSuccess;
}

QByteArray DomainToAscii(const QString& Host)
{
    QByteArray result;
    qsizetype start = 0;
    while (start <= Host.size()) {
        qsizetype end = Host.indexOf(QLatin1Char('.'), start);
        const bool dotted = end >= 0;
        if (!dotted)
            end = Host.size();
        const QString label = Host.mid(start, end - start);
        const auto* units = reinterpret_cast<const char16_t*>(label.utf16());
        const auto length = static_cast<uint32_t>(label.size());

        uint32_t room = 0;
        const int status = PunycodeEncode(length, units, room, nullptr);
        bool ascii = true;
        for (const QChar c : label)
            ascii = ascii && c.unicode() < 0x80;
        // Asking for the units below 128 directly: a label of a few units just above 127 can measure
        // one byte longer than itself and would otherwise pass for plain ASCII.
        if (label.isEmpty() || status != punycodeSuccess || ascii) {
            result += label.toUtf8();
        } else {
            QByteArray encoded(room, Qt::Uninitialized);
            PunycodeEncode(length, units, room, encoded.data());
            result += kAceMark.latin1();
            result += encoded;
        }
        if (dotted)
            result += '.';
        if (!dotted)
            break;
        start = end + 1;
    }
    return result;
}

QString DomainToUnicode(const QString& Host)
{
    QString result;
    for (QString piece : Split(QStringLiteral("."), Host)) {
        if (piece.contains(kAceMark, Qt::CaseInsensitive)) {
            piece.remove(kAceMark, Qt::CaseInsensitive);
            piece = PunyDecodeLabel(piece.toUtf8());
        }
        if (result.isEmpty())
            result = piece;
        else
            result += QLatin1Char('.') + piece;
    }
    return result;
}

QString PunyDecodeLabel(const QByteArray& Label)
{
    const auto length = static_cast<uint32_t>(Label.size());
    uint32_t units = 0;
    const int status = PunycodeDecode(length, Label.constData(), units, nullptr);
    if (status != punycodeSuccess || units == length)
        return QString::fromUtf8(Label);
    QString decoded(static_cast<qsizetype>(units), Qt::Uninitialized);
    PunycodeDecode(length, Label.constData(), units, reinterpret_cast<char16_t*>(decoded.data()));
    return decoded;
}

QString WidenAnsi(const QByteArray& S)
{
    return QString::fromLatin1(S);
}

} // namespace core
