"""What the start-up benchmark and the start-up timeline share: a private
Xvfb display with a window manager, a pixel reader on its framebuffer, the
subjects and their clean environments, and memory read from /proc."""

import argparse
import array
import contextlib
import ctypes
import http.server
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

BACKGROUND = (0x14, 0x15, 0x17)
# The icon's graphite tile (src/icone.svg), centred on the opening page.
ICON_TILE = (0x1F, 0x21, 0x25)
WIDTH, HEIGHT = 1600, 1000
# A spot the window covers whatever its title bar, and the column through the
# middle of the screen, where the icon sits in every subject's window.
SPOT = (WIDTH // 2, HEIGHT - 80)
STRIP = (WIDTH // 2, HEIGHT // 4, HEIGHT // 2)


class Screen:
    """Reads pixels of the root window through Xlib."""

    def __init__(self, name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.libc = ctypes.CDLL(None)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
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
        # XDestroyImage is a macro: free the pixels (second field after the
        # two ints and the pointer-aligned offset) and the image itself.
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        self.libc.free(ctypes.c_void_p(data))
        self.libc.free(ctypes.c_void_p(image))
        return [((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF) for value in values]

    def clear(self):
        """True when no subject's window is on screen."""
        return self.pixel(*SPOT) != BACKGROUND and ICON_TILE not in self.column(*STRIP)

    def painted(self):
        """True once the page's own content (the icon) is on screen."""
        return ICON_TILE in self.column(*STRIP)


@contextlib.contextmanager
def display_session(frontend, desktop_buses=False):
    """A private display with openbox, a reader on it, and the front-end
    folder served over http for Chromium; yields (display, screen, page).
    With desktop_buses, the subjects also find a session bus with the
    accessibility bus already up, as a desktop session gives them; without,
    each start has them launched on demand."""
    buses = []
    saved_address = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = ":" + os.fdopen(read_fd).readline().strip()
    wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": display},
                          stderr=subprocess.DEVNULL)
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=os.path.abspath(frontend), **k)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        screen = Screen(display)
        # The window manager owns the root window once it has selected
        # substructure redirection; until then a window maps unmanaged.
        wait_until(lambda: window_manager_running(display), 10, "openbox did not start")
        if desktop_buses:
            start_desktop_buses(display, buses)
        yield display, screen, f"http://127.0.0.1:{server.server_address[1]}/index.html"
    finally:
        for bus in reversed(buses):
            bus.terminate()
            bus.wait()
        if saved_address is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = saved_address
        server.shutdown()
        wm.terminate()
        xvfb.terminate()
        wm.wait()
        xvfb.wait()


def start_desktop_buses(display, started):
    """A session bus for this process and the subjects it starts, and the
    accessibility bus on it, up before the first subject."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    started.append(bus)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    started.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env={**os.environ, "DISPLAY": display}, stderr=subprocess.DEVNULL))

    def accessibility_bus_up():
        probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
        return probe.returncode == 0

    wait_until(accessibility_bus_up, 10, "the accessibility bus did not start")


def window_manager_running(display):
    probe = subprocess.run(["xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                           capture_output=True, text=True)
    return probe.returncode == 0 and "window id" in probe.stdout


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(what)
        time.sleep(0.01)


def arguments(rounds):
    """The command line both scripts take: the subjects, the page and the session."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--frontend", required=True)
    parser.add_argument("--desktop-buses", action="store_true",
                        help="run the subjects with a session bus and the accessibility bus already up")
    parser.add_argument("--rounds", type=int, default=rounds)
    return parser


def subjects(program, bare, frontend, page, chromium):
    """Name to (command, extra environment), in the order they run each round."""
    frontend = os.path.abspath(frontend)
    chosen = {
        "KORVENA": ([program], {}),
        "bare WebKitGTK": ([bare, frontend], {}),
        # The same bare window painting in software, as KORVENA does without a GPU.
        "bare, software": ([bare, frontend], {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    }
    if chromium:
        chosen["Chromium app mode"] = (chromium_app_mode(chromium, page), {})
    return chosen


def chromium_app_mode(chromium, address):
    """Chromium in app mode on `address`: a fresh profile's first run without
    its prompts or background networking, painting in software, and without
    the sandbox, which Chromium refuses to run as root."""
    return [chromium, f"--app={address}", "--start-maximized", "--no-first-run", "--no-sandbox",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-default-apps", "--password-store=basic", "--disable-gpu"]


@contextlib.contextmanager
def fresh_home(display, extra):
    """An empty home and per-user folders, so every start is a first start."""
    home = tempfile.mkdtemp(prefix="korvena-bench-")
    os.makedirs(f"{home}/run", mode=0o700)
    env = {**os.environ, "DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": f"{home}/.config",
           "XDG_DATA_HOME": f"{home}/.local/share", "XDG_CACHE_HOME": f"{home}/.cache",
           "XDG_RUNTIME_DIR": f"{home}/run", "NO_AT_BRIDGE": "1", **extra}
    try:
        yield env
    finally:
        shutil.rmtree(home, ignore_errors=True)


def end(process, screen, grace=20):
    """Ends a subject started in a session of its own, and waits until its
    window is off the screen, so that the next subject starts on a clear one."""
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    wait_until(screen.clear, 10, "window still on screen after the subject ended")


def descendants(pid):
    """pid and every process below it, found through /proc."""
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


def open_files(pid):
    """How many file descriptors pid holds; 0 once it has ended."""
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def threads(pid):
    """How many threads pid runs; 0 once it has ended."""
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass  # ended meanwhile
    return 0


PRESENT = 1 << 63
FRAME = (1 << 55) - 1


def resident_frames(pid):
    """The physical page frames pid has in memory, from its page map; only
    mappings with resident pages are read (the engine reserves vast ranges
    it never touches)."""
    ranges = []
    with open(f"/proc/{pid}/smaps") as f:
        current = None
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                start, end = (int(part, 16) for part in head.split("-"))
                current = (start, end)
            elif head == "Rss:" and current is not None and int(line.split()[1]) > 0:
                ranges.append(current)
    page = os.sysconf("SC_PAGE_SIZE")
    frames = set()
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as f:
        for start, end in ranges:
            f.seek(start // page * 8)
            entries = array.array("Q")
            entries.frombytes(f.read((end - start) // page * 8))
            frames.update(entry & FRAME for entry in entries if entry & PRESENT)
    return frames


def tree_memory(pid):
    """(PSS in KiB, unique KiB) of pid's process tree. Unique counts each
    physical page any process of the tree maps once, whoever else maps it,
    so that it depends on the program alone; PSS splits shared pages among
    all their users, the tree's and others'. Unique is None where the page
    map hides frames (reading them takes CAP_SYS_ADMIN)."""
    pss, frames = 0, set()
    readable = True
    for process in descendants(pid):
        pss += pss_kib(process)
        try:
            found = resident_frames(process)
        except OSError:
            continue  # ended meanwhile
        if found == {0}:
            readable = False
        frames |= found
    unique = len(frames) * os.sysconf("SC_PAGE_SIZE") // 1024 if readable else None
    return pss, unique
