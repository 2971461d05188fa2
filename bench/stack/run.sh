#!/usr/bin/env bash
# The default stack's start and stop, the panel beside a plain shell script that starts the same
# programs with the same files and polls the same ports. Run as root it runs both as "nobody"
# (PostgreSQL refuses root). Usage: bench/stack/run.sh [ROUNDS]   (default 3; medians are printed)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-3}
# A build of its own: ./run's release build leaves the benchmarks out.
build="$src/build/bench"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target stack_driver >/dev/null
driver="$build/bench/stack/stack_driver"

work=$(mktemp -d /tmp/tavrix-stack-bench.XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
chmod 711 "$work" # the web server's workers pass through it; the assembly opens no closed folder
tree="$work/Tavrix"
"$src/scripts/assemble-stack" "$tree" - >/dev/null
printf '127.0.0.1 localhost\n' >"$work/hosts"
mkdir -p "$tree/domains/site.test/public_html"
echo "<?php echo 'ok';" >"$tree/domains/site.test/public_html/index.php"

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http=$(port) https=$(port) mysql=$(port) pg=$(port) redis=$(port) mc=$(port)
ini="$tree/userdata/profiles/Default.ini"
set_key() { sed -i "s|^$1=.*|$1=$2|" "$ini"; }
set_key httpport "$http"; set_key httpsport "$https"; set_key mysqlport "$mysql"; set_key postgresqlport "$pg"; set_key redisport "$redis"
set_key memcacheport "$mc"; set_key pg_driver PostgreSQL-15; set_key redisdriver Redis-7.0
set_key memcachedriver Memcached-1.6; set_key crdomain 0; set_key start 30

as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody "$work"
    as_user=(runuser -u nobody --)
fi
export TAVRIX_HOSTS_FILE="$work/hosts"

# The first start runs the PostgreSQL initialiser: a warm-up, not measured.
"${as_user[@]}" env TAVRIX_HOSTS_FILE="$TAVRIX_HOSTS_FILE" "$driver" "$tree" >/dev/null

m="$tree/modules"
plain() { # the same programs, files and ports, started and stopped by a shell script
    "${as_user[@]}" env -i PATH=/usr/bin:/bin PHP_INI_SCAN_DIR= bash -c '
        m=$1 tree=$2; shift 2
        now() { date +%s.%N; }
        up() { for p in "$@"; do (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null || return 1; done; }
        t0=$(now)
        # Pid files of the last round are stale; the panel deletes the same ones before its launch.
        rm -f "$tree"/userdata/temp/{httpd,mysql,named,nginx,postgresql}.pid
        setsid "$m/memcached/Memcached-1.6/memcached" -m 64 -p "$5" -l 127.0.0.1 -vv </dev/null >>"$tree/userdata/logs/Memcached-1.6_error.log" 2>&1 &
        setsid "$m/database/PostgreSQL-15/bin/pg_ctl" start -w -D "$tree/userdata/PostgreSQL-15" -s </dev/null >/dev/null 2>&1 &
        setsid "$m/database/MariaDB-10.11/bin/mysqld" --defaults-file="$m/database/MariaDB-10.11/my.ini" --user=root \
            --plugin-dir="$m/database/MariaDB-10.11/lib/plugin" --lc-messages-dir="$m/database/MariaDB-10.11/share" \
            </dev/null >>"$tree/userdata/logs/MariaDB-10.11_error.log" 2>&1 &
        setsid "$m/redis/Redis-7.0/redis-server" "$m/redis/Redis-7.0/redis.conf" </dev/null >>"$tree/userdata/logs/Redis-7.0.log" 2>&1 &
        setsid "$m/http/Apache-2.4/bin/httpd" -f "$m/http/Apache-2.4/conf/httpd.conf" </dev/null >/dev/null 2>&1 &
        # The panel must sleep 500 ms before each of its readiness polls; the script keeps that cadence
        # (2 x start + 1 polls, start = 30), so the figures compare the work around it.
        ok=0
        for _ in $(seq 61); do sleep 0.5; up "$@" && { ok=1; break; }; done
        [ "$ok" = 1 ] || echo "plain start: a port never listened" >&2
        t1=$(now)
        for prog in database/MariaDB-10.11/bin/mysqld redis/Redis-7.0/redis-server; do pkill -TERM -x -f "$m/$prog.*" || true; done
        "$m/database/PostgreSQL-15/bin/pg_ctl" stop -W -D "$tree/userdata/PostgreSQL-15" -s -m fast
        while pgrep -f "^$m/database/(MariaDB|PostgreSQL)|^$m/redis" >/dev/null; do sleep 0.1; done
        pkill -KILL -f "^$m/" || true
        while pgrep -f "^$m/" >/dev/null; do sleep 0.1; done
        t2=$(now)
        echo "start $(echo "$t1 - $t0" | bc) stop $(echo "$t2 - $t1" | bc)"
    ' plain "$m" "$tree" "$http" "$mysql" "$pg" "$redis" "$mc"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
: >"$work/panel.txt"; : >"$work/plain.txt"
for _ in $(seq "$rounds"); do
    "${as_user[@]}" env TAVRIX_HOSTS_FILE="$TAVRIX_HOSTS_FILE" "$driver" "$tree" >>"$work/panel.txt"
    plain >>"$work/plain.txt"
done
ps=$(awk '{print $2}' "$work/panel.txt" | median); pt=$(awk '{print $4}' "$work/panel.txt" | median)
ss=$(awk '{print $2}' "$work/plain.txt" | median); st=$(awk '{print $4}' "$work/plain.txt" | median)
peak=$(awk '{print $6}' "$work/panel.txt" | sort -n | tail -n 1)
printf 'start: panel %.2f s, shell %.2f s, ratio %.2f\n' "$ps" "$ss" "$(echo "$ps / $ss" | bc -l)"
printf 'stop:  panel %.2f s, shell %.2f s, ratio %.2f\n' "$pt" "$st" "$(echo "$pt / $st" | bc -l)"
printf 'panel peak memory: %d KiB\n' "$peak"
printf 'panel start, medians: configuration %d ms, launch %d ms, the rest is the readiness check\n' \
    "$(awk '{print $8}' "$work/panel.txt" | median)" "$(awk '{print $10}' "$work/panel.txt" | median)"
