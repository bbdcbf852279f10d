"""The opening page probes the platform: any answer moves the window on to the
post-login page for good; no answer shows the no-connection notice, which is
retried 10 s after each failure, at once on "Tentar agora" and at once when the
system reports it is online. The platform is played by the local stand-in.

The test host drives the page's clock (E2E_FAKE_CLOCK): the tests check the
delays the page asks for and fire them, so no test waits ten seconds or
depends on how fast this machine is."""

import threading
import unittest

from harness import E2ETest, Home, Program, wait_until

LOCAL = "korvena://localhost/index.html"
WWW = "www.korvena.tech"
INICIO = "https://www.korvena.tech/pos-login"
PROBE = "https://www.korvena.tech/favicon.ico"
RETRY = 10000  # ms from a failure to the next automatic attempt
PROBE_TIMEOUT = 8000  # ms an attempt may take
FAKE_CLOCK = {"E2E_FAKE_CLOCK": "1"}
POS_LOGIN = (200, {"Content-Type": "text/html; charset=utf-8"},
             "<!doctype html><title>pos-login</title><p>painel</p>")

# Which of the two blocks the window shows, from the layout (not the inline style).
STATE = """(() => {
    const shown = (id) => { const e = document.getElementById(id); return !!e && e.getClientRects().length > 0; };
    const c = shown('carregando'), e = shown('erro');
    return c && e ? 'ambos' : c ? 'conectando' : e ? 'erro' : 'nenhum';
})()"""

# Keeps every change of the shown block: sampled once per frame and after each
# DOM change (the microtask right after it), so a moment with both blocks or
# neither cannot slip between two samples.
RECORDER = """(() => {
    const state = () => %s;
    window.__estados = [state()];
    window.__amostras = 0;
    const note = () => {
        window.__amostras++;
        const now = state();
        if (window.__estados[window.__estados.length - 1] !== now) window.__estados.push(now);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, attributes: true, childList: true });
    const frame = () => { note(); requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    return window.__estados[0];
})()""" % STATE


class Held:
    """Tunnels to the platform that the stand-in holds open until the test
    lets each one go, then refuses: an attempt stays in flight for as long as
    a test needs to look at it."""

    def __init__(self):
        self.arrived = 0
        self.released = 0
        self.condition = threading.Condition()

    def route(self, host, path):
        if host != WWW or path is not None:
            return None
        with self.condition:
            self.arrived += 1
            number = self.arrived
            self.condition.notify_all()
            # Bounded only so a failed test cannot leave the server's thread behind.
            self.condition.wait_for(lambda: self.released >= number, 120)
        return "refuse"

    def release(self):
        with self.condition:
            self.released += 1
            self.condition.notify_all()

    def release_all(self):
        with self.condition:
            self.released = 1 << 30
            self.condition.notify_all()


class ProbeTest(E2ETest):
    origin = None  # the page's top-left corner on the screen, once measured

    def open(self, route, home=None):
        """Starts the program with the platform played by `route` and the page's
        clock in the test's hands; returns once the opening page has loaded."""
        self.server = self.stand_in(route)
        if home is None:
            self.program = self.start(proxy=self.server.address, env=FAKE_CLOCK)
        else:
            self.program = Program(self.display, home, proxy=self.server.address, env=FAKE_CLOCK)
            self.addCleanup(self.program.stop)
            self.program.wait_ready()
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == LOCAL,
                   20, message="the opening page")
        self.assertTrue(self.program.eval("!!window.__relogio"), "the test host's clock is not in the page")

    def state(self):
        return self.program.eval(STATE)

    def wait_notice(self, timeout=20):
        wait_until(lambda: self.state() == "erro", timeout, 0.02, message="the no-connection notice")

    def record(self):
        return self.program.eval(RECORDER)

    def recorded(self):
        """The sequence of shown blocks since `record`, checked to be one block at a time."""
        states, samples = self.program.eval("[window.__estados, window.__amostras]")
        self.assertGreater(samples, 0, "the recorder sampled the page")
        for earlier, later in zip(states, states[1:]):
            self.assertIn((earlier, later), {("conectando", "erro"), ("erro", "conectando")}, states)
        return states

    def clock(self):
        """What the page asked of its clock, in order: [kind, delay in ms, timer]
        for "timeout" and "abort" (AbortSignal.timeout), "cleared" and "fired"
        timers, and ["fetch", url, 0] for each request the page made."""
        return self.program.eval("window.__relogio.log")

    def clock_since(self, start):
        return [entry[:2] for entry in self.clock()[start:]]

    def pending(self, kind):
        return [timer for timer in self.program.eval("window.__relogio.pending()") if timer[0] == kind]

    def fire(self, timer):
        self.assertTrue(self.program.eval(f"window.__relogio.fire({timer[2]})"), f"timer {timer}")

    def assert_stays_on_opening_page(self):
        self.assertEqual(self.program.url(), LOCAL)
        self.assertFalse(self.program.has_event("load-finished", uri=INICIO))

    def attempt_starts(self):
        return [t for t, *_ in self.server.tunnels(WWW)]

    def screen_point(self, element_script, dx=None):
        """The screen position of a point of an element of the page: its centre,
        or `dx` pixels from its left edge, half-way down."""
        if self.origin is None:
            # Where the page's top-left corner is on the screen, from one real pointer move.
            self.program.eval("window.__ponteiro = null, addEventListener('mousemove',"
                              " (e) => { window.__ponteiro = [e.clientX, e.clientY]; }), true")
            x = 300 if "x:300 " not in self.display.xdotool("getmouselocation") else 310
            self.display.xdotool("mousemove", "--sync", str(x), str(x))
            client = wait_until(lambda: self.program.eval("window.__ponteiro"), message="the pointer in the page")
            self.origin = (x - client[0], x - client[1])
        left, top, width, height = self.program.eval(
            f"(r => [r.left, r.top, r.width, r.height])(({element_script}).getBoundingClientRect())")
        x = left + (width / 2 if dx is None else dx)
        return round(self.origin[0] + x), round(self.origin[1] + top + height / 2)


class Answer(ProbeTest):
    def test_any_answer_moves_the_window_to_the_post_login_page_for_good(self):
        rows = [
            # name, answers of the stand-in by (host, path), requests expected before /pos-login
            ("404", {(WWW, "/favicon.ico"): (404, {"Content-Type": "text/plain"}, "not found")},
             [(WWW, "/favicon.ico")]),
            ("500", {(WWW, "/favicon.ico"): (500, {}, "")}, [(WWW, "/favicon.ico")]),
            ("redirect to the app host",
             {(WWW, "/favicon.ico"): (302, {"Location": "https://app.korvena.tech/favicon.ico"}, ""),
              ("app.korvena.tech", "/favicon.ico"): (200, {"Content-Type": "image/x-icon"}, b"\0\0\1\0")},
             [(WWW, "/favicon.ico"), ("app.korvena.tech", "/favicon.ico")]),
        ]
        for name, answers, before in rows:
            with self.subTest(name):
                home = Home()
                self.addCleanup(home.remove)
                server = self.stand_in(
                    lambda host, path, answers=answers: None if path is None
                    else answers.get((host, path), POS_LOGIN if (host, path) == (WWW, "/pos-login")
                                     else (404, {}, "")))
                program = Program(self.display, home, proxy=server.address)
                self.addCleanup(program.stop)
                program.wait_ready()
                wait_until(lambda: program.has_event("load-finished", uri=INICIO), 20, message="the post-login page")
                self.assertEqual(program.url(), INICIO)
                self.assertEqual(program.eval("document.title"), "pos-login")
                hits = [(host, path) for _, host, _, path in server.requests()]
                self.assertEqual(hits[:len(before) + 1], before + [(WWW, "/pos-login")])

                # The opening page left no history entry to go back to, in the
                # page's history nor in the engine's.
                self.assertEqual(program.eval("history.length"), 1)
                self.assertFalse(program.request("can_go_back")["value"])
                loads = [e["uri"] for e in program.events if e["event"] == "load-finished"]
                self.assertEqual(loads[loads.index(INICIO):], [INICIO])
                program.stop()

    def test_a_cached_answer_does_not_stand_in_for_the_platform(self):
        platform = {"up": True}

        def route(host, path):
            if not platform["up"]:
                return "refuse"
            if path == "/favicon.ico":
                return 200, {"Content-Type": "image/x-icon", "Cache-Control": "public, max-age=86400"}, b"\0\0\1\0"
            return None if path is None else POS_LOGIN

        self.server = self.stand_in(route)
        self.program = self.start(proxy=self.server.address)
        wait_until(lambda: self.program.has_event("load-finished", uri=INICIO), 20, message="the post-login page")

        platform["up"] = False
        tunnels = len(self.server.tunnels(WWW))
        self.program.op("load", url=LOCAL)
        wait_until(lambda: self.program.url() == LOCAL, message="the opening page again")
        self.wait_notice()
        # The notice comes from the failed probe; only a probe that succeeds moves on.
        self.assertEqual(self.program.url(), LOCAL)
        # The probe went to the network, and found no one there.
        self.assertGreater(len(self.server.tunnels(WWW)), tunnels)


class Failure(ProbeTest):
    def test_an_attempt_that_yields_no_response_shows_the_notice(self):
        rows = [
            # name, answers by (host, path); hosts the engine must never reach
            ("connection closed without an answer", {(WWW, "/favicon.ico"): "cut"}, []),
            # The page may connect to the platform only: the redirect is refused
            # before any request leaves, though the other host would answer.
            ("redirect to an origin the page may not connect to",
             {(WWW, "/favicon.ico"): (302, {"Location": "https://cdn.example.net/x"}, "")},
             ["cdn.example.net"]),
        ]
        for name, answers, unreached in rows:
            with self.subTest(name):
                home = Home()
                self.addCleanup(home.remove)
                self.open(lambda host, path, answers=answers: None if path is None
                          else answers.get((host, path), (200, {"Content-Type": "image/x-icon"}, b"\0\0\1\0")),
                          home)
                self.wait_notice()
                # The probe has failed: nothing follows until the retry is due.
                self.assert_stays_on_opening_page()
                self.assertEqual(self.state(), "erro")
                self.assertEqual(self.clock_since(0), [["abort", PROBE_TIMEOUT], ["fetch", PROBE], ["timeout", RETRY]])
                self.assertEqual(len(self.server.requests(WWW, "/favicon.ico")), 1)
                for host in unreached:
                    self.assertEqual(self.server.tunnels(host) + self.server.requests(host), [])
                self.program.stop()


class NoAnswer(ProbeTest):
    def test_the_notice_follows_the_first_attempt_and_attempts_come_10_s_after_each_failure(self):
        self.open(lambda host, path: "refuse")
        self.wait_notice()
        self.assertEqual(len(self.attempt_starts()), 1)
        self.assertEqual(self.record(), "erro")
        # Each attempt may take 8 s; its failure asks for the next one 10 s later.
        self.assertEqual(self.clock_since(0), [["abort", PROBE_TIMEOUT], ["fetch", PROBE], ["timeout", RETRY]])

        for attempt in (2, 3):
            start = len(self.clock())
            [retry] = self.pending("timeout")
            self.assertEqual(len(self.attempt_starts()), attempt - 1, "no attempt before the retry is due")
            self.fire(retry)
            wait_until(lambda: len(self.attempt_starts()) == attempt, 20, message=f"attempt {attempt}")
            self.wait_notice()
            self.assertEqual(self.clock_since(start), [["fired", RETRY], ["abort", PROBE_TIMEOUT], ["fetch", PROBE],
                                                       ["timeout", RETRY]])
        # Each retry hid the notice and showed "Conectando" before failing again.
        self.assertEqual(self.recorded(), ["erro", "conectando", "erro", "conectando", "erro"])
        self.assert_stays_on_opening_page()

    def test_a_platform_that_never_answers_gets_the_notice_8_s_after_the_attempt_began(self):
        self.open(lambda host, path: None if path is None else "hang")
        self.assertEqual(self.record(), "conectando")
        wait_until(lambda: self.server.requests(WWW, "/favicon.ico"), 20, message="the first probe")
        self.assertEqual(self.clock_since(0), [["abort", PROBE_TIMEOUT], ["fetch", PROBE]])
        [first_timeout] = self.pending("abort")

        # An "online" event during a probe starts a second one beside it.
        self.program.eval("window.dispatchEvent(new Event('online')), true")
        wait_until(lambda: len(self.server.requests(WWW, "/favicon.ico")) == 2, 20, message="a second probe")
        self.assertEqual(self.state(), "conectando")

        # The first attempt's 8 s run out: the notice shows.
        self.fire(first_timeout)
        self.wait_notice()
        self.assertEqual(self.recorded(), ["conectando", "erro"])
        self.assert_stays_on_opening_page()


class Retry(ProbeTest):
    def click_tentar(self):
        x, y = self.screen_point("document.getElementById('tentar')")
        self.display.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def online(self):
        self.program.eval("window.dispatchEvent(new Event('online')), true")

    def test_tentar_agora_and_online_start_an_attempt_at_once_in_place_of_the_pending_retry(self):
        held = Held()
        self.open(held.route)
        self.addCleanup(held.release_all)
        wait_until(lambda: held.arrived == 1, 20, message="the first attempt")
        held.release()
        self.wait_notice()
        self.assertEqual(self.record(), "erro")
        for name, trigger in (("Tentar agora", self.click_tentar), ("online", self.online)):
            with self.subTest(name):
                [due] = self.pending("timeout")
                before = held.arrived
                start = len(self.clock())
                trigger()
                # "Conectando" is back while the new attempt is still in flight.
                wait_until(lambda: held.arrived == before + 1, 20, message="the new attempt")
                wait_until(lambda: self.state() == "conectando", 20, 0.02, message="Conectando")
                # The retry that was due is gone, not merely pushed back.
                self.assertEqual(self.clock_since(start), [["cleared", 0], ["abort", PROBE_TIMEOUT], ["fetch", PROBE]])
                self.assertEqual(self.clock()[start][2], due[2])
                self.assertEqual(self.pending("timeout"), [])

                held.release()
                self.wait_notice()
                # The next retry is counted from this attempt's failure.
                [retry] = self.pending("timeout")
                self.assertEqual(retry[1], RETRY)
                self.assertEqual(self.clock_since(start)[-1], ["timeout", RETRY])
                self.fire(retry)
                wait_until(lambda: held.arrived == before + 2, 20, message="the next retry")
                held.release()
                self.wait_notice()
        self.assertEqual(self.recorded(), ["erro"] + ["conectando", "erro"] * 4)
        self.assert_stays_on_opening_page()


class Notice(ProbeTest):
    def test_the_notice_as_shown(self):
        self.open(lambda host, path: "refuse")
        self.wait_notice()
        # The page's clock stands still: the notice stays until the test fires the retry.
        texts = self.program.eval("""[document.title,
            ...[...document.getElementById('erro').children].map((e) => [e.tagName, e.textContent])]""")
        self.assertEqual(texts, [
            "KORVENA",
            ["B", "Sem conexão com a plataforma"],
            ["SPAN", "Confira a internet deste computador. O KORVENA tenta de novo sozinho a cada 10 segundos."],
            ["BUTTON", "Tentar agora"],
        ])
        styles = self.program.eval("""(() => {
            const css = (selector, ...names) => {
                const style = getComputedStyle(document.querySelector(selector));
                return names.map((name) => style.getPropertyValue(name));
            };
            return {
                body: css('body', 'background-color', 'color', 'font-size', '-webkit-user-select'),
                heading: css('#erro b', 'color', 'font-size', 'font-weight'),
                explanation: css('#erro span', 'color', 'font-size'),
                notice: css('#erro', 'display', 'flex-direction', 'text-align', 'max-width'),
                button: css('button', 'background-color', 'color', 'font-size', 'font-weight', 'cursor',
                            'border-top-width', 'border-top-left-radius', 'padding-top', 'padding-left'),
                hidden: css('#carregando', 'display'),
            };
        })()""")
        self.assertEqual(styles, {
            "body": ["rgb(20, 21, 23)", "rgb(231, 232, 234)", "14px", "none"],
            "heading": ["rgb(231, 232, 234)", "16px", "700"],
            "explanation": ["rgb(134, 138, 146)", "13px"],
            "notice": ["flex", "column", "center", "360px"],
            "button": ["rgb(61, 143, 208)", "rgb(255, 255, 255)", "13px", "600", "pointer",
                       "0px", "6px", "9px", "20px"],
            "hidden": ["none"],
        })

        # Layout: the icon and the notice, 18 px apart, centred in the window;
        # the explanation wraps within the notice's 360 px.
        layout = self.program.eval("""(() => {
            const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
            return { window: [innerWidth, innerHeight], icon: box(document.querySelector('img')),
                     notice: box(document.getElementById('erro')),
                     explanation: box(document.querySelector('#erro span')) };
        })()""")
        width, height = layout["window"]
        icon, notice, explanation = layout["icon"], layout["notice"], layout["explanation"]
        self.assertLessEqual(notice[2] - notice[0], 360)
        self.assertGreater(explanation[3] - explanation[1], 13 * 1.5, "the explanation wraps")
        self.assertAlmostEqual((notice[0] + notice[2]) / 2, width / 2, delta=1)
        self.assertAlmostEqual((icon[0] + icon[2]) / 2, width / 2, delta=1)
        self.assertAlmostEqual(notice[1] - icon[3], 18, delta=0.5)
        self.assertAlmostEqual((icon[1] + notice[3]) / 2, height / 2, delta=1)

        # On screen: the button's colour, and its hover colour under the real pointer.
        button = "document.getElementById('tentar')"
        away = self.screen_point("document.querySelector('img')")
        edge = self.screen_point(button, dx=5)
        centre = self.screen_point(button)
        self.display.xdotool("mousemove", "--sync", *map(str, away))
        wait_until(lambda: self.display.pixel(edge[0], edge[1] + 150) == "#141517", 20, message="the first paint")
        wait_until(lambda: self.display.pixel(*edge) == "#3d8fd0", 20, message="the button's colour")
        self.display.screenshot("probe-no-connection.png")
        self.display.xdotool("mousemove", "--sync", *map(str, centre))
        wait_until(lambda: self.display.pixel(*edge) == "#5aa9e6", 20, message="the hover colour")
        self.assertEqual(self.program.eval(f"getComputedStyle({button}).cursor"), "pointer")
        self.display.screenshot("probe-no-connection-hover.png")

        # No text can be selected: neither by dragging across the notice nor by
        # a triple click on the explanation.
        start = self.screen_point("document.querySelector('#erro b')", dx=-10)
        end = self.screen_point("document.querySelector('#erro span')", dx=400)
        explanation = self.screen_point("document.querySelector('#erro span')")
        self.display.xdotool("mousemove", "--sync", *map(str, start), "mousedown", "1",
                             "mousemove", "--sync", *map(str, end), "mouseup", "1")
        self.display.xdotool("mousemove", "--sync", *map(str, explanation),
                             "click", "--repeat", "3", "--delay", "80", "1")
        self.assertEqual(self.program.eval("getSelection().toString()"), "")
        # All the while the first retry was due and nothing else started.
        self.assertEqual([timer[1] for timer in self.pending("timeout")], [RETRY])
        self.assertEqual(len(self.attempt_starts()), 1)


if __name__ == "__main__":
    unittest.main()
