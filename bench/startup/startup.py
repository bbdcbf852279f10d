#!/usr/bin/env python3
"""Start-up and memory of the program against a bare WebKitGTK window and,
when installed, Chromium in app mode, all on the same opening page, measured
side by side in one run on a private Xvfb display with a window manager.

start-up: from exec to the first frame on screen that shows the page's own
  content, a pixel of the icon's tile in the column through the middle of
  the screen (read from the X server's framebuffer every 2 ms); the page's
  background does not count, since KORVENA shows it before the page paints;
peak memory: the UI process's peak resident size (VmHWM);
total memory: proportional set size (PSS) of every process of the program
  (UI, the engine's web and network processes, Chromium's helpers), 3 s after
  first paint.

Usage: startup.py --program build/app/korvena --bare build/bench/startup/bare_webkit
                  --frontend src [--rounds 7] [--chromium /usr/bin/chromium]"""

import argparse
import ctypes
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BACKGROUND = (0x14, 0x15, 0x17)
# The icon's graphite tile (src/icone.svg), centred on the opening page.
ICON_TILE = (0x1F, 0x21, 0x25)


class Screen:
    """Reads single pixels of the root window through Xlib."""

    def __init__(self, name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage = None
        self.display = self.x.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {name}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def pixel(self, px, py):
        return self.column(px, py, 1)[0]

    def column(self, px, py, height):
        """The colours of `height` pixels from (px, py) down, read in one request."""
        image = self.x.XGetImage(self.display, self.root, px, py, 1, height, 0xFFFFFFFF, 2)  # ZPixmap
        values = [self.x.XGetPixel(image, 0, row) for row in range(height)]
        # XDestroyImage is a macro; the image's own destroy function is first in its vtable.
        libc = ctypes.CDLL(None)
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        libc.free(ctypes.c_void_p(data))
        libc.free(ctypes.c_void_p(image))
        return [((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF) for value in values]


def children(pid):
    """Every descendant of pid, found through /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(parents.get(current, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(command, display, screen, env_extra, timeout=30.0):
    home = tempfile.mkdtemp(prefix="korvena-bench-")
    env = {**os.environ, "DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": f"{home}/.config",
           "XDG_DATA_HOME": f"{home}/.local/share", "XDG_CACHE_HOME": f"{home}/.cache",
           "XDG_RUNTIME_DIR": f"{home}/run", "NO_AT_BRIDGE": "1", **env_extra}
    os.makedirs(f"{home}/run", mode=0o700)
    width, height = 1600, 1000
    spot = (width // 2, height - 80)
    # The icon sits in the middle of every subject's window, whatever its title bar.
    strip = (width // 2, height // 4, height // 2)
    assert screen.pixel(*spot) != BACKGROUND, "screen not clear before start"
    assert ICON_TILE not in screen.column(*strip), "screen not clear before start"
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    painted = None
    while time.monotonic() - start < timeout:
        if ICON_TILE in screen.column(*strip):
            painted = time.monotonic() - start
            break
        time.sleep(0.002)
    time.sleep(3)
    total = sum(pss_kib(p) for p in children(process.pid))
    peak = peak_kib(process.pid)
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    # The window must be gone before the next subject starts.
    deadline = time.monotonic() + 10
    while screen.pixel(*spot) == BACKGROUND and time.monotonic() < deadline:
        time.sleep(0.05)
    shutil.rmtree(home, ignore_errors=True)
    return painted, peak, total


def serve_folder(folder):
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=folder, **k)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--frontend", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    args = parser.parse_args()

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = ":" + os.fdopen(read_fd).readline().strip()
    wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": display},
                          stderr=subprocess.DEVNULL)
    time.sleep(1)
    screen = Screen(display)
    server = serve_folder(os.path.abspath(args.frontend))
    page = f"http://127.0.0.1:{server.server_address[1]}/index.html"

    subjects = {
        "KORVENA": ([args.program], {}),
        "bare WebKitGTK": ([args.bare, os.path.abspath(args.frontend)], {}),
        # The same bare window painting in software, as KORVENA does without a GPU.
        "bare, software": ([args.bare, os.path.abspath(args.frontend)], {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    }
    if args.chromium:
        subjects["Chromium app mode"] = (
            [args.chromium, f"--app={page}", "--start-maximized", "--no-first-run", "--no-sandbox",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-default-apps", "--password-store=basic", "--disable-gpu"], {})
    results = {name: [] for name in subjects}
    try:
        for round_number in range(args.rounds):
            # Interleaved, so drift in the machine's load touches every subject alike.
            for name, (command, env) in subjects.items():
                results[name].append(measure(command, display, screen, env))
            print(f"round {round_number + 1}/{args.rounds} done", file=sys.stderr)
    finally:
        server.shutdown()
        wm.terminate()
        xvfb.terminate()

    def median(name, index):
        values = [r[index] for r in results[name] if r[index] is not None]
        return statistics.median(values) if values else float("nan")

    print(f"{'subject':<20} {'first paint (ms)':>17} {'UI peak RSS (MiB)':>18} {'total PSS (MiB)':>16}")
    for name in subjects:
        print(f"{name:<20} {median(name, 0) * 1000:>17.0f} {median(name, 1) / 1024:>18.1f} {median(name, 2) / 1024:>16.1f}")
    k, b = "KORVENA", "bare WebKitGTK"
    print(f"\nfirst paint, KORVENA / bare WebKitGTK: {median(k, 0) / median(b, 0):.2f} (target <= 1.10)")
    print(f"first paint, KORVENA / bare WebKitGTK painting in software: {median(k, 0) / median('bare, software', 0):.2f}")
    print(f"UI peak RSS, KORVENA - bare WebKitGTK: {(median(k, 1) - median(b, 1)) / 1024:+.1f} MiB (target <= +5)")
    if "Chromium app mode" in subjects:
        c = "Chromium app mode"
        print(f"first paint, KORVENA / Chromium app mode: {median(k, 0) / median(c, 0):.2f} (target <= 0.50)")
        print(f"total PSS, KORVENA / Chromium app mode: {median(k, 2) / median(c, 2):.2f} (target <= 0.60)")


if __name__ == "__main__":
    main()
