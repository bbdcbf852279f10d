"""End-to-end harness: a private X display with a window manager, a private
home, the program (or the test host around it) with a JSON control channel,
and a local HTTPS stand-in for remote sites reached through the engine's proxy.

Everything a test starts is stopped by the test's cleanups; nothing touches
the real user's home or display."""

import json
import os
import queue
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler

PROGRAM = os.environ.get("KORVENA_BIN", "")
HOST = os.environ.get("KORVENA_HOST", "")
ARTIFACTS = os.environ.get("E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(), "korvena-e2e"))
IDENTIFIER = "com.korvena.desktop"


class NoReply(AssertionError):
    """The program did not answer a request in time (a page being replaced
    can swallow a script's result)."""


def wait_until(predicate, timeout=30.0, interval=0.05, message="condition"):
    """Polls `predicate` until it returns a true value, which is returned. The
    timeout only turns a hang into a failure, so it is generous."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
        except NoReply as error:
            last = error
            continue
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {message} (last: {last!r})")


class Display:
    """Xvfb with openbox, on a display number the server picks itself."""

    def __init__(self, width=1600, height=1000):
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.width, self.height = width, height
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": self.name},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self._wm_running, message="the window manager")

    def _wm_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                             capture_output=True, text=True).stdout
        return "window id" in out

    def env(self):
        return {**os.environ, "DISPLAY": self.name}

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True)
        return path

    def pixel(self, x, y):
        """The colour at (x, y) on the screen as '#rrggbb'."""
        out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                             env=self.env(), capture_output=True, text=True, check=True).stdout
        return out.splitlines()[-1].split()[2][:7].lower()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True).stdout.strip()

    def client_windows(self):
        """The top-level windows that the window manager manages, as X ids."""
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env(),
                             capture_output=True, text=True).stdout
        if "#" not in out:
            return []
        return [int(word, 16) for word in out.split("#", 1)[1].replace(",", " ").split()]

    def stop(self):
        for process in (self.wm, self.server):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


class Home:
    """A private home with its own XDG folders and runtime folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvena-home-")
        self.config = os.path.join(self.root, ".config")
        self.data = os.path.join(self.root, ".local", "share")
        self.cache = os.path.join(self.root, ".cache")
        self.runtime = os.path.join(self.root, "run")
        self.downloads = os.path.join(self.root, "Downloads")
        self.handler_scripts = []  # of add_handler, as bytes to find in /proc/*/cmdline
        for folder in (self.config, self.data, self.cache, self.downloads):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        self.system_data = None

    def env(self):
        env = {"HOME": self.root, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
               "XDG_CACHE_HOME": self.cache, "XDG_RUNTIME_DIR": self.runtime,
               # No accessibility bus here; GTK would wait for one.
               "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}
        if self.system_data:
            env["XDG_DATA_DIRS"] = self.system_data
        return env

    def hide_system_applications(self):
        """From now on only the handlers added here answer: the system's data
        folders stay visible (MIME database, schemas, icons, D-Bus services)
        but their applications do not."""
        if self.system_data:
            return
        shared = os.path.join(self.root, "system-data")
        os.makedirs(shared)
        for name in os.listdir("/usr/share"):
            if name != "applications":
                os.symlink(os.path.join("/usr/share", name), os.path.join(shared, name))
        self.system_data = shared

    def add_handler(self, name, mime_types):
        """Installs a default handler for `mime_types` (e.g. x-scheme-handler/https,
        application/pdf) that records each invocation's arguments as one line
        of JSON in the returned log file."""
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        log = os.path.join(self.root, f"{name}.log")
        script = os.path.join(self.root, f"{name}.sh")
        with open(script, "w") as f:
            f.write("#!/usr/bin/env python3\nimport json, sys\n"
                    f"with open({log!r}, 'a') as f: f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        os.chmod(script, 0o755)
        with open(os.path.join(apps, f"{name}.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\n"
                    f"Name={name}\nExec={script} %u\nMimeType={';'.join(mime_types)};\nNoDisplay=true\n")
        mimeapps = os.path.join(self.config, "mimeapps.list")
        existing = open(mimeapps).read() if os.path.exists(mimeapps) else "[Default Applications]\n"
        with open(mimeapps, "w") as f:
            f.write(existing + "".join(f"{m}={name}.desktop\n" for m in mime_types))
        open(log, "a").close()
        self.handler_scripts.append(os.fsencode(script))
        return log

    @staticmethod
    def invocations(log):
        with open(log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def handlers_running(self):
        """How many runs of this home's handlers have not ended yet."""
        running = 0
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
            except OSError:
                continue
            running += any(script in command for script in self.handler_scripts)
        return running

    def wait_handlers_ended(self, timeout=30):
        """Returns once every handler run started so far has ended, so each is
        in its log: a launch exists as a process by the time the launching
        call returns, so this is a barrier for everything launched before."""
        wait_until(lambda: self.handlers_running() == 0, timeout, message="the started handlers to end")

    def state_file(self):
        return os.path.join(self.config, IDENTIFIER, ".window-state.json")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class SessionBus:
    """A private D-Bus session bus; give `env()` to every process that is to use it."""

    def __init__(self, env=None):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        env={**os.environ, **(env or {})}, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.address = _read_line(self.process, 10, "the session bus's address")

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        _end(self.process)


class FileManager:
    """The stand-in file manager of the unit tests (FAKE_FILE_MANAGER): owns
    org.freedesktop.FileManager1 on `bus` and records each ShowItems call."""

    def __init__(self, bus, folder):
        binary = os.environ.get("FAKE_FILE_MANAGER", "")
        if not binary:
            raise unittest.SkipTest("FAKE_FILE_MANAGER not set: run through ctest")
        self.log = os.path.join(folder, "file-manager.log")
        open(self.log, "a").close()
        self.process = subprocess.Popen([binary, self.log], env={**os.environ, **bus.env()},
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if _read_line(self.process, 10, "the file manager") != "ready":
            raise RuntimeError("the stand-in file manager did not take its name")

    def calls(self):
        """Each ShowItems call as (uris, startup id)."""
        with open(self.log) as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        return [(row[1:-1], row[-1]) for row in rows if row[0] == "showitems"]

    def stop(self):
        _end(self.process)


def _read_line(process, timeout, what):
    """The first line `process` writes to its standard output."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        raise RuntimeError(f"no answer from {what}")
    return process.stdout.readline().decode().strip()


def _end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process.stdout:
        process.stdout.close()


class Program:
    """The program or the test host, with its control channel when it has one."""

    def __init__(self, display, home, host=True, args=(), env=None, proxy=None, binary=None):
        binary = binary or (HOST if host else PROGRAM)
        if not binary:
            raise unittest.SkipTest("KORVENA_BIN / KORVENA_HOST not set: run through ctest")
        full_env = {**os.environ, **display.env(), **home.env(), **(env or {})}
        if proxy:
            full_env["E2E_PROXY"] = proxy
        self.host = host
        self.process = subprocess.Popen([binary, *args], env=full_env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.replies = {}
        self.events = []
        self.stderr = []
        self._next_id = 0
        self._lock = threading.Condition()
        self._readers = [threading.Thread(target=self._read_stdout, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read_stdout(self):
        for line in self.process.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            with self._lock:
                if "event" in message:
                    self.events.append(message)
                else:
                    self.replies[message.get("id")] = message
                self._lock.notify_all()

    def _read_stderr(self):
        for line in self.process.stderr:
            self.stderr.append(line.decode("utf-8", "replace"))

    def wait_ready(self, timeout=60):
        wait_until(lambda: self.has_event("ready") or self.process.poll() is not None, timeout, message="ready")
        if self.process.poll() is not None:
            raise AssertionError(f"program ended early: {self.process.returncode} {''.join(self.stderr)}")

    def has_event(self, name, **fields):
        with self._lock:
            return any(e["event"] == name and all(e.get(k) == v for k, v in fields.items()) for e in self.events)

    def wait_event(self, name, timeout=20, **fields):
        """The first event `name` whose fields match `fields`, once it has come."""
        def found():
            with self._lock:
                return next((e for e in self.events if e["event"] == name
                             and all(e.get(k) == v for k, v in fields.items())), None)
        return wait_until(found, timeout, message=f"event {name} {fields}")

    def request(self, cmd, timeout=8, **fields):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        line = json.dumps({"id": ident, "cmd": cmd, **fields}) + "\n"
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        with self._lock:
            if not self._lock.wait_for(lambda: ident in self.replies or self.process.poll() is not None, timeout):
                raise NoReply(f"no reply to {cmd}")
            reply = self.replies.pop(ident, None)
        if reply is None:
            raise AssertionError(f"program ended during {cmd}")
        return reply

    def eval(self, script, timeout=8):
        reply = self.request("eval", script=script, timeout=timeout)
        if not reply["ok"]:
            raise AssertionError(f"script failed: {reply.get('error')}")
        return reply["value"]

    def url(self):
        return self.request("url")["value"]

    def geometry(self):
        return self.request("geometry")["value"]

    def op(self, op, **fields):
        return self.request("op", op=op, **fields)

    def main_resource(self):
        """The main resource's response headers (lower-case names) and exact bytes."""
        value = self.request("main_resource")["value"]
        import base64
        return {k.lower(): v for k, v in value["headers"].items()}, base64.b64decode(value["data"])

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("program did not exit")

    def stop(self):
        """Ends the program, through its window where it still has one, so a
        sanitizer build reports what it found at exit; fails on any report."""
        if self.process.poll() is None and self.host:
            try:
                self.request("close", timeout=5)
                self.process.wait(10)
            except (AssertionError, subprocess.TimeoutExpired, OSError):
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        # The readers end at end of output, once they hold the last lines (the
        # engine's helper processes share the pipes and end after the program).
        for reader in self._readers:
            reader.join(60)
        reports = [line for line in self.stderr if any(marker in line for marker in SANITIZER_MARKERS)]
        if reports:
            raise AssertionError("sanitizer report:\n" + "".join(self.stderr))


SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "ERROR: UndefinedBehavior")


class StandIn:
    """A local stand-in for remote HTTPS sites: an HTTP proxy that accepts
    CONNECT for any host and terminates TLS itself with a self-signed
    certificate. `route(host, path)` picks the answer; every request is logged
    with its arrival time, and its headers are kept (`headers`)."""

    def __init__(self, route):
        self.route = route
        self.log = []
        self.received = []  # (host, path, headers with lower-case names), in arrival order
        self.log_lock = threading.Lock()
        self.folder = tempfile.mkdtemp(prefix="korvena-standin-")
        cert = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=stand-in", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        stand_in = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_CONNECT(self):
                host = self.path.split(":")[0]
                stand_in._record(host, "CONNECT", "")
                if stand_in.route(host, None) == "refuse":
                    self.close_connection = True
                    self.connection.close()
                    return
                self.send_response(200, "Connection established")
                self.end_headers()
                try:
                    tls = stand_in.tls.wrap_socket(self.connection, server_side=True)
                except (ssl.SSLError, OSError):
                    self.close_connection = True
                    return
                inner = Handler.__new__(Handler)
                inner.connect_host = host
                try:
                    inner.__init__(tls, self.client_address, self.server)
                except (ssl.SSLError, OSError):
                    pass
                self.close_connection = True

            def _answer(self):
                host = getattr(self, "connect_host", None) or self.headers.get("Host", "").split(":")[0]
                path = self.path
                if path.startswith("http"):
                    path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
                stand_in._record(host, self.command, path)
                with stand_in.log_lock:
                    stand_in.received.append((host, path, {k.lower(): v for k, v in self.headers.items()}))
                answer = stand_in.route(host, path)
                if answer == "hang":
                    time.sleep(60)
                    self.close_connection = True
                    return
                if answer in ("refuse", "cut"):
                    self.close_connection = True
                    self.connection.close()
                    return
                status, headers, body = answer
                if isinstance(body, str):
                    body = body.encode()
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                if callable(body):
                    body(self)
                    return
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            do_GET = do_POST = do_HEAD = _answer

        class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.address = f"127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def _record(self, host, method, path):
        with self.log_lock:
            self.log.append((time.monotonic(), host, method, path))

    def requests(self, host=None, path=None):
        with self.log_lock:
            return [r for r in self.log if r[2] != "CONNECT" and (host is None or r[1] == host)
                    and (path is None or r[3] == path)]

    def headers(self, host, path):
        """The headers of each request for `path` on `host`, in arrival order."""
        with self.log_lock:
            return [headers for h, p, headers in self.received if h == host and p == path]

    def tunnels(self, host=None):
        """The CONNECT steps, the only trace of requests whose tunnel was refused."""
        with self.log_lock:
            return [r for r in self.log if r[2] == "CONNECT" and (host is None or r[1] == host)]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)


# The window-state file's members, in the order of its layout.
WINDOW_STATE_MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                        "fullscreen"]


class WindowStateFile:
    """For a test with a `home`: its window-state file, read with its layout
    checked and written as given."""

    def read_state(self):
        with open(self.home.state_file(), "rb") as f:
            text = f.read().decode("utf-8")
        self.assertFalse(text.endswith("\n"), "no line break after the final brace")
        # Member order is part of the layout; object_pairs_hook keeps it.
        states = json.loads(text, object_pairs_hook=lambda pairs: pairs)
        for _, members in states:
            self.assertEqual([name for name, _ in members], WINDOW_STATE_MEMBERS)
        return {label: dict(members) for label, members in states}

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.home.state_file()), exist_ok=True)
        with open(self.home.state_file(), "w") as f:
            f.write(text)


class E2ETest(unittest.TestCase):
    """Base class: a display and a home per test, stopped afterwards."""

    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.home = Home()
        self.addCleanup(self.home.remove)

    def start(self, host=True, **kwargs):
        program = Program(self.display, self.home, host=host, **kwargs)
        self.addCleanup(program.stop)
        if host:
            program.wait_ready()
        return program

    def shown_windows(self):
        """The ids of the program's windows on screen."""
        return self.display.xdotool("search", "--onlyvisible", "--name", "^KORVENA$").split()

    def stand_in(self, route):
        server = StandIn(route)
        self.addCleanup(server.stop)
        return server

    def session_bus(self):
        bus = SessionBus(self.home.env())
        self.addCleanup(bus.stop)
        return bus

    def file_manager(self, bus):
        manager = FileManager(bus, self.home.root)
        self.addCleanup(manager.stop)
        return manager

    def click(self, program, selector, keys=(), button=1):
        """A real click through the X server in the middle of the element
        `selector` of the main window's page, with `keys` (e.g. "ctrl") held."""
        x, y = program.eval("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()"
                            % json.dumps(selector))
        window = str(int(program.geometry()["xid"]))
        args = ["mousemove", "--window", window, str(x), str(y)]
        for key in keys:
            args += ["keydown", key]
        args += ["click", str(button)]
        for key in reversed(keys):
            args += ["keyup", key]
        self.display.xdotool(*args)
