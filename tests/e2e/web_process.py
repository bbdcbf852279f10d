"""A web process that crashes or is killed (as the system does when it runs
over its memory limit) takes the page with it: the window loads the page
again in a new process, and the page goes on with its work."""

import os
import signal
import threading
import unittest

from harness import E2ETest, wait_until

LOCAL = "korvena://localhost/index.html"
WWW = "www.korvena.tech"
INICIO = "https://www.korvena.tech/pos-login"
POS_LOGIN = (200, {"Content-Type": "text/html; charset=utf-8"},
             "<!doctype html><title>pos-login</title><p>painel</p>")


def web_processes(ancestor):
    """The engine's web processes started by `ancestor` (children or further down)."""
    parents = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": the name may hold spaces and brackets.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] == "Z":
            continue
        parents[int(entry)] = int(fields[1])
        names[int(entry)] = name

    def descends(pid):
        while pid in parents and pid > 1:
            pid = parents[pid]
            if pid == ancestor:
                return True
        return False

    return {pid for pid, name in names.items() if name.startswith("WebKitWebProces") and descends(pid)}


class WebProcess(E2ETest):
    def test_a_killed_web_process_brings_the_opening_page_back_and_it_reaches_the_platform(self):
        # Tried as a new user would: on the opening page while the platform
        # does not answer yet; it answers once the page's process is gone.
        answering = threading.Event()

        def route(host, path):
            if host != WWW:
                return "refuse"
            return POS_LOGIN if answering.is_set() else "hang"

        server = self.stand_in(route)
        program = self.start(proxy=server.address)
        wait_until(lambda: program.eval("document.readyState") == "complete"
                   and program.eval("!!document.getElementById('carregando')"), 30, message="opening page")
        self.assertEqual(program.url(), LOCAL)
        before = wait_until(lambda: web_processes(program.process.pid), message="the page's web process")

        for pid in before:
            os.kill(pid, signal.SIGKILL)
        answering.set()

        # A page whose process is gone runs no script: reaching the platform
        # means the opening page was loaded again and probed it.
        wait_until(lambda: program.url() == INICIO, 60, message="the platform, after the web process died")
        self.assertEqual(program.eval("document.title"), "pos-login")
        self.assertTrue(web_processes(program.process.pid) - before, "no new web process")
        self.assertIsNone(program.process.poll(), "the program ended")


if __name__ == "__main__":
    unittest.main()
