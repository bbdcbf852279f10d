#!/usr/bin/env python3
"""Start-up and memory of the program against a bare WebKitGTK window and,
when installed, Chromium in app mode, all on the same opening page, measured
side by side in one run on a private Xvfb display with a window manager,
in interleaved rounds.

start-up: from exec to the first frame on screen that shows the page's own
  content, a pixel of the icon's tile in the column through the middle of
  the screen (read from the X server's framebuffer every 2 ms); the page's
  background does not count, since KORVENA shows it before the page paints;
peak memory: the UI process's peak resident size (VmHWM);
total memory, 3 s after first paint, over every process of the subject (UI,
  the engine's web and network processes, Chromium's helpers):
  unique: each physical page the processes map, counted once, whoever else
    maps it; depends on the subject alone (reading frames takes root);
  PSS: proportional set size, which splits shared pages among all their
    users and so shrinks when other copies of the engine run.

Each figure is the median of the rounds, with the lowest and highest.

Usage: startup.py --program build/app/korvena --bare build/bench/startup/bare_webkit
                  --frontend src [--rounds 9] [--chromium /usr/bin/chromium] [--desktop-buses]"""

import os
import shutil
import statistics
import subprocess
import sys
import time

import session

TARGETS = {
    "first paint, KORVENA / bare WebKitGTK painting in software": 0.90,
    "first paint, KORVENA / Chromium app mode": 0.60,
    "unique memory, KORVENA / Chromium app mode": 0.55,
}


def measure(command, env_extra, display, screen, timeout=30.0):
    """(first paint in s or None, UI peak KiB, PSS KiB, unique KiB or None)."""
    session.wait_until(screen.clear, 10, "screen not clear before start")
    with session.fresh_home(display, env_extra) as env:
        start = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        painted = None
        while time.monotonic() - start < timeout:
            if screen.painted():
                painted = time.monotonic() - start
                break
            time.sleep(0.002)
        time.sleep(3)
        pss, unique = session.tree_memory(process.pid)
        peak = session.peak_kib(process.pid)
        session.end(process, screen)
    return painted, peak, pss, unique


def main():
    parser = session.arguments(rounds=9)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    args = parser.parse_args()

    print(f"load average before the run: {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores", file=sys.stderr)
    with session.display_session(args.frontend, args.desktop_buses) as (display, screen, page):
        chosen = session.subjects(args.program, args.bare, args.frontend, page, args.chromium)
        results = {name: [] for name in chosen}
        for round_number in range(args.rounds):
            # Interleaved, so drift in the machine's load touches every subject alike.
            for name, (command, env) in chosen.items():
                results[name].append(measure(command, env, display, screen))
            print(f"round {round_number + 1}/{args.rounds} done", file=sys.stderr)

    def values(name, index):
        return [r[index] for r in results[name] if r[index] is not None]

    def median(name, index):
        found = values(name, index)
        return statistics.median(found) if found else float("nan")

    def cell(name, index, scale):
        found = values(name, index)
        if not found:
            return "n/a"
        return f"{statistics.median(found) * scale:.0f} ({min(found) * scale:.0f}-{max(found) * scale:.0f})"

    columns = [("first paint, ms", 0, 1000), ("UI peak RSS, MiB", 1, 1 / 1024),
               ("unique, MiB", 3, 1 / 1024), ("PSS, MiB", 2, 1 / 1024)]
    print(f"{'subject':<20}" + "".join(f"{title:>22}" for title, _, _ in columns))
    for name in chosen:
        print(f"{name:<20}" + "".join(f"{cell(name, index, scale):>22}" for _, index, scale in columns))
    print(f"(median of {args.rounds} rounds, lowest-highest in brackets)\n")

    k = "KORVENA"
    ratios = {
        "first paint, KORVENA / bare WebKitGTK": median(k, 0) / median("bare WebKitGTK", 0),
        "first paint, KORVENA / bare WebKitGTK painting in software": median(k, 0) / median("bare, software", 0),
    }
    print(f"UI peak RSS, KORVENA - bare WebKitGTK: {(median(k, 1) - median('bare WebKitGTK', 1)) / 1024:+.1f} MiB")
    if "Chromium app mode" in chosen:
        c = "Chromium app mode"
        ratios["first paint, KORVENA / Chromium app mode"] = median(k, 0) / median(c, 0)
        ratios["unique memory, KORVENA / Chromium app mode"] = median(k, 3) / median(c, 3)
        ratios["PSS, KORVENA / Chromium app mode"] = median(k, 2) / median(c, 2)
    for name, ratio in ratios.items():
        if ratio != ratio:  # NaN: a figure is missing
            print(f"{name}: n/a (unique memory reads page frames, which takes root)")
            continue
        target = f" (target <= {TARGETS[name]:.2f}: {'met' if ratio <= TARGETS[name] else 'missed'})" \
            if name in TARGETS else ""
        print(f"{name}: {ratio:.2f}{target}")


if __name__ == "__main__":
    main()
