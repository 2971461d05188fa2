#!/usr/bin/env bash
# The idle panel's wake-ups: the default stack started (`Tavrix /start`, web page on), then nothing asked
# of the panel for SECONDS (default 60). Counts the panel's context switches, voluntary and involuntary,
# from /proc over that time: its main thread (/proc/PID/status) and all its threads. Target: one
# wake-up every 3 s at most, 20 a minute, for the main thread (its tray image refresher ticks every 3 s).
# Usage: bench/panel/idle.sh [SECONDS]
seconds=${1:-60}
source "$(dirname "$0")/lib.sh"

switches() { # switches FILE: voluntary and involuntary context switches in that status file
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ {n += $2} END {print n + 0}' "$1" 2>/dev/null || echo 0
}
tasks() { # tasks: "TID SWITCHES" for each thread of the panel
    for t in /proc/"$panel_pid"/task/*; do echo "${t##*/} $(switches "$t/status")"; done
}

start_panel /start
for _ in $(seq 600); do listens "$http_port" && break; sleep 0.1; done
listens "$http_port" || { echo "the web server never listened" >&2; cat "$work/panel.err" >&2; exit 1; }
# The start's own work ends with its log line. Its aftermath is left out too: the idle threads of the
# start's thread pools end 30 s after their last task, which wakes the main thread once.
for _ in $(seq 600); do grep -q "Servers started" "$tree/userdata/logs/main.log" 2>/dev/null && break; sleep 0.1; done
sleep 35

main0=$(switches "/proc/$panel_pid/status")
forced0=$(awk '/^nonvoluntary_ctxt_switches:/ {print $2}' "/proc/$panel_pid/status")
tasks >"$work/tasks0"
sleep "$seconds"
main1=$(switches "/proc/$panel_pid/status")
forced1=$(awk '/^nonvoluntary_ctxt_switches:/ {print $2}' "/proc/$panel_pid/status")
tasks >"$work/tasks1"
# Every thread alive at the end, counted from the start (a thread begun meanwhile from 0).
all=$(awk 'NR == FNR {before[$1] = $2; next} {n += $2 - before[$1]} END {print n + 0}' "$work/tasks0" "$work/tasks1")
threads=$(wc -l <"$work/tasks1")

main=$((main1 - main0))
per_min() { echo "scale=1; $1 * 60 / $seconds" | bc; }
echo "idle for $seconds s with the stack running: main thread $main switches ($(per_min "$main")/min," \
     "$((forced1 - forced0)) of them involuntary); its $threads threads $all ($(per_min "$all")/min);" \
     "target <= 20/min for the main thread; load average $(cut -d' ' -f1 /proc/loadavg)"
