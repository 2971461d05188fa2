#pragma once

// Reading a log in pieces: one line with its line feed, at most kPieceMax bytes of a longer line, or
// the unterminated end of the file. The file is read in large blocks so that a piece costs no system
// call of its own; only APR is used, so the module stays free of the panel's code.

#include <apr_file_io.h>

#include <cstddef>
#include <cstdint>

namespace logpeek
{

inline constexpr std::size_t kPieceSize = 512;              // the piece buffer, terminating zero included
inline constexpr std::size_t kPieceMax = kPieceSize - 1;    // longest piece
inline constexpr std::size_t kBlockSize = 128 * kPieceSize; // one read of the file
inline constexpr std::int64_t kMaxLines = 2147483647;       // largest line count a query can ask for

// The absolute value of the signed decimal number at the start of text (leading blanks and one sign
// allowed, the rest ignored), capped at kMaxLines; 0 when there are no digits or no text.
std::int64_t parseLineCount(const char* text);

class PieceReader
{
public:
    // buffer must hold kBlockSize bytes; it comes from the request's pool.
    PieceReader(apr_file_t* file, char* buffer) : file_(file), buf_(buffer) {}

    // The next piece, valid until the next call. At the end of the file it returns APR_EOF and the
    // next call reads again, so a file that grows is followed.
    apr_status_t next(const char** piece, std::size_t* length);
    // Drops the whole lines buffered before the first place where `text` occurs (all buffered whole
    // lines when it does not), and the whole pieces of the next line before that place: none of them
    // can contain it, so they need not be cut up and matched. What an earlier call searched is not
    // searched again, so a file without line feeds costs one search of each byte, not one per piece.
    void skipLinesWithout(const char* text, std::size_t length);
    // The whole lines buffered at the current position, each with its line feed, reading from the file
    // when none is buffered; valid until the next call of any reading function, and taken with skip().
    // No lines (*length 0) when the next piece is no whole line: a line longer than the buffer, or
    // the unterminated end of the file; next() then reads it piece by piece, and takes no more than
    // what was buffered while buffered() holds kPieceMax or more. APR_EOF at the end of the file.
    apr_status_t wholeLines(const char** lines, std::size_t* length);
    // Moves on by `length` bytes of what wholeLines() returned.
    void skip(std::size_t length) { pos_ += length; }
    std::size_t buffered() const { return len_ - pos_; }
    // True when the last piece ended the file without a line feed.
    bool lastWasEnd() const { return lastWasEnd_; }
    // True when the next piece may need a read from the file (the output should be flushed first).
    bool needsRead() const { return len_ - pos_ < kPieceSize; }
    // Forgets what is buffered after the file position was moved.
    void reset()
    {
        pos_ = len_ = searched_ = 0;
        textAtSearched_ = false;
    }
    // Reads `file` from its current position from now on.
    void restart(apr_file_t* file)
    {
        file_ = file;
        reset();
    }

private:
    apr_status_t fill();
    void forgetSearchBefore(std::size_t at);

    apr_file_t* file_;
    char* buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    // The buffered bytes from pos_ to searched_ hold no line feed and no start of the searched text;
    // when textAtSearched_, the text starts at searched_.
    std::size_t searched_ = 0;
    bool textAtSearched_ = false;
    bool lastWasEnd_ = false;
};

// Asked between the blocks of a long read whether to go on.
class ReadCheck
{
public:
    virtual bool goOn() = 0;

protected:
    ~ReadCheck() = default;
};

// Positions the file where its last `lines` lines begin, judged on `size` bytes (the size found when
// the request was mapped), as tail -n counts them: an unterminated last line is one of them. That is
// the byte after the (lines+1)-th line feed from the end (the lines-th when the last line has none),
// or the start of the file. The end is read backwards a block at a time, so only the end of a large file is read.
// A read error ends the search at the earliest line start found. `buffer` holds kBlockSize bytes.
// FirstSeekFailed: the file could not be positioned at all (the request fails); Lost: a later
// positioning failed, so the view has no place to start from; Stopped: `check` said not to go on.
enum class TailSeek { Positioned, FirstSeekFailed, Lost, Stopped };
TailSeek seekTailStart(apr_file_t* file, apr_off_t size, std::int64_t lines, char* buffer, ReadCheck& check);

} // namespace logpeek
