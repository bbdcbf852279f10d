"""The application icon on the real program's window under Xvfb, and the .deb
installed into a scratch root and started from there."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import IDENTIFIER, E2ETest, wait_until  # noqa: E402

PROGRAM = os.environ.get("KORVENA_BIN", "")
BUILD = os.environ.get("KORVENA_BUILD", "")
GROUP_SIZES = (16, 24, 32, 48, 64, 256)
GRAPHITE, WHITE, BLUE = 0xFF1F2125, 0xFFFFFFFF, 0xFF2F80FF


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def icon_images(xprop_output):
    """_NET_WM_ICON as {(width, height): [ARGB, ...]}."""
    values = [int(v) for v in re.findall(r"\d+", xprop_output.split("=", 1)[1])] if "=" in xprop_output else []
    images, at = {}, 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        images[(width, height)] = values[at + 2:at + 2 + width * height]
        at += 2 + width * height
    return images


class IconOnTheDesktop(E2ETest):
    def start_program(self, argv, env=None):
        process = subprocess.Popen(argv, env={**os.environ, **self.display.env(), **self.home.env(), **(env or {})},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait()
        self.addCleanup(stop)
        return process

    def window_of(self, process):
        def visible_window():
            if process.poll() is not None:
                raise AssertionError(f"the program ended: {process.returncode} {process.stderr.read().decode()}")
            return self.display.xdotool("search", "--onlyvisible", "--pid", str(process.pid)).split("\n")[0]
        return wait_until(visible_window, 60, message="the program's window")

    def assert_identity_and_icon(self, window):
        xprop = lambda *args: run("xprop", "-id", window, *args, env=self.display.env()).stdout
        # The desktop entry's StartupWMClass must find the window.
        self.assertIn(f'"{IDENTIFIER}"', xprop("WM_CLASS"))
        images = icon_images(xprop("-notype", "32c", "_NET_WM_ICON"))
        self.assertEqual(sorted(images), [(s, s) for s in GROUP_SIZES])
        icon = images[(32, 32)]
        at = lambda fx, fy: icon[int(fy * 32) * 32 + int(fx * 32)]
        for corner in (0, 31, 31 * 32, 32 * 32 - 1):
            self.assertLess(icon[corner] >> 24, 16, f"corner {corner} is not transparent")
        self.assertEqual(at(0.1, 0.5), GRAPHITE)
        self.assertEqual(at(0.30, 0.5), WHITE)
        self.assertEqual(at(0.68, 0.5), BLUE)

    def test_window_carries_the_application_icon(self):
        if not PROGRAM:
            raise unittest.SkipTest("KORVENA_BIN not set: run through ctest")
        process = self.start_program([PROGRAM])
        self.assert_identity_and_icon(self.window_of(process))

    def test_deb_installs_into_a_scratch_root_and_starts_from_it(self):
        if not BUILD:
            raise unittest.SkipTest("KORVENA_BUILD not set: run through ctest")
        scratch = tempfile.mkdtemp(prefix="korvena-deb-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)

        packed = run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                     "-B", os.path.join(scratch, "pkg"))
        self.assertEqual(packed.returncode, 0, packed.stdout + packed.stderr)
        deb = os.path.join(scratch, "pkg", "korvena_1.0.1_amd64.deb")
        field = lambda name: run("dpkg-deb", "-f", deb, name).stdout.strip()
        self.assertEqual(field("Package"), "korvena")
        self.assertEqual(field("Version"), "1.0.1")
        self.assertIn("libwebkit2gtk-4.1-0", field("Depends"))
        # The dependencies resolve as on a fresh machine: from the package
        # sources and what is installed, nothing installed for real.
        resolved = run("apt-get", "install", "--simulate", "--no-install-recommends", deb)
        self.assertEqual(resolved.returncode, 0, resolved.stdout + resolved.stderr)

        # An empty dpkg database of its own; the dependencies were checked above.
        root = os.path.join(scratch, "root")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(root, "var", "lib", "dpkg", folder))
        open(os.path.join(root, "var", "lib", "dpkg", "status"), "w").close()
        installed = run("dpkg", f"--root={root}", "--force-depends", "--force-not-root", "-i", deb)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assertIn("Status: install ok installed", run("dpkg", f"--root={root}", "-s", "korvena").stdout)
        usr = os.path.join(root, "usr")
        guard = "libexec/korvena/web-extensions/libshell-navigation-guard.so"
        for path in ("bin/korvena", "libexec/korvena/libkorvena-ui.so", guard,
                     f"share/applications/{IDENTIFIER}.desktop",
                     f"share/metainfo/{IDENTIFIER}.metainfo.xml",
                     f"share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg",
                     *(f"share/icons/hicolor/{s}x{s}/apps/{IDENTIFIER}.png" for s in (*GROUP_SIZES, 128))):
            self.assertTrue(os.path.exists(os.path.join(usr, path)), path)
        for binary in ("bin/korvena", "libexec/korvena/libkorvena-ui.so", guard):
            self.assertNotIn("not found", run("ldd", os.path.join(usr, binary)).stdout)

        # Started as a desktop does: the entry's Exec found on the PATH.
        with open(os.path.join(usr, "share", "applications", f"{IDENTIFIER}.desktop")) as entry:
            command = next(line for line in entry.read().splitlines() if line.startswith("Exec=")).split("=", 1)[1]
        path = os.path.join(usr, "bin") + os.pathsep + os.environ.get("PATH", "")
        process = self.start_program([shutil.which(command, path=path)],
                                     env={"PATH": path, "XDG_DATA_DIRS": os.path.join(usr, "share") + ":/usr/share"})
        self.assertEqual(os.path.realpath(f"/proc/{process.pid}/exe"), os.path.join(usr, "bin", "korvena"))
        self.assert_identity_and_icon(self.window_of(process))


if __name__ == "__main__":
    unittest.main()
