// mod_logpeek: plain-text views of the files in a folder, for reading logs in a browser.
//
//   LoadModule logpeek_module modules/mod_logpeek.so
//   <Directory "/srv/stack/logs">
//       ViewEnable On
//   </Directory>
//
// In an enabled folder a GET request with a query string shows part of the file instead of the file:
//   ?tail=N (or ?view=-N)   the last N lines as tail -n N counts them, an unterminated last line
//                           included; a bare "?" or unknown keys give the last 100
//   ?head=N (or ?view=N)    the first N lines
//   ?view=0                 the whole file
//   &pattern=RE             only the lines (pieces of at most 511 bytes) that the expression matches,
//                           each without its line ending (a line feed, or a carriage return and a line
//                           feed). RE is a Perl-compatible (PCRE2) expression, the lines grep -P shows
//                           in the C locale on a file with line-feed endings; one that does not compile
//                           is answered with 400 and the reason
//   &stream=on              keep the request open and send what is appended to the file (and, when
//                           the file is cut or replaced under its name, the new file from its start)
//   &refresh=S              a "Refresh" header, so the browser reloads the view every S (digits) seconds
// Keys and values are decoded as a form encodes them ("+" a blank, "%2F" a slash); a query that does
// not decode ("%zz", or "%00", a zero byte) is answered with 400 and a line that says where.
// Any regular file of an enabled folder is shown this way, scripts included. A view that finds nothing
// to show for the server's Timeout ends, and so does one whose client has left.

#include "PieceFilter.h"
#include "PieceReader.h"
#include "TextSearch.h"

// The httpd headers offer their union-based command table only to C99; C++20 has the same
// designated initializers, which keeps the directive's function type checked.
#define AP_HAVE_DESIGNATED_INITIALIZER

#include <ap_mpm.h>
#include <ap_regex.h>
#include <http_config.h>
#include <http_core.h>
#include <http_log.h>
#include <http_protocol.h>
#include <http_request.h>
#include <httpd.h>

#include <apr_lib.h>
#include <apr_strings.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

extern "C" {
extern module __attribute__((visibility("default"))) AP_MODULE_DECLARE_DATA logpeek_module;
}

APLOG_USE_MODULE(logpeek);

namespace
{

struct logpeek_dir_config {
    int enabled;
};

constexpr const char* kNoteLines = "view-lines";
constexpr const char* kNotePattern = "view-pattern";
constexpr const char* kNoteStream = "view-stream";
constexpr const char* kNoteError = "view-query-error"; // why the query cannot be read
constexpr const char* kHandlerHead = "view-head";
constexpr const char* kHandlerTail = "view-tail";
constexpr const char* kHandlerAll = "view-all";
// How long a stream waits at the end of the file before it reads again; the wait also watches the
// client's connection, so a client that leaves while the file is quiet ends the stream.
constexpr int kStreamPauseMs = 250;

int wordIn(const char* word, const char* const (&words)[5])
{
    for (const char* w : words)
        if (strcasecmp(word, w) == 0)
            return 1;
    return 0;
}

int logpeek_is_true_word(const char* word)
{
    static const char* const trueWords[] = {"enable", "true", "yes", "on", "1"};
    return wordIn(word, trueWords);
}

int isFalseWord(const char* word)
{
    static const char* const falseWords[] = {"disable", "false", "no", "off", "0"};
    return wordIn(word, falseWords);
}

// ---- configuration ----

void* logpeek_create_dir_config(apr_pool_t* pool, char* /*directory*/)
{
    auto* config = static_cast<logpeek_dir_config*>(apr_pcalloc(pool, sizeof(logpeek_dir_config)));
    config->enabled = 0;
    return config;
}

const char* logpeek_set_enable(cmd_parms* /*command*/, void* config, const char* word)
{
    const int on = logpeek_is_true_word(word);
    static_cast<logpeek_dir_config*>(config)->enabled = on;
    if (!on && !isFalseWord(word))
        return "Boolean word must be either true/false, on/off, yes/no, or 1/0";
    return nullptr;
}

int logpeek_post_config(apr_pool_t* pconf, apr_pool_t* /*plog*/, apr_pool_t* /*ptemp*/, server_rec* /*server*/)
{
    ap_add_version_component(pconf, "logpeek/2.2");
    return OK;
}

// ---- choosing the view ----

bool isWholeNumber(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (!apr_isdigit(*text))
            return false;
    return true;
}

void applyPair(request_rec* r, const char* key, const char* value)
{
    if (strcasecmp(key, "head") == 0) {
        apr_table_set(r->notes, kNoteLines, value);
        r->handler = kHandlerHead;
    } else if (strcasecmp(key, "tail") == 0) {
        apr_table_set(r->notes, kNoteLines, value);
        r->handler = kHandlerTail;
    } else if (strcasecmp(key, "view") == 0) {
        apr_table_set(r->notes, kNoteLines, value);
        r->handler = std::strcmp(value, "0") == 0 ? kHandlerAll : value[0] == '-' ? kHandlerTail : kHandlerHead;
    } else if (strcasecmp(key, "pattern") == 0) {
        apr_table_set(r->notes, kNotePattern, value);
    } else if (strcasecmp(key, "refresh") == 0) {
        // A whole number of seconds only: whatever followed it would reach the browser too (a ";url="
        // sending it to another site, a line break writing headers of its own).
        if (isWholeNumber(value))
            apr_table_set(r->headers_out, "Refresh", value);
        else
            apr_table_unset(r->headers_out, "Refresh");
    } else if (strcasecmp(key, "stream") == 0) {
        apr_table_setn(r->notes, kNoteStream, logpeek_is_true_word(value) ? "true" : "false");
    }
}

bool isOurKey(const char* key)
{
    static const char* const keys[] = {"head", "tail", "view", "pattern", "refresh", "stream"};
    for (const char* known : keys)
        if (strcasecmp(key, known) == 0)
            return true;
    return false;
}

// Decodes a query key or value in place as a form writes it, "+" a blank and "%XX" the byte XX (so
// "%2F" is a slash, which a browser writes for one). Null when it decodes; else where it stops: a "%"
// without two hexadecimal digits, or "%00", since no key or value can hold a zero byte.
const char* decodeFormPart(char* text)
{
    char* out = text;
    for (char* in = text; *in; ++in) {
        if (*in == '+') {
            *out++ = ' ';
        } else if (*in != '%') {
            *out++ = *in;
        } else {
            if (!apr_isxdigit(in[1]) || !apr_isxdigit(in[2]))
                return in;
            const char digits[3] = {in[1], in[2], '\0'};
            const auto byte = static_cast<char>(std::strtol(digits, nullptr, 16));
            if (byte == '\0')
                return in;
            *out++ = byte;
            in += 2;
        }
    }
    *out = '\0';
    return nullptr;
}

// Notes why the query cannot be read: the handler answers with that instead of a view, since a view
// without the parameter the user gave would show other lines than asked for.
int refuseQuery(request_rec* r, const char* name, const char* stop)
{
    const char* why = std::strncmp(stop, "%00", 3) == 0 ? "stands for a zero byte" : "is not a percent-encoded byte";
    apr_table_setn(r->notes, kNoteError,
                   apr_psprintf(r->pool, "Cannot decode the query parameter \"%s\": \"%.3s\" %s\n", name, stop, why));
    apr_table_unset(r->headers_out, "Refresh");
    return OK;
}

int logpeek_parse_args(request_rec* r)
{
    if (!r->args)
        return DECLINED;
    r->handler = kHandlerTail;
    apr_table_setn(r->notes, kNoteLines, "100");
    char* rest = apr_pstrdup(r->pool, r->args);
    while (rest && *rest) {
        char* pair = rest;
        rest = std::strchr(rest, '&');
        if (rest)
            *rest++ = '\0';
        char* value = std::strchr(pair, '=');
        if (value)
            *value++ = '\0';
        else
            value = pair + std::strlen(pair);
        // A key that does not decode may be one of ours; other keys are ignored, values and all.
        const char* rawKey = apr_pstrdup(r->pool, pair);
        if (const char* stop = decodeFormPart(pair))
            return refuseQuery(r, rawKey, rawKey + (stop - pair));
        if (!isOurKey(pair))
            continue;
        if (const char* stop = decodeFormPart(value))
            return refuseQuery(r, pair, stop);
        applyPair(r, pair, value);
    }
    const char* stream = apr_table_get(r->notes, kNoteStream);
    if (stream && std::strcmp(stream, "true") == 0)
        apr_table_unset(r->headers_out, "Refresh"); // a reload would cut the stream
    return OK;
}

int logpeek_fixups(request_rec* r)
{
    if (r->method_number != M_GET) // HEAD counts as GET
        return DECLINED;
    const auto* config =
        static_cast<const logpeek_dir_config*>(ap_get_module_config(r->per_dir_config, &logpeek_module));
    if (!config || !config->enabled)
        return DECLINED;
    return logpeek_parse_args(r);
}

// ---- serving ----

enum class Mode { Head, Tail, All };

enum class Opened { Yes, Failed, NotRegular };

// Opens `path` for reading when it is a regular file. The opening does not block: a named pipe would
// wait there for a writer.
Opened openRegular(const char* path, apr_pool_t* pool, apr_file_t** file, apr_status_t* rv)
{
    *rv = apr_file_open(file, path, APR_FOPEN_READ | APR_FOPEN_BINARY | APR_FOPEN_NONBLOCK, APR_OS_DEFAULT, pool);
    if (*rv != APR_SUCCESS)
        return Opened::Failed;
    apr_finfo_t info;
    *rv = apr_file_info_get(&info, APR_FINFO_TYPE, *file);
    if (*rv == APR_SUCCESS && info.filetype == APR_REG)
        return Opened::Yes;
    apr_file_close(*file);
    return Opened::NotRegular;
}

// True when the client closed its side of the connection; otherwise returns after `waitMs`. A view
// that writes nothing would never see a write fail, so the socket itself is watched for the hang-up.
bool clientLeft(request_rec* r, int waitMs)
{
    apr_socket_t* socket = ap_get_conn_socket(r->connection);
    apr_os_sock_t fd = -1;
    if (socket && apr_os_sock_get(&fd, socket) == APR_SUCCESS && fd >= 0) {
        pollfd watch{fd, POLLRDHUP, 0};
        const int ready = poll(&watch, 1, waitMs);
        if (ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return true;
        if (ready == 0)
            return false;
    }
    // No socket to watch, or it woke up early (the client sent more): the wait still lasts its time.
    if (waitMs > 0)
        apr_sleep(apr_time_from_msec(waitMs));
    return false;
}

// Keeps a long read in check: every kLookInterval it looks whether the client is still there, and it
// ends a view that has shown nothing for the server's Timeout, so that neither a costly pattern nor a
// huge file without matches holds a worker for long.
class ReadWatch final : public logpeek::ReadCheck
{
public:
    // `costlyPieces`: each piece may take long (a pattern for the expression engine), so the clock is
    // read after every piece instead of after a run of them.
    ReadWatch(request_rec* r, bool costlyPieces)
        : r_(r), stride_(costlyPieces ? 1 : kPiecesPerLook), lastShown_(apr_time_now()),
          nextLook_(lastShown_ + kLookInterval)
    {
    }

    // After each piece read: false when the view must end.
    bool afterPiece()
    {
        if (++count_ < stride_)
            return true;
        count_ = 0;
        return goOn();
    }
    // After each search of many lines: such a search is bounded by the engine's match limit, and most
    // take far less, so the clock is read after a run of them.
    bool afterSearch()
    {
        if (++searches_ < kSearchesPerLook)
            return true;
        searches_ = 0;
        return goOn();
    }
    bool goOn() override;
    void shown() { shownSinceLook_ = true; }
    // The stream waited at the end of the file: that was no reading.
    void waited()
    {
        lastShown_ = apr_time_now();
        nextLook_ = lastShown_ + kLookInterval;
        shownSinceLook_ = false;
    }
    bool timedOut() const { return timedOut_; }

private:
    static constexpr apr_interval_time_t kLookInterval = apr_time_from_msec(100);
    static constexpr int kPiecesPerLook = 64; // a cheap piece costs less than reading the clock
    static constexpr int kSearchesPerLook = 16;

    request_rec* r_;
    int stride_;
    int count_ = 0;
    int searches_ = 0;
    apr_time_t lastShown_;
    apr_time_t nextLook_;
    bool shownSinceLook_ = false;
    bool timedOut_ = false;
};

bool ReadWatch::goOn()
{
    if (timedOut_ || r_->connection->aborted)
        return false;
    const apr_time_t now = apr_time_now();
    if (now < nextLook_)
        return true;
    nextLook_ = now + kLookInterval;
    if (shownSinceLook_) {
        lastShown_ = now;
        shownSinceLook_ = false;
    }
    if (clientLeft(r_, 0)) {
        r_->connection->aborted = 1;
        return false;
    }
    if (now - lastShown_ > r_->server->timeout) {
        timedOut_ = true;
        return false;
    }
    return true;
}

struct View {
    request_rec* r;
    logpeek::PieceReader& reader;
    const logpeek::PieceFilter& filter;
    ReadWatch& watch;
    apr_file_t* file;               // a stream moves on to the file that replaced it under its name
    apr_pool_t* filePool = nullptr; // where such a file lives, so that the next one can free it
    bool failed = false;            // a write failed
    bool wrote = false;

    // Sends the piece up to its first zero byte when the pattern lets it through.
    void put(const char* piece, std::size_t length)
    {
        if (const void* zero = std::memchr(piece, '\0', length))
            length = static_cast<std::size_t>(static_cast<const char*>(zero) - piece);
        if (length > 0 && filter.matches(piece, length))
            write(piece, length);
    }

    // Sends a line that the pattern let through, gathered with the lines after it into one write of
    // up to a buffer's size, which goes out at flush(), before anything else is written and after
    // each buffer of lines: fewer, larger writes cost the server far less than a write per line.
    void putLine(const char* line, std::size_t length)
    {
        if (gatheredLength + length > logpeek::kBlockSize)
            flush();
        std::memcpy(gathered + gatheredLength, line, length);
        gatheredLength += length;
    }

    void flush()
    {
        if (gatheredLength == 0)
            return;
        const std::size_t length = gatheredLength;
        gatheredLength = 0;
        write(gathered, length);
    }

    void write(const char* bytes, std::size_t length)
    {
        flush();
        if (ap_rwrite(bytes, static_cast<int>(length), r) < 0)
            failed = true;
        wrote = true;
        watch.shown();
    }

    char* gathered = nullptr; // kBlockSize bytes for putLine()
    std::size_t gatheredLength = 0;
};

// Reads `lines` lines from the current position; a line counts once its line feed has been read,
// and the unterminated end of the file counts too.
void writeLines(View& view, std::int64_t lines)
{
    const char* piece;
    std::size_t length;
    for (std::int64_t count = 0; count < lines && !view.failed && view.watch.afterPiece();) {
        if (view.reader.next(&piece, &length) != APR_SUCCESS)
            return;
        view.put(piece, length);
        if (piece[length - 1] == '\n' || view.reader.lastWasEnd())
            ++count;
    }
}

// Matches the pieces of `length` bytes of whole lines at `lines` one by one, reading the clock after
// each (they go through the engine). False when the view is to end.
bool matchAlone(View& view, const char* lines, std::size_t length)
{
    while (length > 0 && !view.failed) {
        const std::size_t most = length < logpeek::kPieceMax ? length : logpeek::kPieceMax;
        const void* lf = std::memchr(lines, '\n', most);
        const std::size_t piece = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - lines) + 1 : most;
        view.put(lines, piece);
        if (!view.watch.goOn())
            return false;
        lines += piece;
        length -= piece;
    }
    return !view.failed;
}

// True when the match ending at `end`, found in a buffer of lines and starting in the line [start,
// next), is a match of that line alone: the line is one piece, and the match ends before its line
// ending (and its first zero byte, when `zeros` says the buffer holds any). The pattern then saw
// nothing that the line alone would not have shown it (RequiredText.h).
bool matchLiesInLine(const char* data, std::size_t start, std::size_t next, std::size_t end, bool zeros)
{
    if (next - start > logpeek::kPieceMax)
        return false;
    const std::size_t text = start + logpeek::PieceFilter::textLength(data + start, next - start);
    return end <= text && !(zeros && std::memchr(data + start, '\0', end - start));
}

// Writes the lines of `data` (whole lines) that the pattern matches, searching many lines in one
// call of the engine and then looking only at the lines where it found a match. Lines the search
// cannot judge as they would be judged alone (RequiredText.h) are matched alone, and so is a line
// whose match runs beyond its text. False when the view is to end.
bool searchLines(View& view, const char* data, std::size_t size)
{
    const logpeek::LineReading& reading = view.filter.reading();
    // Zero bytes cut a piece short; a buffer without them need not be searched for them line by line.
    const bool zeros = std::memchr(data, '\0', size) != nullptr;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t stop =
            reading.looksAtEdges
                ? at + logpeek::firstUnusualLine(data + at, size - at, logpeek::kPieceMax, reading.looksAtEnd)
                : size;
        while (at < stop) {
            std::size_t begin = 0;
            std::size_t end = 0;
            const auto found = view.filter.findInLines(data + at, stop - at, &begin, &end);
            if (!view.watch.afterSearch())
                return false;
            if (found == logpeek::PieceFilter::Found::Failed) {
                if (!matchAlone(view, data + at, stop - at))
                    return false;
                at = stop;
                break;
            }
            begin += at;
            end += at;
            // No match, or only an empty one after the last line.
            if (found == logpeek::PieceFilter::Found::None || begin >= stop) {
                at = stop;
                break;
            }
            const void* before = memrchr(data + at, '\n', begin - at);
            const std::size_t start =
                before ? static_cast<std::size_t>(static_cast<const char*>(before) - data) + 1 : at;
            const auto* lf = static_cast<const char*>(std::memchr(data + begin, '\n', stop - begin));
            const std::size_t next = static_cast<std::size_t>(lf - data) + 1;
            if (!matchLiesInLine(data, start, next, end, zeros)) {
                if (!matchAlone(view, data + start, next - start))
                    return false;
            } else {
                std::size_t length = next - start; // up to its first zero byte, as a piece is shown
                if (const void* zero = zeros ? std::memchr(data + start, '\0', length) : nullptr)
                    length = static_cast<std::size_t>(static_cast<const char*>(zero) - data) - start;
                if (length > 0)
                    view.putLine(data + start, length);
            }
            if (view.failed)
                return false;
            at = next;
        }
        if (at < size) { // the line that must be matched alone
            const auto* lf = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
            const std::size_t next = static_cast<std::size_t>(lf - data) + 1;
            if (!matchAlone(view, data + at, next - at))
                return false;
            at = next;
        }
    }
    return true;
}

// The whole file through searchLines(), a buffer of lines at a time.
void writeAllLines(View& view)
{
    view.gathered = static_cast<char*>(apr_palloc(view.r->pool, logpeek::kBlockSize));
    const char* data;
    std::size_t size;
    while (!view.failed && view.watch.goOn()) {
        if (view.reader.wholeLines(&data, &size) != APR_SUCCESS)
            return;
        if (size > 0) {
            const bool goOn = searchLines(view, data, size);
            view.flush(); // what this buffer's lines gave goes out before the next read
            if (!goOn)
                return;
            view.reader.skip(size);
            continue;
        }
        // No whole line buffered: a long line's pieces, or the end of the file.
        do {
            if (view.reader.next(&data, &size) != APR_SUCCESS)
                return;
            view.put(data, size);
        } while (view.reader.buffered() >= logpeek::kPieceMax && !view.failed && view.watch.goOn());
    }
}

void writeAll(View& view)
{
    if (view.filter.searchesLines()) {
        writeAllLines(view);
        return;
    }
    const char* required = view.filter.required();
    const char* piece;
    std::size_t length;
    while (!view.failed && view.watch.afterPiece()) {
        if (required) // the lines without the text every match holds are skipped, as grep does
            view.reader.skipLinesWithout(required, view.filter.requiredLength());
        if (view.reader.next(&piece, &length) != APR_SUCCESS)
            return;
        view.put(piece, length);
    }
}

bool serverStopping()
{
    int state = AP_MPMQ_RUNNING;
    return ap_mpm_query(AP_MPMQ_MPM_STATE, &state) == APR_SUCCESS && state == AP_MPMQ_STOPPING;
}

// Moves the stream on to the file that now has its name; false (tried again at the next pause) when
// it cannot be read yet.
bool openReplacement(View& view)
{
    apr_pool_t* pool = nullptr;
    if (apr_pool_create(&pool, view.r->pool) != APR_SUCCESS)
        return false;
    apr_file_t* file = nullptr;
    apr_status_t rv;
    if (openRegular(view.r->filename, pool, &file, &rv) != Opened::Yes) {
        apr_pool_destroy(pool);
        return false;
    }
    apr_file_close(view.file);
    if (view.filePool)
        apr_pool_destroy(view.filePool);
    view.file = file;
    view.filePool = pool;
    view.reader.restart(file);
    return true;
}

// At the end of the file a stream follows the name, as tail -F does: a file that shrank was cut (a
// copy-and-truncate rotation) and is read again from its start; when another file has taken the name
// (the old one moved away or removed, then created again) the new one is read from its start. True
// when reading starts again. A name that is gone for now changes nothing: the old file stays open.
bool followName(View& view)
{
    apr_finfo_t opened;
    if (apr_file_info_get(&opened, APR_FINFO_SIZE | APR_FINFO_IDENT, view.file) != APR_SUCCESS)
        return false;
    apr_finfo_t named;
    if (apr_stat(&named, view.r->filename, APR_FINFO_TYPE | APR_FINFO_IDENT, view.r->pool) == APR_SUCCESS &&
        named.filetype == APR_REG && (named.device != opened.device || named.inode != opened.inode) &&
        openReplacement(view))
        return true;
    apr_off_t at = 0;
    if (apr_file_seek(view.file, APR_CUR, &at) != APR_SUCCESS || opened.size >= at)
        return false;
    at = 0;
    if (apr_file_seek(view.file, APR_SET, &at) != APR_SUCCESS)
        return false;
    view.reader.reset();
    return true;
}

// Follows the file as it grows, like a continuous tail, until the client leaves or a read, write or
// flush fails. Output is flushed whenever the reader has to go back to the file, so every line
// reaches the browser as soon as it has been read.
void writeStream(View& view)
{
    if (ap_rflush(view.r) < 0)
        return;
    const char* piece;
    std::size_t length;
    while (!view.failed && !view.r->connection->aborted && view.watch.afterPiece()) {
        const apr_status_t rv = view.reader.next(&piece, &length);
        if (rv == APR_SUCCESS) {
            view.put(piece, length);
            if (view.reader.needsRead() && ap_rflush(view.r) < 0)
                return;
            continue;
        }
        if (!APR_STATUS_IS_EOF(rv) || ap_rflush(view.r) < 0 || serverStopping())
            return;
        if (followName(view))
            continue;
        if (clientLeft(view.r, kStreamPauseMs)) {
            view.r->connection->aborted = 1;
            return;
        }
        view.watch.waited();
    }
}

// Tells the client that the answer stops short: httpd then leaves a chunked body without its last
// chunk and closes the connection, as it does when a proxied answer breaks off.
void cutAnswer(request_rec* r)
{
    // What was written goes out first, so the mark cannot turn the answer into an error page.
    if (ap_rflush(r) < 0)
        return;
    apr_bucket_brigade* brigade = apr_brigade_create(r->pool, r->connection->bucket_alloc);
    APR_BRIGADE_INSERT_TAIL(brigade,
                            ap_bucket_error_create(HTTP_BAD_GATEWAY, nullptr, r->pool, r->connection->bucket_alloc));
    ap_pass_brigade(r->output_filters, brigade);
    apr_brigade_cleanup(brigade);
}

// A view that showed nothing for the server's Timeout: an error status when nothing has gone out yet
// (as for a script that sends nothing in time), else the answer is cut.
int endTimedOut(View& view)
{
    request_rec* r = view.r;
    ap_log_rerror(APLOG_MARK, APLOG_WARNING, 0, r, "view of %s ended: nothing to show for %" APR_TIME_T_FMT " s",
                  r->filename, apr_time_sec(r->server->timeout));
    if (!view.wrote && !r->sent_bodyct)
        return HTTP_GATEWAY_TIME_OUT;
    cutAnswer(r);
    return OK;
}

// A pattern that cannot be used is the client's fault: 400 and why, never a view without the filter.
int compileError(request_rec* r, const char* pattern, const char* why)
{
    r->status = HTTP_BAD_REQUEST;
    if (!r->header_only)
        ap_rprintf(r, "Cannot compile regular expression:\n\n\t\"%s\"\n\n%s\n", pattern, why);
    return OK;
}

// Compiles the pattern with httpd's compiler; null with the client's answer in *status when it cannot
// be used. A line feed is refused as grep -P refuses it: a line is matched without it.
const ap_regex_t* compilePattern(request_rec* r, const char* pattern, int* status)
{
    if (std::strchr(pattern, '\n')) {
        *status = compileError(r, pattern, "A line is matched without its line feed: the pattern cannot hold one.");
        return nullptr;
    }
    const ap_regex_t* regex = ap_pregcomp(r->pool, pattern, 0);
    if (!regex) {
        const char* why = logpeek::PieceFilter::compileFailure(pattern, ap_regcomp_get_default_cflags(), r->pool);
        *status = compileError(r, pattern, apr_pstrcat(r->pool, "PCRE2 syntax: ", why ? why : "not compiled", nullptr));
    }
    return regex;
}

int openFile(request_rec* r, apr_file_t** file)
{
    if (!r->filename)
        return HTTP_INTERNAL_SERVER_ERROR;
    // Only regular files: a device never ends (a link to /dev/zero), a named pipe blocks, a folder
    // cannot be read. The type the server found is looked at first, so such a file is not even opened.
    apr_status_t rv = APR_SUCCESS;
    Opened opened = Opened::NotRegular;
    if (r->finfo.filetype == APR_NOFILE || r->finfo.filetype == APR_REG)
        opened = openRegular(r->filename, r->pool, file, &rv);
    if (opened == Opened::Yes)
        return OK;
    if (opened == Opened::Failed)
        ap_log_rerror(APLOG_MARK, APLOG_ERR, rv, r, "cannot open %s", r->filename);
    else
        ap_log_rerror(APLOG_MARK, APLOG_ERR, rv, r, "%s is not a regular file", r->filename);
    return HTTP_INTERNAL_SERVER_ERROR;
}

int logpeek_handler(request_rec* r)
{
    if (!r->handler || std::strncmp(r->handler, "view-", 5) != 0)
        return DECLINED;
    ap_set_content_type(r, "text/plain");
    const char* queryError = apr_table_get(r->notes, kNoteError);
    if (queryError) {
        r->status = HTTP_BAD_REQUEST;
        if (!r->header_only)
            ap_rputs(queryError, r);
        return OK;
    }
    // The pattern is judged before a HEAD request ends, so that it gets the status a GET would.
    const char* pattern = apr_table_get(r->notes, kNotePattern);
    int refused = OK;
    const ap_regex_t* regex = pattern ? compilePattern(r, pattern, &refused) : nullptr;
    if (pattern && !regex)
        return refused;
    if (r->header_only)
        return OK;

    logpeek::PieceFilter filter;
    if (regex)
        filter = logpeek::PieceFilter(regex, pattern, ap_regcomp_get_default_cflags(), r->pool);
    apr_file_t* file = nullptr;
    if (const int status = openFile(r, &file); status != OK)
        return status;
    char* buffer = static_cast<char*>(apr_palloc(r->pool, logpeek::kBlockSize));

    const Mode mode = std::strcmp(r->handler, kHandlerAll) == 0    ? Mode::All
                      : std::strcmp(r->handler, kHandlerTail) == 0 ? Mode::Tail
                                                                   : Mode::Head;
    // Without the note the handler was named by the configuration, not by a query: no lines.
    const std::int64_t lines = logpeek::parseLineCount(apr_table_get(r->notes, kNoteLines));
    const char* stream = apr_table_get(r->notes, kNoteStream);

    logpeek::PieceReader reader(file, buffer);
    ReadWatch watch(r, filter.usesEngine());
    View view{r, reader, filter, watch, file};
    bool positioned = true;
    if (mode == Mode::Tail) {
        const logpeek::TailSeek seek = logpeek::seekTailStart(file, r->finfo.size, lines, buffer, watch);
        if (seek == logpeek::TailSeek::FirstSeekFailed) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "cannot position in %s", r->filename);
            apr_file_close(file);
            return HTTP_INTERNAL_SERVER_ERROR;
        }
        positioned = seek == logpeek::TailSeek::Positioned;
    }
    if (positioned) {
        if (mode == Mode::All)
            writeAll(view);
        else
            writeLines(view, lines);
        if (stream && std::strcmp(stream, "true") == 0 && !view.failed && !r->connection->aborted && !watch.timedOut())
            writeStream(view);
    }
    apr_file_close(view.file);
    if (watch.timedOut() && !r->connection->aborted)
        return endTimedOut(view);
    return OK;
}

void logpeek_register_hooks(apr_pool_t* /*pool*/)
{
    ap_hook_post_config(logpeek_post_config, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_fixups(logpeek_fixups, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(logpeek_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
}

const command_rec logpeek_cmds[] = {
    AP_INIT_TAKE1("ViewEnable", logpeek_set_enable, nullptr, OR_FILEINFO, "Enable or disable view processing."),
    {nullptr, {nullptr}, nullptr, 0, RAW_ARGS, nullptr},
};

} // namespace

extern "C" {
AP_MODULE_DECLARE_DATA module logpeek_module = {
    STANDARD20_MODULE_STUFF,
    logpeek_create_dir_config, // per-directory configuration: ViewEnable
    nullptr,                   // no merge: a section without the directive inherits the enclosing one
    nullptr,                   // no server configuration
    nullptr,                   // nothing to merge for servers
    logpeek_cmds,              // ViewEnable
    logpeek_register_hooks,    // post-configuration, fix-ups, handler
    0,                         // flags
};
}
