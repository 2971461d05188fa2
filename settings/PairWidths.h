#pragma once

#include <QFont>
#include <QString>

#include <array>
#include <memory>

namespace settings
{

// The width QFontMetrics(font).horizontalAdvance(text) gives, for most texts of a list without shaping
// each of them: a text of printable ASCII with a letter in it (one Latin run) is the sum of its
// characters' advances, and each advance depends on nothing but the character and the one after it when
// the font's layout tables say so. The font is read once: no substitution of the default features may
// reach the characters, and the only positioning that may reach them is per glyph or per pair (the
// first glyph's advance). Characters that some rule may touch in another way, fonts whose tables cannot
// be read, and fonts with spacing or capitalization of their own leave their texts to be measured.
class PairWidths
{
public:
    // One table per font and resolution, shared by every grid that uses it (GUI thread only).
    static std::shared_ptr<PairWidths> of(const QFont& font);

    explicit PairWidths(const QFont& font);

    // The width in pixels, or -1 when the text has to be measured.
    int width(const QString& text);
    // Measuring showed a width different from width(): the font breaks the rule above, measure everything.
    void disable() { usable = false; }
    bool isUsable() const { return usable; }

private:
    static constexpr int first = 0x20;
    static constexpr int count = 0x7f - first;
    static constexpr int unknown = -1;

    qint64 fixedWidth(const QString& text) const; // in 1/64 pixel
    qint64 advance(int a, int b);                 // of a followed by b, in 1/64 pixel
    qint64 lastAdvance(int c);                    // of c at the end of a text

    QFont font;
    bool usable = false;
    std::array<bool, count> safe{};
    QChar context; // a letter whose advances are known to follow the rule, to make a run Latin
    std::array<qint64, count * count> pairs{};
    std::array<qint64, count> lasts{};
};

} // namespace settings
