#!/usr/bin/env python3
"""Where a start's time goes, exec to first paint, for KORVENA and the bare
WebKitGTK window (or any subject of startup.py), from real traces.

Each start runs under `strace -f` (process launches, library and file opens,
socket connects, in every process of the subject) with startup_marks.so
preloaded, which marks the calls into the toolkit and the engine in the
same trace; the screen is watched as in startup.py for the window's first
pixels and the page's first frame. Times are ms from exec, the median of
the rounds; tracing slows every subject, so compare rows, not totals.

Usage: timeline.py --program build/app/korvena --bare build/bench/startup/bare_webkit
                   --marks build/bench/startup/libstartup_marks.so --frontend src
                   [--rounds 3] [--subject NAME ...] [--keep DIR]"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import session

LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)$")
QUOTED = re.compile(r'"([^"]*)"')

# (label, test on a parsed trace line, whose: "ui" for the first process,
# "web"/"network" for the engine's processes, None for any); the first match counts.
MILESTONES = [
    ("libraries loaded: gtk_init called", "mark:toolkit-init", "ui"),
    ("toolkit: display open", "connect-x11", "ui"),
    ("toolkit: gtk_init returned", "mark:toolkit-ready", "ui"),
    ("engine: web context created", "mark:context-ready", "ui"),
    ("engine: GL loaded in the UI process", "open:swrast_dri.so", "ui"),
    ("spell checker: dictionary asked for", "mark:spelling-load", "ui"),
    ("spell checker: dictionary loaded", "mark:spelling-ready", "ui"),
    ("session bus autolaunched (no bus)", "exec:dbus-launch", None),
    ("network process exec", "exec:WebKitNetworkProcess", None),
    ("load started (webkit_web_view_load_uri)", "mark:load-start", "ui"),
    ("web process exec", "exec:WebKitWebProcess", None),
    ("web process: shell's extension opened", "open:shell_navigation_guard", "web"),
    ("web process: display open", "connect-x11", "web"),
    ("web process: GL loaded", "open:swrast_dri.so", "web"),
    ("first request to the local scheme", "mark:scheme-request", "ui"),
    ("its answer handed to the engine", "mark:scheme-answered", "ui"),
    ("window's first pixels on screen", "screen:window", None),
    ("page's first frame on screen", "screen:page", None),
]


def parse(path):
    """Events of a trace: (time, pid, kind, detail), kind in exec/open/connect/mark."""
    events = []
    with open(path, errors="replace") as f:
        for line in f:
            found = LINE.match(line)
            if not found:
                continue
            pid, when, call, rest = int(found[1]), float(found[2]), found[3], found[4]
            strings = QUOTED.findall(rest)
            if call == "execve" and strings:
                events.append((when, pid, "exec", os.path.basename(strings[0])))
            elif call == "openat" and strings:
                if strings[0].startswith("/startup-mark/"):
                    events.append((when, pid, "mark", strings[0][len("/startup-mark/"):]))
                elif "ENOENT" not in rest:
                    events.append((when, pid, "open", strings[0]))
            elif call == "connect" and "X11-unix" in rest:
                events.append((when, pid, "connect", "x11"))
    return events


def milestones(events, started, screen_times):
    roles, times = {}, {}
    root = events[0][1]
    roles[root] = "ui"
    for when, pid, kind, detail in events:
        if kind == "exec" and detail == "WebKitWebProcess":
            roles.setdefault(pid, "web")
        elif kind == "exec" and detail == "WebKitNetworkProcess":
            roles.setdefault(pid, "network")
    for label, test, whose in MILESTONES:
        when = None
        if test.startswith("screen:"):
            when = screen_times.get(test[len("screen:"):])
        else:
            kind, _, what = test.replace("connect-x11", "connect:x11").partition(":")
            for at, pid, event_kind, detail in events:
                if event_kind != kind or (whose is not None and roles.get(pid) != whose):
                    continue
                if (kind == "open" and what in detail) or (kind != "open" and detail == what):
                    when = at
                    break
        if when is not None:
            times[label] = (when - started) * 1000
    return times


def trace_one(command, env_extra, display, screen, marks, keep, tag):
    session.wait_until(screen.clear, 10, "screen not clear before start")
    log = os.path.join(keep, f"{tag}.strace")
    with session.fresh_home(display, env_extra) as env:
        # For the subject only: strace itself must not load the marks.
        traced = ["strace", "-f", "-ttt", "-qq", "--seccomp-bpf", "-e", "trace=execve,openat,connect",
                  "-e", "signal=none", "-s", "200", "-E", f"LD_PRELOAD={marks}", "-o", log] + command
        process = subprocess.Popen(traced, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        begun = time.time()
        screen_times = {}
        while time.time() - begun < 60 and "page" not in screen_times:
            if "window" not in screen_times and not screen.clear():
                screen_times["window"] = time.time()
            if screen.painted():
                screen_times["page"] = time.time()
                screen_times.setdefault("window", screen_times["page"])
            time.sleep(0.002)
        session.end(process, screen)
    events = parse(log)
    if not events:
        raise RuntimeError(f"{tag}: empty trace")
    # The clock starts at the subject's own exec, not strace's.
    started = next(when for when, _, kind, detail in events
                   if kind == "exec" and detail == os.path.basename(command[0]))
    return milestones([e for e in events if e[0] >= started], started, screen_times)


def main():
    parser = session.arguments(rounds=3)
    parser.add_argument("--marks", required=True)
    parser.add_argument("--subject", action="append",
                        help="which subjects of startup.py (default: KORVENA and bare, software)")
    parser.add_argument("--keep", help="folder for the raw traces (default: a temporary one, removed)")
    parser.add_argument("--try-env", action="append", default=[], metavar="NAME=VALUE[,NAME=VALUE]",
                        help="also trace KORVENA with these variables set, to try an engine setting")
    args = parser.parse_args()
    names = args.subject or ["KORVENA", "bare, software"]
    keep = args.keep or tempfile.mkdtemp(prefix="korvena-timeline-")
    os.makedirs(keep, exist_ok=True)

    with session.display_session(args.frontend, args.desktop_buses) as (display, screen, page):
        chosen = session.subjects(os.path.abspath(args.program), os.path.abspath(args.bare), args.frontend,
                                  page, "")
        for variables in args.try_env:
            name = f"KORVENA, {variables}"
            chosen[name] = (chosen["KORVENA"][0], dict(pair.split("=", 1) for pair in variables.split(",")))
            names.append(name)
        runs = {name: [] for name in names}
        for round_number in range(args.rounds):
            for name in names:
                command, env = chosen[name]
                tag = f"{re.sub(r'[^a-z]+', '-', name.lower())}-{round_number + 1}"
                runs[name].append(trace_one(command, env, display, screen, os.path.abspath(args.marks), keep, tag))
            print(f"round {round_number + 1}/{args.rounds} done", file=sys.stderr)

    width = max(len(label) for label, _, _ in MILESTONES)
    for number, name in enumerate(names):
        print(f"[{number + 1}] {name}")
    print(f"{'ms from exec (median)':<{width}}" + "".join(f"{f'[{n + 1}]':>8}" for n in range(len(names))))
    for label, _, _ in MILESTONES:
        cells = []
        for name in names:
            found = [run[label] for run in runs[name] if label in run]
            cells.append(f"{statistics.median(found):.0f}" if found else "-")
        if any(cell != "-" for cell in cells):
            print(f"{label:<{width}}" + "".join(f"{cell:>8}" for cell in cells))
    if args.keep:
        print(f"\nraw traces in {keep}")
    else:
        for entry in os.listdir(keep):
            os.remove(os.path.join(keep, entry))
        os.rmdir(keep)


if __name__ == "__main__":
    main()
