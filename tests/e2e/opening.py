"""The program opens its window on the built-in opening page, served from the
local origin under the completed content security policy."""

import base64
import hashlib
import os
import re
import subprocess
import unittest

from harness import E2ETest, Program, wait_until

LOCAL = "korvena://localhost"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def directives(policy):
    out = {}
    for part in policy.split(";"):
        words = part.split()
        if words:
            out[words[0]] = words[1:]
    return out


# The policy the engine enforces on the page, as it reports it in a violation.
SERVED_POLICY = """new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve(e.originalPolicy), { once: true });
    const probe = document.createElement('script');
    probe.textContent = '1';
    document.body.appendChild(probe);
})"""


class OpeningPage(E2ETest):
    def open_page(self, url=None):
        # The platform is played by a stand-in that never answers, so the page
        # stays on "Conectando" while the test looks at it.
        server = self.stand_in(lambda host, path: "hang")
        program = self.start(proxy=server.address)
        if url:
            program.op("load", url=url)
        wait_until(lambda: program.eval("document.readyState") == "complete"
                   and program.eval("!!document.getElementById('carregando')"), 20, message="opening page")
        return program

    def test_window_opens_maximised_on_the_dark_opening_screen(self):
        program = self.open_page()
        self.assertEqual(program.url(), f"{LOCAL}/index.html")
        geometry = wait_until(lambda: (g := program.geometry())["maximized"] and g, message="maximised")
        self.assertTrue(geometry["visible"])
        title = self.display.xdotool("getwindowname", str(int(geometry["xid"])))
        self.assertEqual(title, "KORVENA")
        texts = program.eval("[document.title, document.getElementById('texto').textContent,"
                             " document.querySelectorAll('.ponto').length,"
                             " getComputedStyle(document.getElementById('erro')).display]")
        self.assertEqual(texts, ["KORVENA", "Conectando", 3, "none"])
        # The page paints the dark background over the whole window.
        wait_until(lambda: self.display.pixel(self.display.width // 2, self.display.height - 40) == "#141517",
                   message="the dark background on screen")
        self.display.screenshot("opening-screen.png")

    def test_policy_carries_one_fresh_style_nonce_and_the_script_hash(self):
        program = self.open_page()
        policy = directives(program.eval(SERVED_POLICY))
        self.assertEqual(policy["connect-src"], ["https://www.korvena.tech", "https://app.korvena.tech"])
        self.assertEqual(policy["default-src"], ["'self'"])
        self.assertEqual(policy["img-src"], ["'self'", "data:"])
        nonces = [s for s in policy["style-src"] if s.startswith("'nonce-")]
        self.assertEqual(len(nonces), 1)
        self.assertEqual(policy["style-src"][:2], ["'self'", "'unsafe-inline'"])
        page_nonce = program.eval("document.querySelector('style').nonce")
        self.assertRegex(page_nonce, r"^\d+$")
        self.assertEqual(nonces[0], f"'nonce-{page_nonce}'")

        program.eval("window.antiga = true")
        program.op("load", url=f"{LOCAL}/index.html")
        wait_until(lambda: program.eval("!window.antiga && document.readyState === 'complete'"
                                        " && !!document.querySelector('style')"), message="a new serving")
        again = [s for s in directives(program.eval(SERVED_POLICY))["style-src"] if s.startswith("'nonce-")]
        self.assertEqual(len(again), 1)
        self.assertNotEqual(again, nonces)

        # The script hash admits exactly the bytes served for abertura.js,
        # read back through the engine as a text document.
        program.eval("window.antiga = true")
        program.op("load", url=f"{LOCAL}/abertura.js")
        served = wait_until(lambda: program.eval("!window.antiga && document.readyState === 'complete' && document.body"
                                             " && document.body.textContent"), message="script text")
        with open(os.path.join(REPO, "src", "abertura.js"), encoding="utf-8") as f:
            self.assertEqual(served, f.read())
        digest = "'sha256-" + base64.b64encode(hashlib.sha256(served.encode()).digest()).decode() + "'"
        self.assertEqual([s for s in policy["script-src"] if s.startswith("'sha256-")], [digest])

    def test_injected_inline_script_and_style_without_nonce_take_no_effect(self):
        program = self.open_page()
        program.eval("""(() => {
            const s = document.createElement('script'); s.textContent = 'window.injetado = 1';
            document.body.appendChild(s);
            const st = document.createElement('style'); st.textContent = 'body { background: rgb(255, 0, 0) !important }';
            document.head.appendChild(st);
            return true; })()""")
        self.assertIsNone(program.eval("window.injetado === undefined ? null : window.injetado"))
        self.assertEqual(program.eval("getComputedStyle(document.body).backgroundColor"), "rgb(20, 21, 23)")

    def test_root_bare_origin_and_unknown_paths_yield_the_opening_page(self):
        program = self.open_page()
        for url in (f"{LOCAL}/", LOCAL, f"{LOCAL}/pos-login", f"{LOCAL}/a/b/c?x=1"):
            with self.subTest(url=url):
                program.eval("window.antiga = true")
                program.op("load", url=url)
                wait_until(lambda: program.eval("!window.antiga && document.readyState === 'complete' && "
                                                "!!document.getElementById('tentar')"), 25, message=url)
                self.assertEqual(program.eval("[document.title, location.href]"),
                                 ["KORVENA", url])


class Lifecycle(E2ETest):
    def test_closing_the_window_ends_the_program_with_status_0(self):
        program = self.start(host=False)
        window = wait_until(lambda: self.display.xdotool("search", "--onlyvisible", "--name", "^KORVENA$"),
                            20, message="the window")
        self.display.xdotool("windowactivate", "--sync", window.split()[0], "key", "alt+F4")
        self.assertEqual(program.wait_exit(), 0)

    def test_a_failed_build_reports_on_stderr_and_exits_non_zero(self):
        # No display to open: building the application fails.
        program = Program(self.display, self.home, host=False, env={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        self.addCleanup(program.stop)
        status = program.wait_exit()
        self.assertNotEqual(status, 0)
        wait_until(lambda: program.stderr, message="stderr")
        self.assertTrue(program.stderr[0].startswith("erro ao abrir o KORVENA: "), program.stderr)


if __name__ == "__main__":
    unittest.main()


class MainWindow(E2ETest):
    def test_restored_size_minimum_size_and_zoom_shortcuts(self):
        program = self.start(proxy=self.stand_in(lambda host, path: "hang").address)
        wait_until(lambda: program.geometry()["maximized"], 20, message="maximised")
        program.op("unmaximize")
        # Un-maximising returns to the inner size the window was created with.
        wait_until(lambda: program.geometry()["inner"] == [1366, 820], 10, message="1366 x 820 when restored")
        # The user cannot make the inside smaller than the minimum.
        program.op("resize", width=600, height=400)
        wait_until(lambda: program.geometry()["inner"] == [1024, 640], 10, message="clamped to 1024 x 640")

        xid = str(int(program.geometry()["xid"]))
        self.display.xdotool("windowactivate", "--sync", xid)
        wait_until(lambda: program.eval("document.readyState") == "complete", message="page")
        steps = [("ctrl+plus", 1.1), ("ctrl+plus", 1.25), ("ctrl+minus", 1.1), ("ctrl+0", 1.0), ("ctrl+minus", 0.9)]
        for keys, level in steps:
            with self.subTest(keys=keys):
                self.display.xdotool("key", "--clearmodifiers", keys)
                wait_until(lambda: abs(program.geometry()["zoom"] - level) < 1e-6, 10, message=f"zoom {level}")
        # Ctrl with the wheel: button 4 scrolls up (zoom in).
        geometry = program.geometry()
        self.display.xdotool("mousemove", "--window", xid, "300", "300")
        self.display.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
        wait_until(lambda: abs(program.geometry()["zoom"] - 1.0) < 1e-6, 10, message="zoom in with the wheel")
        self.assertEqual(geometry["zoom"], 0.9)
