#!/usr/bin/python3
"""The scheduler's runs over a year of minutes against Debian's python3-croniter.

For each zone (both with summer time) the scheduler prints, for a table of rows, the minute of every run
it would make waking once a minute through 2026 (cron --plan). croniter gives each row's local times;
they become instants by the scheduler's rule for a clock change: a local time that occurs twice runs at
its first occurrence only, unless the row has "*" leading its minute or hour (then at both); a local time
that never occurs (the hour skipped in spring) runs once at the change for a row of a fixed time, and not
at all otherwise. The two sets must be equal, row by row.
  croniter_compare.py CRON_PROGRAM
"""
import datetime
import os
import subprocess
import sys
import tempfile
from zoneinfo import ZoneInfo

from croniter import croniter

ROWS = [
    "*/7 * * * *",
    "30 2 * * *",
    "0,30 2 * * *",
    "15 1-3 * * *",
    "*/20 2 * * *",
    "0 * * * *",
    "@hourly",
    "@daily",
    "@weekly",
    "@monthly",
    "@yearly",
    "30 1 * * *",
    "*/15 1 * * *",
    "0 9 1,15 * mon",
    "0 9 */2 * mon",
    "0 9 1-7 * sun",
    "0 12 * * 7",
    "45 23 31 * *",
    "0 0 29 feb *",
    "5 4 * * sun",
    "0 22 * * 1-5",
    "23 0-23/2 * * *",
    "0 0 1 jan-mar/2 *",
    "10 3 * * MON-fri",
    "59 1 * * 0",
    "0 2 * 3 0",
    "1-5/2 8-9 * * *",
    "0 2 * * sat,sun",
    "0 0 * * *",
]
WORDS = {"@hourly": "0 * * * *", "@daily": "0 0 * * *", "@weekly": "0 0 * * 0", "@monthly": "0 0 1 * *",
         "@yearly": "0 0 1 1 *"}
ZONES = ["Europe/Berlin", "America/New_York"]


def wall(ts, tz):
    return datetime.datetime.fromtimestamp(ts, tz).replace(tzinfo=None)


def instants(w, tz):
    """The instants (seconds) at which the local clock shows w: none, one or two."""
    out = set()
    for fold in (0, 1):
        ts = int(w.replace(tzinfo=tz, fold=fold).timestamp())
        if wall(ts, tz) == w:
            out.add(ts)
    return sorted(out)


def change_after(w, tz):
    """The first minute whose local time is later than w (which the clock skipped)."""
    t = int(w.replace(tzinfo=tz, fold=1).timestamp()) // 60 * 60
    while wall(t, tz) <= w:
        t += 60
    return t


def expected(row, tz, start, until):
    fields = WORDS.get(row, row).split()
    wildcard = fields[0].startswith("*") or fields[1].startswith("*")
    either_day = not (fields[2].startswith("*") or fields[4].startswith("*"))
    it = croniter(" ".join(fields), wall(start, tz), day_or=either_day)
    last = wall(until, tz) + datetime.timedelta(days=1)
    runs = set()
    while True:
        w = it.get_next(datetime.datetime)
        if w > last:
            break
        at = instants(w, tz)
        if not at:
            if not wildcard:
                runs.add(change_after(w, tz))
        elif len(at) == 2 and not wildcard:
            runs.add(at[0])
        else:
            runs.update(at)
    return {t for t in runs if start < t <= until}


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "cron.tab")
        with open(table, "w") as f:
            f.write("".join(f"{row} job{n}\r\n" for n, row in enumerate(ROWS, 1)))
        for zone in ZONES:
            tz = ZoneInfo(zone)
            start = int(datetime.datetime(2026, 1, 1, tzinfo=tz).timestamp())
            until = int(datetime.datetime(2027, 1, 1, tzinfo=tz).timestamp())
            out = subprocess.run([program, "--plan", str(start), str(until), table], check=True,
                                 capture_output=True, text=True, env=dict(os.environ, TZ=zone)).stdout
            got = {n: set() for n in range(1, len(ROWS) + 1)}
            for line in out.split("\n"):
                if line:
                    t, n = line.split()
                    got[int(n)].add(int(t))
            for n, row in enumerate(ROWS, 1):
                want = expected(row, tz, start, until)
                if got[n] != want:
                    show = lambda ts: ", ".join(f"{wall(t, tz)} ({t})" for t in sorted(ts)[:5])
                    failures.append(f"{zone} '{row}': {len(got[n])} runs, croniter {len(want)}; "
                                    f"only the scheduler: {show(got[n] - want)}; only croniter: {show(want - got[n])}")
            print(f"{zone}: {len(ROWS)} rows, {sum(len(v) for v in got.values())} runs compared")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
