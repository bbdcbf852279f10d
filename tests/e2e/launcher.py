"""The program's two halves: the executable settles the single-instance
question on its own, a later copy ends without loading the toolkit or the
engine, and only a first copy opens the interface library, whose absence or
damage is a start-up failure."""

import fcntl
import os
import re
import shutil
import subprocess
import tempfile

from harness import E2ETest, PROGRAM, IDENTIFIER, wait_until

LIBRARY = "libkorvena-ui.so"
HEAVY = ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", LIBRARY)


def loaded_files(ld_debug_output):
    """The shared objects the dynamic loader opened, from LD_DEBUG=files."""
    return re.findall(r"\bfile=(\S+) \[\d+\];", ld_debug_output)


class Launcher(E2ETest):
    def env(self, **extra):
        return {**os.environ, **self.display.env(), **self.home.env(), **extra}

    def endpoint(self, suffix):
        return os.path.join(self.home.runtime, IDENTIFIER + suffix)

    def test_a_later_copy_loads_no_toolkit_and_brings_the_first_copys_window_back(self):
        first = self.start(host=False)
        window = wait_until(self.shown_windows, 60, message="the first copy's window")[0]
        self.display.xdotool("windowminimize", "--sync", window)
        wait_until(lambda: not self.shown_windows(), message="the window minimised")

        later = subprocess.run([PROGRAM, "--qualquer"], env=self.env(LD_DEBUG="files"),
                               capture_output=True, text=True, timeout=30)
        self.assertEqual(later.returncode, 0, later.stderr)
        files = loaded_files(later.stderr)
        self.assertTrue(files, "LD_DEBUG reported nothing: " + later.stderr[:500])
        self.assertEqual([f for f in files if any(name in f for name in HEAVY)], [])

        # Served by the facility that adopted the executable's endpoint.
        wait_until(lambda: self.shown_windows() == [window], message="the window restored")
        wait_until(lambda: self.display.xdotool("getactivewindow") == window, message="the focus")
        self.assertIsNone(first.process.poll())

    def test_a_later_copy_that_comes_while_the_first_opens_its_library_waits_for_it(self):
        first = self.start(host=False)
        # The socket exists from the executable's claim, before the library loads.
        wait_until(lambda: os.path.exists(self.endpoint("-siw")), 20, interval=0.001, message="the socket")
        self.assertEqual(self.shown_windows(), [])
        later = subprocess.run([PROGRAM], env=self.env(), capture_output=True, timeout=30)
        self.assertEqual((later.returncode, later.stdout, later.stderr), (0, b"", b""))

        wait_until(lambda: len(self.shown_windows()) == 1, 60, message="the first copy's window")
        self.assertIsNone(first.process.poll())

    def test_a_missing_or_broken_library_is_a_start_up_failure_that_gives_the_endpoint_up(self):
        # Any real shared object without the entry will do: the program's own C++ runtime.
        linked = subprocess.run(["ldd", PROGRAM], capture_output=True, text=True).stdout
        other = re.search(r"libstdc\+\+\S* => (\S+)", linked).group(1)
        rows = [
            ("missing", None, f"{LIBRARY}: cannot open shared object file"),
            ("not a library", b"\x7fELF but nothing of it follows" + b"\0" * 64, f"{LIBRARY}: "),
            ("without the entry", other, "undefined symbol: korvena_executar_interface"),
        ]
        for name, content, reason in rows:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="korvena-launcher-")
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                program = shutil.copy(PROGRAM, os.path.join(folder, "korvena"))
                if isinstance(content, bytes):
                    with open(os.path.join(folder, LIBRARY), "wb") as library:
                        library.write(content)
                elif content:
                    shutil.copy(content, os.path.join(folder, LIBRARY))

                result = subprocess.run([program], env=self.env(), capture_output=True, text=True, timeout=30)
                self.assertNotEqual(result.returncode, 0)
                self.assertRegex(result.stderr, r"\Aerro ao abrir o KORVENA: \S")
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertEqual(self.shown_windows(), [])
                # The claimed endpoint went with it: the next start is a first copy.
                self.assertFalse(os.path.exists(self.endpoint("-siw")))
                with open(self.endpoint("-sim"), "rb") as lock:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)


if __name__ == "__main__":
    import unittest
    unittest.main()
