"""A window kept open all day: a server that stops answering brings the
program's own no-connection notice, which returns to the page that failed by
itself; a page whose web process stops is waited for and the user decides;
lost web processes are recovered within a budget that refills, and past it
the window says so instead of showing a dead page."""

import os
import signal
import threading
import unittest

from harness import E2ETest, wait_until
from web_process import web_processes

WWW = "www.korvena.tech"
INICIO = "https://www.korvena.tech/pos-login"
OUTRA = "https://www.korvena.tech/outra"
HTML = {"Content-Type": "text/html; charset=utf-8"}
NOTICE_TITLE = "Sem conexão com a plataforma"
FAILED_TITLE = "Esta página parou de funcionar"
# What the notice shows, and whether the engine's own error page is there instead.
NOTICE_STATE = ("[document.querySelector('#erro b') && document.querySelector('#erro b').textContent,"
                " getComputedStyle(document.getElementById('erro') || document.body).display,"
                " !!document.getElementById('tentar'), history.length, document.body.innerText.includes('connect')]")


def page(title, body=""):
    return (200, HTML, f"<!doctype html><title>{title}</title><p>{title}</p>{body}")


class ConnectionLost(E2ETest):
    def setUp(self):
        super().setUp()
        self.answering = threading.Event()
        self.answering.set()
        self.outra = page("outra")
        self.server = self.stand_in(self.route)
        self.program = self.start(proxy=self.server.address)
        wait_until(lambda: self.program.url() == INICIO and self.title() == "pos-login", 60, message="the platform")

    def route(self, host, path):
        if host != WWW or not self.answering.is_set():
            return "refuse"
        if path == "/outra":
            return self.outra
        return page("pos-login")

    def title(self):
        return self.program.eval("document.readyState === 'complete' && document.title")

    def notice(self):
        return self.program.eval(NOTICE_STATE)

    def lose_connection_and_follow_a_link(self):
        self.answering.clear()
        self.program.eval(f"location.href = {OUTRA!r}, true")
        # The platform's page, then the failed address: two entries, the notice adds none.
        wait_until(lambda: self.notice() == [NOTICE_TITLE, "flex", True, 2, False], 60, message="the notice")
        self.assertEqual(self.program.url(), OUTRA, "the notice stands in for the address that failed")

    def test_the_notice_replaces_the_error_page_and_returns_to_the_failed_address_by_itself(self):
        self.lose_connection_and_follow_a_link()
        # "Tentar agora" tries at once: still no answer, so a fresh notice comes back.
        self.program.eval("window.marca = 1, document.getElementById('tentar').click(), true")
        wait_until(lambda: self.program.eval("window.marca === undefined && !!document.getElementById('tentar')"),
                   60, message="a new attempt, and the notice again")
        self.assertEqual(self.notice()[:4], [NOTICE_TITLE, "flex", True, 2])

        # The platform answers again: the 10 s retry takes the window back to the failed address.
        self.answering.set()
        wait_until(lambda: self.title() == "outra", 60, message="the failed address, by itself")
        self.assertEqual(self.program.url(), OUTRA)
        self.assertEqual(self.program.eval("history.length"), 2, "no history entry of the notice")
        self.program.eval("history.back(), true")
        wait_until(lambda: self.title() == "pos-login", 30, message="back to the page before")

    def test_an_error_status_is_the_platforms_to_show(self):
        self.outra = (503, HTML, "<!doctype html><title>manutencao</title><p>Em manutenção</p>")
        self.program.eval(f"location.href = {OUTRA!r}, true")
        wait_until(lambda: self.title() == "manutencao", 30, message="the platform's own error page")
        self.assertIsNone(self.program.eval("document.getElementById('tentar')"))

    def test_a_redirect_the_rules_refuse_is_never_reached_through_the_notice(self):
        self.lose_connection_and_follow_a_link()
        self.outra = (302, {"Location": "https://fora.example/alvo"}, b"")
        self.answering.set()
        self.program.eval("document.getElementById('tentar').click(), true")
        wait_until(lambda: self.server.requests(WWW, "/outra"), 30, message="the failed address asked again")
        # The refused target never leaves the machine; the window is not sent there.
        wait_until(lambda: self.program.eval("document.readyState") == "complete"
                   and self.program.url() != "https://fora.example/alvo", 30, message="the window stays")
        self.program.eval(f"location.href = {INICIO!r}, true")
        wait_until(lambda: self.title() == "pos-login", 30, message="the platform again")
        self.assertEqual(self.server.tunnels("fora.example"), [])


class UnresponsivePage(E2ETest):
    def test_a_stopped_web_process_brings_the_question_and_a_continued_one_withdraws_it(self):
        # Not kept in the cache: a reload is seen at the server.
        answer = (200, {**HTML, "Cache-Control": "no-store"}, "<!doctype html><title>pos-login</title><p>painel</p>")
        server = self.stand_in(lambda host, path: answer if host == WWW else "refuse")
        program = self.start(proxy=server.address, env={"E2E_UNRESPONSIVE_MS": "500"})
        wait_until(lambda: program.url() == INICIO
                   and program.eval("document.readyState === 'complete' && document.title") == "pos-login",
                   60, message="the platform")
        processes = wait_until(lambda: web_processes(program.process.pid), message="the page's web process")

        def question():
            return [w for w in program.request("toplevels")["value"] if w["type"] == "GtkMessageDialog"]

        def stop_until_asked():
            for pid in processes:
                os.kill(pid, signal.SIGSTOP)
            # Clicks alone: the engine itself takes no notice of a click left unanswered.
            window = self.shown_windows()[0]

            def asked():
                self.display.xdotool("mousemove", "--window", window, "300", "300", "click", "1")
                return question()
            return wait_until(asked, 60, interval=1, message="the question")

        try:
            self.assertEqual(stop_until_asked()[0]["title"], "KORVENA")
            for pid in processes:
                os.kill(pid, signal.SIGCONT)
            wait_until(lambda: not question(), 60, message="the question withdrawn")
            self.assertEqual(program.eval("document.title"), "pos-login", "the page went on, not reloaded")
            loads = len(server.requests(WWW, "/pos-login"))

            stop_until_asked()
            self.assertTrue(program.request("press", label="Recarregar")["ok"])
            wait_until(lambda: len(server.requests(WWW, "/pos-login")) > loads, 60, message="the page reloaded")
            wait_until(lambda: program.eval("document.readyState === 'complete' && document.title") == "pos-login",
                       60, message="the page, in a new web process")
            # A loaded machine can keep the new process from answering the
            # engine for a moment, longer than this test's short stretch.
            wait_until(lambda: not question(), 60, message="no question about the new process")
            self.assertTrue(web_processes(program.process.pid) - processes, "no new web process")
        finally:
            for pid in processes:
                try:
                    os.kill(pid, signal.SIGCONT)
                except ProcessLookupError:
                    pass


class RecoveryBudget(E2ETest):
    def start_on_the_platform(self, **env):
        server = self.stand_in(lambda host, path: page("pos-login") if host == WWW else "refuse")
        program = self.start(proxy=server.address, env=env)
        self.wait_for_the_page(program)
        return program

    def wait_for_the_page(self, program):
        wait_until(lambda: program.url() == INICIO
                   and program.eval("document.readyState === 'complete' && document.title") == "pos-login",
                   60, message="the platform")

    def heading(self, program):
        """The notice's heading; nothing while the page's process is gone."""
        try:
            return program.eval("(document.querySelector('#erro b') || {}).textContent || ''")
        except AssertionError:
            return None

    def kill_web_processes(self, program):
        before = wait_until(lambda: web_processes(program.process.pid), message="the page's web process")
        for pid in before:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return before

    def test_past_the_budget_the_window_says_so_and_loads_the_page_again_on_request(self):
        program = self.start_on_the_platform(E2E_RECOVERIES="2", E2E_RECOVERY_STRETCH_MS="3600000")
        for _ in range(2):
            before = self.kill_web_processes(program)
            wait_until(lambda: web_processes(program.process.pid) - before, 60, message="a new web process")
            self.wait_for_the_page(program)
        self.kill_web_processes(program)
        wait_until(lambda: self.heading(program) == FAILED_TITLE, 60, message="the failure notice")
        self.assertEqual(program.url(), INICIO, "the notice stands in for the page")
        program.eval("document.getElementById('tentar').click(), true")
        self.wait_for_the_page(program)

    def test_a_budget_that_refills_recovers_every_loss(self):
        # A stretch of nothing gives each attempt back at once: like a loss next week.
        program = self.start_on_the_platform(E2E_RECOVERIES="1", E2E_RECOVERY_STRETCH_MS="0")
        for _ in range(4):
            before = self.kill_web_processes(program)
            wait_until(lambda: web_processes(program.process.pid) - before, 60, message="a new web process")
            self.wait_for_the_page(program)


if __name__ == "__main__":
    unittest.main()
