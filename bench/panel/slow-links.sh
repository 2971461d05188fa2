#!/usr/bin/env bash
# `Tavrix /start` with LINKS web links (default 9) whose server sends one byte every 3 s and never ends
# its answer: the time from the program's start until the web server listens, beside the same start
# with every icon already cached. The start-up waits for no favicon: the two should be alike.
# Usage: bench/panel/slow-links.sh [LINKS]
links=${1:-9}
source "$(dirname "$0")/lib.sh"

drip_port=$(free_port)
python3 - "$drip_port" <<'PY' &
import socket, sys, threading, time
def serve(c):
    try:
        c.recv(65536)
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")
        while True:
            time.sleep(3)
            c.sendall(b".")
    except OSError:
        pass
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(64)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
PY
drip_pid=$!
trap 'kill $drip_pid 2>/dev/null; finish' EXIT
for _ in $(seq 50); do listens "$drip_port" && break; sleep 0.1; done

linksfile="$tree/userdata/profiles/Default_links.txt"
for i in $(seq "$links"); do printf 'Slow %s;-;http://127.0.0.1:%s/%s/\r\n' "$i" "$drip_port" "$i"; done >"$linksfile"

# measure: seconds from the program's start until the web server's port listens; the panel then ends.
measure() {
    local t0 t1
    t0=$(now)
    start_panel /start
    for _ in $(seq 1200); do listens "$http_port" && break; sleep 0.05; done
    t1=$(now)
    listens "$http_port" || { echo "the web server never listened" >&2; cat "$work/panel.err" >&2; exit 1; }
    kill -TERM "$panel_pid"
    for _ in $(seq 300); do kill -0 "$panel_pid" 2>/dev/null || break; sleep 0.1; done
    printf "%.1f" "$(echo "$t1 - $t0" | bc)"
}

slow=$(measure)
# Every icon known: each link's no-icon marker, as a fetch that got none leaves it.
for i in $(seq "$links"); do
    : >"$tree/userdata/iconcache/$(printf '%s' "http://127.0.0.1:$drip_port/$i/" | md5sum | cut -d' ' -f1).txt"
done
cached=$(measure)
echo "web server listening after the start: ${slow} s with $links links dripping a byte every 3 s, ${cached} s with their icons cached"
