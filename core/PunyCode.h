#pragma once

// International host names: the Bootstring codec of the "xn--" labels (Punycode parameters) on UTF-16
// code units, and the conversion of whole host names in both directions built on it. Nothing else of
// the IDNA rules is applied (no case folding, no normalisation, no check of allowed characters): the
// menu shows what the site tables hold and the browser gets what the user named.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace core
{

enum PunycodeStatus : int {
    punycodeSuccess = 0,
    punycodeBadInput = 1,
    punycodeBigOutput = 2, // the output does not fit the given room
    punycodeOverflow = 3,  // a state value passes 65535
};

// Encodes inputLength UTF-16 units. On entry outputLength is the room in output; on success it is the
// number of bytes produced. With output null nothing is written and no room is checked: the call only
// measures, so that a second call can convert into exactly that much room.
int PunycodeEncode(uint32_t inputLength, const char16_t* input, uint32_t& outputLength, char* output);

// Decodes inputLength bytes (digits in either case) into UTF-16 units; outputLength as above, counted
// in units.
int PunycodeDecode(uint32_t inputLength, const char* input, uint32_t& outputLength, char16_t* output);

// The ASCII form of a host name (UTF-8 bytes): each label holding a unit from 128 up becomes "xn--" and
// its encoding; all-ASCII labels, empty ones and labels that cannot be encoded stay as they are.
QByteArray DomainToAscii(const QString& Host);

// The display form of a host name: each dot-separated piece that holds "xn--" (any case) loses every
// such mark and is decoded; a piece that does not decode stays, without its marks.
QString DomainToUnicode(const QString& Host);

// One label without its "xn--" mark, decoded for display; returned as it is when it does not decode or
// when its decoding has as many units as the label has bytes.
QString PunyDecodeLabel(const QByteArray& Label);

// One UTF-16 unit per byte, with the byte's value (no code-page conversion).
QString WidenAnsi(const QByteArray& S);

} // namespace core
