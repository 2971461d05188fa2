#pragma once

// International host names: the Bootstring codec of the "xn--" labels (Punycode parameters) on Unicode
// code points, and the conversion of whole host names in both directions built on it. Nothing else of
// the IDNA rules is applied (no case folding, no normalisation, no check of allowed characters): the
// menu shows what the site tables hold and the browser gets what the user named.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace core
{

enum PunycodeStatus : int {
    punycodeSuccess = 0,
    punycodeBadInput = 1,  // a byte that is no digit, or a value that is no code point (a surrogate,
                           // beyond U+10FFFF, a basic one where only others may be)
    punycodeBigOutput = 2, // the output does not fit the given room
    punycodeOverflow = 3,  // a state value passes its 32-bit counter
};

// Encodes inputLength code points. On entry outputLength is the room in output; on success it is the
// number of bytes produced. With output null nothing is written and no room is checked: the call only
// measures, so that a second call can convert into exactly that much room.
int PunycodeEncode(uint32_t inputLength, const char32_t* input, uint32_t& outputLength, char* output);

// Decodes inputLength bytes (digits in either case) into code points; outputLength as above, counted
// in code points.
int PunycodeDecode(uint32_t inputLength, const char* input, uint32_t& outputLength, char32_t* output);

// The ASCII form of a host name (UTF-8 bytes): each label holding a character from U+0080 up becomes
// "xn--" and its encoding; all-ASCII labels, empty ones and labels that cannot be encoded (a surrogate
// without its pair) stay as they are.
QByteArray DomainToAscii(const QString& Host);

// The display form of a host name: each label that starts with "xn--" (any case) is decoded; a label
// that does not decode is shown as it stands, mark and all; empty labels are kept.
QString DomainToUnicode(const QString& Host);

// One label without its "xn--" mark, decoded for display; returned as it is when it does not decode,
// when its decoding has as many code points as the label has bytes, when it decodes to basic code
// points only, or when it is not the encoding of what it decodes to (a second spelling of a name).
QString PunyDecodeLabel(const QByteArray& Label);

// One UTF-16 unit per byte, with the byte's value (no code-page conversion).
QString WidenAnsi(const QByteArray& S);

} // namespace core
