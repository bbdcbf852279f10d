"""The program on a Wayland compositor through GTK's Wayland backend: weston
with its headless backend, a private runtime folder and socket. The window
opens on the opening page, a second start hands over, the window-state file
keeps sizes and the maximised state (Wayland lets no window place itself:
a saved position is kept, not lost), and a close ends with status 0."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import ARTIFACTS, E2ETest, Home, Program, WindowStateFile, wait_until

BACKGROUND = "#141517"
ICON_TILE = "#1f2125"  # the icon's graphite tile (src/icone.svg)


class Weston:
    """weston on its headless backend, painting with pixman, with the
    screenshooter allowed (--debug)."""

    def __init__(self, width=1600, height=1000):
        self.runtime = tempfile.mkdtemp(prefix="korvena-weston-")
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "korvena-e2e")
        self.width, self.height = width, height
        self.log = open(os.path.join(self.runtime, "weston.log"), "w")
        env = {**os.environ, "XDG_RUNTIME_DIR": self.runtime}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=korvena-e2e",
             f"--width={width}", f"--height={height}", "--idle-time=0", "--debug"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(self._answers, 30, message="weston")

    def _answers(self):
        if self.process.poll() is not None:
            raise RuntimeError("weston ended: " + open(self.log.name).read())
        if not os.path.exists(self.socket):
            return False
        return subprocess.run(["weston-info"], env=self._client_env(), capture_output=True).returncode == 0

    def _client_env(self):
        return {**os.environ, "XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket}

    def env(self):
        """For the program: only Wayland, whatever the test runner has."""
        return {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland", "DISPLAY": ""}

    def screenshot(self, name):
        """The whole output, through weston's screenshooter, saved as `name`."""
        folder = tempfile.mkdtemp(prefix="shot-", dir=self.runtime)
        subprocess.run(["weston-screenshooter"], env=self._client_env(), cwd=folder, check=True,
                       capture_output=True, timeout=30)
        shot = os.path.join(folder, os.listdir(folder)[0])
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        shutil.move(shot, path)
        return path

    @staticmethod
    def column(path, x, y, height):
        """The colours of a column of a screenshot, as '#rrggbb'."""
        out = subprocess.run(["convert", path, "-crop", f"1x{height}+{x}+{y}", "-depth", "8", "txt:-"],
                             capture_output=True, text=True, check=True).stdout
        return [line.split()[2][:7].lower() for line in out.splitlines()[1:]]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Wayland(WindowStateFile, E2ETest):
    def setUp(self):
        self.display = Weston()
        self.addCleanup(self.display.stop)
        self.home = Home()
        self.addCleanup(self.home.remove)

    def close(self, program):
        self.assertTrue(program.request("close")["ok"])
        self.assertEqual(program.wait_exit(30), 0)

    def settled(self, program, message, **expected):
        seen = []

        def matches():
            seen[:] = [program.geometry()]
            return all(seen[0].get(k) == v for k, v in expected.items()) and seen[0]
        try:
            return wait_until(matches, 30, message=f"{message}: {expected}")
        except AssertionError as error:
            raise AssertionError(f"{error}; last geometry {seen}; {''.join(program.stderr)[-1500:]}") from None

    def maximised(self, program, message):
        """Maximised as the compositor answered, not only as asked: GTK takes
        the state at once, the full width comes with the compositor's answer."""
        geometry = self.settled(program, message, maximized=True)
        if geometry["inner"][0] != self.display.width:
            wait_until(lambda: program.geometry()["inner"][0] == self.display.width, 30,
                       message=f"{message}: the compositor's maximised size")

    def test_the_window_opens_on_the_opening_page(self):
        program = self.start()
        wait_until(lambda: program.eval("!!document.querySelector('img') && document.querySelector('img').complete"),
                   30, message="the opening page")
        self.maximised(program, "opened maximised")
        geometry = self.settled(program, "shown", visible=True)
        self.assertNotIn("xid", geometry)  # really on Wayland
        self.assertEqual(program.url(), "korvena://localhost/index.html")
        # The screen shows the page: its background, and the icon in the middle.
        shot = wait_until(lambda: (path := self.display.screenshot("wayland-opening.png")) and
                          ICON_TILE in self.display.column(path, self.display.width // 2, 0, self.display.height)
                          and path, 30, message="the icon on screen")
        self.assertEqual(self.display.column(shot, 20, self.display.height - 20, 1), [BACKGROUND])
        # Un-maximised, the window takes the size it was created with.
        self.assertTrue(program.op("unmaximize")["ok"])
        self.settled(program, "un-maximised", inner=[1366, 820], maximized=False)
        self.close(program)

    def test_a_second_start_hands_over_with_its_activation_token_and_ends_with_0(self):
        program = self.start()
        self.settled(program, "shown", visible=True)
        second = Program(self.display, self.home, host=False, env={"XDG_ACTIVATION_TOKEN": "korvena-e2e-token"})
        self.addCleanup(second.stop)
        self.assertEqual(second.wait_exit(30), 0)
        # The running copy took the hand-over and goes on with its one window.
        # (Debian 12's weston has no xdg-activation: the token cannot raise it there.)
        self.settled(program, "after the hand-over", visible=True, minimized=False)
        self.assertEqual([w["type"] for w in program.request("toplevels")["value"]], ["GtkWindow"])
        self.assertEqual(program.url(), "korvena://localhost/index.html")
        self.close(program)

    def test_the_window_state_keeps_size_and_maximised_state_and_a_saved_position(self):
        saved = {"width": 1300, "height": 760, "x": 123, "y": 45, "prev_x": 0, "prev_y": 0,
                 "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        self.write_state(json.dumps({"principal": saved}, separators=(",", ":")))
        program = self.start()
        self.settled(program, "restored", inner=[1300, 760], maximized=False)
        self.assertTrue(program.op("resize", width=1200, height=700)["ok"])
        self.settled(program, "resized", inner=[1200, 700], maximized=False)
        self.close(program)
        state = self.read_state()["principal"]
        self.assertEqual({k: state[k] for k in ("width", "height", "maximized", "x", "y")},
                         {"width": 1200, "height": 700, "maximized": False, "x": 123, "y": 45})

        program = self.start()
        self.settled(program, "restored again", inner=[1200, 700], maximized=False)
        self.assertTrue(program.op("maximize")["ok"])
        self.maximised(program, "maximised")
        self.close(program)
        self.assertTrue(self.read_state()["principal"]["maximized"])

        program = self.start()
        self.maximised(program, "reopened maximised")
        self.assertTrue(program.op("unmaximize")["ok"])
        self.settled(program, "back to its size", inner=[1200, 700], maximized=False)
        self.display.screenshot("wayland-window-state.png")
        self.close(program)


if __name__ == "__main__":
    unittest.main()
