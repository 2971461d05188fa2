#!/usr/bin/env bash
# Times mod_logpeek on a real httpd against the command-line tools, side by side in one run:
#   ?tail=100 and ?head=100 on a 1 MiB and a 1 GiB log (the size must not matter), and against
#   tail -n 100 / head -n 100 on the 1 GiB log; ?view=0&pattern=X over 100 MiB against grep X (plain
#   text and expressions), expressions without plain text also over 1 GiB and on a common-format log
#   with "$" against grep -E, and
#   over the same 100 MiB without line feeds against the log with them (no line to skip: the search
#   must still read each byte about once).
# The module's time is the HTTP answer time that curl reports (connect, request, last byte), the
# tools' time is the whole command. Medians of several runs, page cache warm. Where both show lines,
# the module's answer must be the tool's output byte for byte ("same").
#   bench/logpeek/run.sh [BUILD_DIR]   (default build/release, built here as ./run builds it)
# Needs about 1.3 GiB in $TMPDIR (default /tmp). Exits 1 when a target is missed.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/../.."
build=${1:-build/release}
command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps installs it)" >&2; exit 2; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target logpeek >/dev/null
module=$(realpath "$build/logpeek/mod_logpeek.so")
modules=$(apxs -q LIBEXECDIR)

work=$(mktemp -d "${TMPDIR:-/tmp}/logpeek-bench-XXXXXX")
chmod 755 "$work"
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/htdocs/logs" "$work/run"
logs=$work/htdocs/logs

# An access log of 1 MiB; the larger logs repeat it. About one line in a hundred holds " 503 ".
awk 'BEGIN {
    srand(7); size = 0
    split("GET POST PUT", methods, " "); split("/ /index.php /api/items /static/app.js /login", paths, " ")
    while (size < 1048576) {
        r = rand(); status = r < 0.01 ? 503 : (r < 0.05 ? 404 : 200)
        line = sprintf("10.0.%d.%d - - [17/Dec/2026:10:%02d:%02d +0000] \"%s %s HTTP/1.1\" %d %d \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"",
                       int(rand() * 256), int(rand() * 256), int(rand() * 60), int(rand() * 60),
                       methods[int(rand() * 3) + 1], paths[int(rand() * 5) + 1], status, int(rand() * 90000))
        print line; size += length(line) + 1
    }
}' >"$logs/1m.log"
for _ in $(seq 100); do cat "$logs/1m.log"; done >"$logs/100m.log"
for _ in $(seq 10); do cat "$logs/100m.log"; done >"$logs/1g.log"
tr '\n' ' ' <"$logs/100m.log" >"$logs/100m-flat.log"
# The same requests in the common log format: each line ends with the answer's size.
sed 's/ "-" "[^"]*"$//' "$logs/100m.log" >"$logs/100m-common.log"
chmod 644 "$logs"/*.log

port=
for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    user=
    [ "$(id -u)" -eq 0 ] && user=$'User www-data\nGroup www-data'
    cat >"$work/httpd.conf" <<EOF
ServerRoot "$work"
Listen 127.0.0.1:$port
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule logpeek_module $module
$user
ServerName 127.0.0.1
PidFile "$work/run/httpd.pid"
DefaultRuntimeDir "$work/run"
ErrorLog "$work/error.log"
DocumentRoot "$work/htdocs"
<Directory />
    Require all granted
</Directory>
<Directory "$logs">
    ViewEnable On
</Directory>
EOF
    # Its own name, so that nothing stopping "apache2" by name stops it mid-run.
    ln -sf /usr/sbin/apache2 "$work/logpeek-httpd"
    "$work/logpeek-httpd" -f "$work/httpd.conf" -DFOREGROUND &
    pid=$!
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/" && break
        sleep 0.05
    done
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
done
[ -n "$pid" ] || { echo "httpd did not start:" >&2; cat "$work/error.log" >&2; exit 2; }
cat "$logs"/*.log >/dev/null # warm the page cache

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Seconds of the module's answer, median of $2 runs; the answer is left in $work/module.out.
http_time() {
    for _ in $(seq "$2"); do
        curl -s -o "$work/module.out" -H 'Connection: close' -w '%{time_total}\n' "http://127.0.0.1:$port/logs/$1"
    done | median
}
# Seconds of a whole command, median of $1 runs; its output is left in $work/tool.out.
cmd_time() {
    local runs=$1
    shift
    for _ in $(seq "$runs"); do
        local start=$EPOCHREALTIME
        "$@" >"$work/tool.out" || true
        echo "$start $EPOCHREALTIME" | awk '{ printf "%.6f\n", $2 - $1 }'
    done | median
}

failed=0
# name, seconds, reference name, reference seconds, allowed ratio ("-": information only); with a
# sixth argument "same", the module's last answer must equal the tool's last output.
row() {
    local same=
    if [ "${6:-}" = same ]; then
        if cmp -s "$work/module.out" "$work/tool.out"; then
            same="same $(wc -l <"$work/tool.out") lines"
        else
            same="DIFFERENT ($(wc -l <"$work/module.out") lines, the tool $(wc -l <"$work/tool.out"))"
            failed=1
        fi
    fi
    awk -v n="$1" -v a="$2" -v rn="$3" -v b="$4" -v k="$5" -v same="$same" 'BEGIN {
        r = a / b
        if (k == "-") { verdict = "(information)"; ok = 1 } else { ok = r <= k; verdict = sprintf("(<= %gx) %s", k, ok ? "ok" : "MISSED") }
        printf "%-40s %9.2f ms   %-30s %9.2f ms   %5.2fx %s %s\n", n, a * 1000, rn, b * 1000, r, verdict, same
        exit(ok ? 0 : 1)
    }' || failed=1
}

# A pattern as a query value: every byte but letters and digits percent-encoded, as a form does.
encode() {
    local text=$1 out= c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [[ $c == [A-Za-z0-9] ]]; then out+=$c; else out+=$(printf '%%%02X' "'$c"); fi
    done
    printf '%s' "$out"
}

echo "mod_logpeek on $(/usr/sbin/apache2 -v | head -1 | sed 's/Server version: //'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for view in tail head; do
    small=$(http_time "1m.log?$view=100" 21)
    large=$(http_time "1g.log?$view=100" 21)
    tool=$(cmd_time 21 "$view" -n 100 "$logs/1g.log")
    row "?$view=100, 1 GiB log" "$large" "same view, 1 MiB log" "$small" 2
    row "?$view=100, 1 GiB log" "$large" "$view -n 100, 1 GiB log" "$tool" 2 same
done
# Module and tool on one pattern: file, pattern, runs, allowed ratio, the tool's command.
versus() {
    local file=$1 pattern=$2 runs=$3 ratio=$4
    shift 4
    local module tool
    module=$(http_time "$file?view=0&pattern=$(encode "$pattern")" "$runs")
    tool=$(cmd_time "$runs" "$@" "$pattern" "$logs/$file")
    row "?view=0&pattern=\"$pattern\", ${file%%.log}" "$module" "$* \"$pattern\"" "$tool" "$ratio" same
}
for pattern in " 503 " "Mozilla"; do
    versus 100m.log "$pattern" 7 3 grep
done
flat=$(http_time "100m-flat.log?view=0&pattern=%20503%20" 7)
lined=$(http_time "100m.log?view=0&pattern=%20503%20" 7)
row "?view=0&pattern=\" 503 \", no LF" "$flat" "same with line feeds" "$lined" 3
# An expression that is not plain text: its plain part (" 50") skips the lines without it, the rest
# is matched by machine-compiled code.
versus 100m.log " 50[0-9] " 7 1 grep
# Expressions without plain text: the lines are searched many at once.
versus 100m.log "POST|PUT" 7 1 grep -E
versus 100m.log "[0-9]{5}" 7 1 grep -E
versus 1g.log "[0-9]{5}" 3 1 grep -E
# "$" at the end of each line's text, on the common format whose lines end with the answer's size.
versus 100m-common.log "[0-9]{3} [0-9]{4,}\$" 7 1 grep -E
exit $failed
