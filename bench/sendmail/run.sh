#!/usr/bin/env bash
# Times the mail relay keeping a 1 MiB mail (sendmail -local, the whole process: start, read, write
# the file under a temporary name, sync, rename, log line) against `cat > file` of the same message,
# each as a whole process started by the shell, N times in a row with the page cache warm. The target:
# the relay within 2x of cat. Runs in $TMPDIR (default /tmp); the folder's file system decides what a
# sync costs, so the figure is only comparable on one machine.
#   bench/sendmail/run.sh [BUILD_DIR] [N]   (default build/release, built here as ./run builds it; N 200)
# Exits 1 when the target is missed.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/../.."
build=${1:-build/release}
n=${2:-200}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target sendmail >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/sendmail-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/modules/sendmail" "$work/userdata/temp/email" "$work/userdata/logs" "$work/cat"
cp "$build/programs/sendmail/sendmail" "$work/modules/sendmail/sendmail"
printf 'smtp_server="%s/userdata/temp/email/"\nmail_extension=eml\ndebugmail=0\n' "$work" >"$work/modules/sendmail/sendmail.ini"
relay=$work/modules/sendmail/sendmail
{
    printf 'From: web@site.test\nTo: Bob <bob@site.test>\nSubject: bench\nContent-Type: text/plain\n\n'
    head -c 786432 /dev/urandom | base64 -w 76
} >"$work/text"
head -c 1048576 "$work/text" >"$work/message"

# Seconds for N runs of a command, message on standard input, as the shell starts each.
timed() { # timed KIND
    local start end i
    start=$(date +%s.%N)
    if [ "$1" = cat ]; then
        for ((i = 0; i < n; i++)); do cat >"$work/cat/$i.eml" <"$work/message"; done
    else
        for ((i = 0; i < n; i++)); do "$relay" -local <"$work/message"; done
    fi
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

timed cat >/dev/null # warm up both
timed relay >/dev/null
rm -f "$work"/cat/* "$work"/userdata/temp/email/*
cat_s=$(timed cat)
relay_s=$(timed relay)
kept=$(find "$work/userdata/temp/email" -name '*.eml' | wc -l)
[ "$kept" -eq "$n" ] || { echo "only $kept of $n mails kept" >&2; exit 1; }
cmp -s "$work/message" "$(find "$work/userdata/temp/email" -name '*.eml' | head -n 1)" ||
    { echo "a kept mail differs from the message" >&2; exit 1; }
ratio=$(echo "$relay_s / $cat_s" | bc -l)
printf 'load: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8.2f ms per mail\n' "cat > file" "$(echo "$cat_s * 1000 / $n" | bc -l)" \
    "sendmail -local" "$(echo "$relay_s * 1000 / $n" | bc -l)"
printf 'ratio %.2f (target: at most 2)\n' "$ratio"
[ "$(echo "$ratio <= 2" | bc -l)" -eq 1 ]
