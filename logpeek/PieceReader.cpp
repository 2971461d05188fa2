#include "PieceReader.h"

#include "TextSearch.h"

#include <apr_lib.h>

#include <cstring>

namespace logpeek
{

std::int64_t parseLineCount(const char* text)
{
    if (!text)
        return 0;
    while (apr_isspace(*text))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    std::int64_t n = 0;
    for (; apr_isdigit(*text); ++text) {
        n = n * 10 + (*text - '0');
        if (n >= kMaxLines)
            return kMaxLines; // the rest of the digits can only make it larger
    }
    return n;
}

void PieceReader::forgetSearchBefore(std::size_t at)
{
    if (searched_ < at) { // the pieces read since then went past what was searched
        searched_ = at;
        textAtSearched_ = false;
    }
}

apr_status_t PieceReader::fill()
{
    const std::size_t kept = len_ - pos_;
    if (pos_ > 0) {
        forgetSearchBefore(pos_);
        searched_ -= pos_;
        std::memmove(buf_, buf_ + pos_, kept);
        pos_ = 0;
        len_ = kept;
    }
    apr_size_t got = kBlockSize - len_;
    apr_status_t rv = apr_file_read(file_, buf_ + len_, &got);
    if (rv == APR_SUCCESS && got == 0)
        rv = APR_EOF;
    if (rv == APR_SUCCESS)
        len_ += got;
    return rv;
}

apr_status_t PieceReader::next(const char** piece, std::size_t* length)
{
    lastWasEnd_ = false;
    for (;;) {
        const std::size_t avail = len_ - pos_;
        const char* start = buf_ + pos_;
        if (const void* lf = std::memchr(start, '\n', avail < kPieceMax ? avail : kPieceMax)) {
            *length = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
        } else if (avail >= kPieceMax) {
            *length = kPieceMax;
        } else {
            const apr_status_t rv = fill();
            if (rv == APR_SUCCESS)
                continue;
            if (avail == 0)
                return rv;
            // What is left has no line feed: the unterminated end (or the bytes before a read error).
            *length = avail;
            lastWasEnd_ = APR_STATUS_IS_EOF(rv);
        }
        *piece = buf_ + pos_;
        pos_ += *length;
        return APR_SUCCESS;
    }
}

apr_status_t PieceReader::wholeLines(const char** lines, std::size_t* length)
{
    lastWasEnd_ = false;
    *lines = buf_ + pos_;
    *length = 0;
    for (;;) {
        const std::size_t avail = len_ - pos_;
        if (const void* lf = memrchr(buf_ + pos_, '\n', avail)) {
            *lines = buf_ + pos_;
            *length = static_cast<std::size_t>(static_cast<const char*>(lf) - *lines) + 1;
            return APR_SUCCESS;
        }
        if (avail >= kPieceMax) // a long line's pieces come first
            return APR_SUCCESS;
        const apr_status_t rv = fill();
        if (rv != APR_SUCCESS) // what is left goes piece by piece, as next() hands it out
            return len_ > pos_ ? APR_SUCCESS : rv;
    }
}

void PieceReader::skipLinesWithout(const char* text, std::size_t length)
{
    forgetSearchBefore(pos_);
    if (textAtSearched_)
        return; // no line feed before the text: nothing to drop until its piece has been read
    const char* start = buf_ + searched_;
    const std::size_t avail = len_ - searched_;
    const char* hit = findText(start, avail, text, length);
    const std::size_t span = hit ? static_cast<std::size_t>(hit - start) : avail;
    if (const void* lf = memrchr(start, '\n', span))
        pos_ = searched_ + static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
    if (hit) {
        searched_ += span;
        textAtSearched_ = true;
    } else {
        // The text may begin in the last bytes and go on in the next read: those are searched again.
        const std::size_t unsure = length > 0 ? length - 1 : 0;
        searched_ = len_ - pos_ > unsure ? len_ - unsure : pos_;
    }
    // Up to searched_ the line goes on without a line feed, so its pieces are whole kPieceMax runs;
    // those that end there cannot hold the text either.
    pos_ += (searched_ - pos_) / kPieceMax * kPieceMax;
}

namespace
{

apr_status_t seekTo(apr_file_t* file, apr_off_t offset)
{
    return apr_file_seek(file, APR_SET, &offset);
}

} // namespace

TailSeek seekTailStart(apr_file_t* file, apr_off_t size, std::int64_t lines, char* buffer, ReadCheck& check)
{
    if (size <= 0)
        return TailSeek::Positioned; // a freshly opened file is at its start
    // The file is cut into pieces counted from its start; a block is a run of whole pieces ending
    // where the previous block began, so the scan sees the same bytes in the same order.
    const auto piece = static_cast<apr_off_t>(kPieceSize);
    const auto block = static_cast<apr_off_t>(kBlockSize);
    apr_off_t end = size;
    apr_off_t lastPiece = size - (size % piece ? size % piece : piece);
    apr_off_t lineStart = 0; // the earliest line start found so far
    std::int64_t seen = 0;
    for (bool first = true;; first = false) {
        if (!check.goOn())
            return TailSeek::Stopped;
        const apr_off_t begin = lastPiece > block - piece ? lastPiece - (block - piece) : 0;
        apr_off_t at = begin;
        if (apr_file_seek(file, APR_SET, &at) != APR_SUCCESS) {
            if (first)
                return TailSeek::FirstSeekFailed;
            break;
        }
        apr_size_t count = static_cast<apr_size_t>(end - begin);
        if (apr_file_read_full(file, buffer, count, nullptr) != APR_SUCCESS)
            break; // the file shrank or could not be read
        // An unterminated last line is a line too (the newest line of a log being written), so the
        // line feeds to pass are one fewer.
        if (first && count > 0 && buffer[count - 1] != '\n' && ++seen > lines)
            return seekTo(file, end) == APR_SUCCESS ? TailSeek::Positioned : TailSeek::Lost;
        const void* lf;
        while (count > 0 && (lf = memrchr(buffer, '\n', count)) != nullptr) {
            count = static_cast<apr_size_t>(static_cast<const char*>(lf) - buffer);
            lineStart = begin + static_cast<apr_off_t>(count) + 1;
            if (++seen > lines)
                return seekTo(file, lineStart) == APR_SUCCESS ? TailSeek::Positioned : TailSeek::Lost;
        }
        if (begin == 0) // fewer line feeds than asked for: the whole file
            return seekTo(file, 0) == APR_SUCCESS ? TailSeek::Positioned : TailSeek::Lost;
        end = begin;
        lastPiece = begin - piece;
    }
    // A failed read ends the search; the view starts at the earliest whole line it saw.
    return seekTo(file, lineStart) == APR_SUCCESS ? TailSeek::Positioned : TailSeek::Lost;
}

} // namespace logpeek
