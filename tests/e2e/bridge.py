"""No page may call native code: every command a page asks for through the
bridge is refused with an error that names it, whatever the page's origin."""

import os
import unittest

from harness import E2ETest, Home, wait_until

LOCAL = "korvena://localhost/index.html"
REMOTE = "https://www.korvena.tech/painel"


def invoke(program, cmd, args="{}"):
    """Runs window.__shell.invoke in the page; returns ('ok', value) or ('error', message)."""
    script = ("(async () => { try { return ['ok', await window.__shell.invoke(%s, %s)]; }"
              " catch (e) { return ['error', String(e && e.message || e)]; } })()") % (repr_js(cmd), args)
    return tuple(program.eval(script))


def repr_js(text):
    import json
    return json.dumps(text)


class CommandBridge(E2ETest):
    def setUp(self):
        super().setUp()
        self.browser = self.home.add_handler("browser", ["x-scheme-handler/http", "x-scheme-handler/https"])
        self.files = self.home.add_handler("files", ["inode/directory"])
        page = b"<!doctype html><title>painel</title><p>painel</p>"
        # The platform's favicon never answers, so the opening page stays put
        # while the test calls the bridge from it.
        self.server = self.stand_in(lambda host, path: "hang" if path == "/favicon.ico" else
                                    (200, {"Content-Type": "text/html"}, page) if path is not None else None)
        self.program = self.start(proxy=self.server.address)
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && !!window.__shell"
                                             " && !!document.getElementById('carregando')"), 20, message="opening page")

    def load(self, url):
        self.program.op("load", url=url)
        # Asked of the page itself: the view's address moves to `url` while the
        # previous document is still the one that answers.
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == url,
                   30, message=url)

    def test_every_command_is_refused_by_name_whatever_the_origin(self):
        rows = [
            # page, command, arguments, expected error
            (LOCAL, "app.version", "{}", "command app.version not allowed"),
            (REMOTE, "opener.open_url", '{"url": "https://example.org/"}', "command opener.open_url not allowed"),
            (REMOTE, "window_state.save", "{}", "command window_state.save not allowed"),
            (LOCAL, "window_state.restore", '{"label": "principal"}', "command window_state.restore not allowed"),
            (REMOTE, "no.such.command", "{}", "command no.such.command not found"),
        ]
        before = self.program.geometry()
        for page, cmd, args, expected in rows:
            with self.subTest(page=page, cmd=cmd):
                if self.program.url() != page:
                    self.load(page)
                self.assertEqual(invoke(self.program, cmd, args), ("error", expected))
        # Nothing ran: nothing opened outside, no state file, the window as it was.
        self.assertEqual(Home.invocations(self.browser), [])
        self.assertEqual(Home.invocations(self.files), [])
        self.assertFalse(os.path.exists(self.home.state_file()))
        after = self.program.geometry()
        for key in ("inner", "maximized", "visible", "fullscreen"):
            self.assertEqual(after.get(key), before.get(key), key)

    def test_malformed_requests_get_an_error_and_the_program_keeps_running(self):
        channel = "window.webkit.messageHandlers.shell.postMessage"
        rows = [
            ("not a string", f"{channel}(123)", "malformed command request"),
            ("not JSON", f"{channel}('{{not json')", "malformed command request"),
            ("no name", f"{channel}(JSON.stringify({{args: {{}}}}))", "command request without a command name"),
            ("name not text", f"{channel}(JSON.stringify({{cmd: 7}}))", "command request without a command name"),
            ("huge", f"{channel}(JSON.stringify({{cmd: 'app.version', args: 'x'.repeat(1 << 22)}}))",
             "command request too large"),
        ]
        for name, call, expected in rows:
            with self.subTest(name):
                reply = self.program.eval(f"(async () => JSON.parse(await {call}))()")
                self.assertEqual(reply, {"ok": False, "error": expected})
        self.assertEqual(self.program.request("ping")["value"], "pong")
        self.assertEqual(self.program.eval("document.title"), "KORVENA")


if __name__ == "__main__":
    unittest.main()
