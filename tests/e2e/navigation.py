"""Navigations and new-window requests of the main window with the real
engine: trusted sites load inside, everything else reaches the system's
default handlers (recording stand-ins in a private home), frames are the
engine's own business, and popups keep to the main window's rule."""

import os
import re
import shutil
import tempfile
import unittest

from harness import HOST, E2ETest, Home, Program, wait_until

PAGE = "https://app.korvena.tech/pagina"
FRAMED = "https://app.korvena.tech/quadro"
OPENING = "korvena://localhost/index.html"
POS_LOGIN = "https://www.korvena.tech/pos-login"
MARKER = "https://marca.example/fim"

LINKS = {
    "noticia": "https://noticias.example/materia?id=7&p=2#comentarios",
    "email": "mailto:obras@korvena.tech?subject=Medi%C3%A7%C3%A3o&cc=fiscal@korvena.tech",
    "telefone": "tel:+5511999990000",
    "arquivo": "file:///etc/hostname",
    "saida": "https://accounts.google.com/sair?continue=1",
    "busca": "https://www.google.com/busca?q=concreto",
}
BLANK_LINKS = {
    "nova-aba": "https://noticias.example/aba?x=1#topo",
    "nova-aba-google": "https://www.google.com/aba",
}
REDIRECT_TARGET = "https://fora.example/destino?de=google"

# Records each click with its link, whether something prevented its default
# action and whether Ctrl was held; `documento` lives as long as the document.
PAGE_HTML = """<!doctype html><meta charset="utf-8"><title>pagina</title>
<style>a { display: block; margin: 10px; font-size: 20px }</style>
<script>
window.documento = Math.random();
window.cliques = [];
window.mensagens = [];
addEventListener('click', e => {
  const link = e.target.closest('a');
  cliques.push([link && link.id, e.defaultPrevented, e.ctrlKey]);
});
addEventListener('message', e => mensagens.push([e.origin, e.data]));
</script>
""" + "".join(f'<a id="{name}" href="{url.replace("&", "&amp;")}">{name}</a>\n' for name, url in LINKS.items()) \
    + "".join(f'<a id="{name}" target="_blank" href="{url}">{name}</a>\n' for name, url in BLANK_LINKS.items())

FRAMED_HTML = """<!doctype html><title>quadro</title>
<script>window.mensagens = []; addEventListener('message', e => mensagens.push([e.origin, e.data]));</script>
<iframe src="https://quadro.example/embutido?x=1"></iframe>"""

# The frame reports to its parent, then moves itself to another outside host.
FRAME_HTML = """<!doctype html><script>
parent.postMessage(location.href, '*');
if (location.hostname === 'quadro.example') location.href = 'https://outro.example/embutido';
</script>"""

# Refused targets of the main frame: the target, the host that must never see
# its request, and what reaches the browser.
REFUSED = [
    ("https://api.korvena.tech/dados?id=3", "api.korvena.tech", "https://api.korvena.tech/dados?id=3"),
    ("https://www.korvena.tech./inicio", "www.korvena.tech.", "https://www.korvena.tech./inicio"),
    ("https://evilgoogle.com/entrar", "evilgoogle.com", "https://evilgoogle.com/entrar"),
    ("http://www.korvena.tech/x", "www.korvena.tech", "http://www.korvena.tech/x"),
    (LINKS["noticia"], "noticias.example", LINKS["noticia"]),
    (LINKS["saida"], "fora.example", REDIRECT_TARGET),
]

# Frames that move themselves to schemes the system would handle.
SCHEME_FRAMES_HTML = """<!doctype html><title>quadros</title>
<script>window.mensagens = []; addEventListener('message', e => mensagens.push(e.data));</script>
<iframe src="https://correio.example/"></iframe><iframe src="https://telefone.example/"></iframe>"""
SCHEME_FRAME_TARGETS = {"correio.example": "mailto:obras@correio.example?subject=quadro",
                        "telefone.example": "tel:+5511988887777"}

POPUP_HTML = "<!doctype html><title>popup</title><script>opener.postMessage('oi', '*')</script>"

# A popup's page whose whole surface is a link to an outside site.
POPUP_LINK = "https://noticias.example/do-popup?id=9"
POPUP_LINK_HTML = f"""<!doctype html><title>links</title>
<a id="fora" href="{POPUP_LINK}" style="position: fixed; inset: 0; display: block">fora</a>
<script>opener.postMessage('pronta', '*')</script>"""

# A sign-in through a provider that sends the popup back to the platform,
# whose page tells the opener and closes the popup.
SIGN_IN = "https://accounts.google.com/entrar?volta=1"
SIGNED_IN = "https://www.korvena.tech/retorno?codigo=7"
SIGNED_IN_HTML = "<!doctype html><script>opener.postMessage('entrou', '*'); window.close()</script>"

HTML = {"Content-Type": "text/html; charset=utf-8"}


def request_path(url):
    """The path and query that a request for `url` carries."""
    return "/" + url.split("/", 3)[3].split("#")[0]


def route(host, path):
    if path is None:
        return None
    if path == "/favicon.ico":
        # No connectivity probe of the opening page may move the window by itself.
        return "refuse"
    if host == "accounts.google.com" and path.startswith("/sair"):
        return (302, {"Location": REDIRECT_TARGET}, b"")
    if (host, path) == ("accounts.google.com", "/entrar?volta=1"):
        return (302, {"Location": SIGNED_IN}, b"")
    if (host, path) == ("www.korvena.tech", "/retorno?codigo=7"):
        return (200, HTML, SIGNED_IN_HTML)
    if (host, path) == ("accounts.google.com", "/links"):
        return (200, HTML, POPUP_LINK_HTML)
    if host == "accounts.google.com":
        return (200, HTML, POPUP_HTML)
    if host in SCHEME_FRAME_TARGETS:
        target = SCHEME_FRAME_TARGETS[host]
        return (200, HTML, f"<!doctype html><script>parent.postMessage({host!r}, '*');"
                           f" location.href = {target!r};</script>")
    if (host, path) == ("app.korvena.tech", "/quadros-esquemas"):
        return (200, HTML, SCHEME_FRAMES_HTML)
    if host in ("quadro.example", "outro.example"):
        return (200, HTML, FRAME_HTML)
    if (host, path) == ("app.korvena.tech", "/pagina"):
        return (200, HTML, PAGE_HTML)
    if (host, path) == ("app.korvena.tech", "/quadro"):
        return (200, HTML, FRAMED_HTML)
    return (200, HTML, f"<!doctype html><title>{host}{path}</title>")


class Navigation(E2ETest):
    def setUp(self):
        super().setUp()
        self.browser = self.home.add_handler("browser", ["x-scheme-handler/http", "x-scheme-handler/https"])
        self.mail = self.home.add_handler("mail", ["x-scheme-handler/mailto"])
        # Would record anything else handed out: phone numbers, local files, folders.
        self.other = self.home.add_handler("other", ["x-scheme-handler/tel", "x-scheme-handler/file",
                                                      "text/plain", "inode/directory"])
        self.home.hide_system_applications()
        bus = self.session_bus()
        self.server = self.stand_in(route)
        self.program = self.start(proxy=self.server.address, env=bus.env())

    def show(self, url):
        self.program.op("load", url=url)
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == url,
                   30, message=url)

    def page_state(self):
        """Where the window is, and which document it shows."""
        return self.program.url(), self.program.eval("[location.href, window.documento || null]")

    def assert_page_stays(self, before):
        """The window ends up on the page it showed. Until a refused load has
        failed, the view's own address shows the refused target for a moment;
        a page that was replaced never comes back, so this still catches it."""
        wait_until(lambda: self.page_state() == before, 20, message="the page the user was on")

    def handed_out(self):
        """Everything handed to the system until now, once a last hand-off
        (the marker) is seen through: the marker itself is left out."""
        self.program.eval(f"location.assign({MARKER!r}), true")
        wait_until(lambda: [MARKER] in Home.invocations(self.browser), 20, message="the marker hand-off")
        self.home.wait_handlers_ended()
        return {"browser": [i for i in Home.invocations(self.browser) if i != [MARKER]],
                "mail": Home.invocations(self.mail), "other": Home.invocations(self.other)}

    def nothing_else(self, **logs):
        return {"browser": [], "mail": [], "other": [], **logs}

    def test_an_untrusted_link_goes_to_the_browser_whole_and_the_window_stays(self):
        self.show(PAGE)
        before = self.page_state()
        self.click(self.program, "#noticia")
        wait_until(lambda: Home.invocations(self.browser), 20, message="the browser")
        self.assert_page_stays(before)
        # The click reached the page untouched, and a second one is handed out again.
        self.click(self.program, "#noticia")
        # Seen through before the marker: a marker set off first would be replaced
        # by the click's navigation, which the X server may still be delivering.
        wait_until(lambda: len(Home.invocations(self.browser)) == 2, 20, message="the second hand-off")
        self.assertEqual(self.handed_out(), self.nothing_else(browser=[[LINKS["noticia"]]] * 2))
        self.assertEqual(self.program.eval("cliques"), [["noticia", False, False]] * 2)
        # A user's click makes no connection to the refused host ahead of the navigation.
        self.assertEqual(self.server.tunnels("noticias.example"), [])
        self.assert_page_stays(before)
        self.display.screenshot("navigation-untrusted-link.png")

    def test_mailto_goes_to_the_mail_client_tel_and_file_go_nowhere(self):
        self.show(PAGE)
        before = self.page_state()
        for link in ("telefone", "arquivo", "email"):
            self.click(self.program, f"#{link}")
        wait_until(lambda: Home.invocations(self.mail), 20, message="the mail client")
        self.assertEqual(self.handed_out(), self.nothing_else(mail=[[LINKS["email"]]]))
        self.assert_page_stays(before)
        self.assertEqual([row[0] for row in self.program.eval("cliques")], ["telefone", "arquivo", "email"])

    def test_a_redirect_to_an_untrusted_host_is_cancelled_at_the_redirect(self):
        self.show(PAGE)
        before = self.page_state()
        self.click(self.program, "#saida")
        wait_until(lambda: Home.invocations(self.browser), 20, message="the browser")
        self.assertEqual(self.handed_out(), self.nothing_else(browser=[[REDIRECT_TARGET]]))
        self.assertEqual(len(self.server.requests("accounts.google.com", "/sair?continue=1")), 1)
        # The untrusted host was never reached, not even for a connection.
        self.assertEqual([r for r in self.server.log if r[1] == "fora.example"], [])
        self.assert_page_stays(before)

    def test_frames_load_from_any_host_without_asking(self):
        self.show(FRAMED)
        expected = [["https://quadro.example", "https://quadro.example/embutido?x=1"],
                    ["https://outro.example", "https://outro.example/embutido"]]
        wait_until(lambda: self.program.eval("mensagens") == expected, 20, message="both frame pages")
        self.assertEqual(self.program.url(), FRAMED)
        self.assertEqual(self.handed_out(), self.nothing_else())

    def test_refused_targets_never_reach_their_host_and_are_handed_out_once(self):
        self.show(PAGE)
        before = self.page_state()
        handed = []
        for target, host, out in REFUSED:
            path = request_path(out)
            warm_up = [False] if target.startswith("http:") else [False, True]
            for warm in warm_up:
                with self.subTest(target=target, warm=warm):
                    if warm:
                        # An open connection to the host, as after a fetch from it.
                        self.program.eval(f"fetch('https://{host}/aquecer', {{mode: 'no-cors'}}), true")
                        wait_until(lambda: self.server.requests(host, "/aquecer"), 20, message="the warm-up")
                    self.program.eval(f"location.assign({target!r}), true")
                    handed.append([out])
                    wait_until(lambda: Home.invocations(self.browser) == handed, 20, message=f"{out} handed out")
                    self.assert_page_stays(before)
                    if target.startswith("https:") and not warm:
                        self.assertEqual(self.server.tunnels(host), [])
                    self.assertEqual(self.server.requests(host, path), [])
        self.assertEqual(self.handed_out(), self.nothing_else(browser=handed))
        # The refused hosts saw nothing later either, and no engine error page replaced the page.
        for _, host, out in REFUSED:
            self.assertEqual(self.server.requests(host, request_path(out)), [])
        self.assert_page_stays(before)
        self.display.screenshot("navigation-refused-targets.png")

    def test_frames_moving_to_mailto_or_tel_are_not_handed_out(self):
        self.show("https://app.korvena.tech/quadros-esquemas")
        wait_until(lambda: sorted(self.program.eval("mensagens")) == sorted(SCHEME_FRAME_TARGETS), 20,
                   message="both frames")
        self.assertEqual(self.handed_out(), self.nothing_else())
        self.assertEqual(self.program.url(), "https://app.korvena.tech/quadros-esquemas")

    def test_the_opening_page_moves_on_to_the_platform(self):
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == OPENING,
                   30, message="the opening page")
        # What the opening page's script does once the platform answers.
        self.program.eval(f"location.replace({POS_LOGIN!r}), true")
        wait_until(lambda: self.program.eval("location.href") == POS_LOGIN, 30, message="the post-login page")
        self.assertEqual(self.program.url(), POS_LOGIN)
        self.assertEqual(len(self.server.requests("www.korvena.tech", "/pos-login")), 1)
        self.assertEqual(self.handed_out(), self.nothing_else())

    def test_ctrl_click_reaches_the_engine(self):
        self.show(PAGE)
        before = self.page_state()
        self.click(self.program, "#noticia", keys=["ctrl"])
        wait_until(lambda: Home.invocations(self.browser), 20, message="the browser")
        self.assert_page_stays(before)
        # A trusted link under Ctrl simply opens in the window.
        self.click(self.program, "#busca", keys=["ctrl"])
        wait_until(lambda: self.program.eval("location.href") == LINKS["busca"], 20, message="the trusted page")
        self.assertEqual(self.handed_out(), self.nothing_else(browser=[[LINKS["noticia"]]]))
        self.assertEqual(len(self.display.client_windows()), 1)


class WithoutTheGuard(E2ETest):
    """The navigation guard is not installed beside the program: nothing
    would stop a refused request in time, so no window opens at all."""

    def test_the_start_fails_with_the_notice_and_nothing_is_reached(self):
        if not HOST:
            raise unittest.SkipTest("KORVENA_HOST not set: run through ctest")
        folder = tempfile.mkdtemp(prefix="korvena-unguarded-")
        self.addCleanup(shutil.rmtree, folder, True)
        # The test host alone, without the extensions folder it is built beside.
        binary = shutil.copy(HOST, os.path.join(folder, os.path.basename(HOST)))
        server = self.stand_in(route)
        program = Program(self.display, self.home, binary=binary, proxy=server.address)
        self.addCleanup(program.stop)
        self.assertNotEqual(program.wait_exit(), 0)
        notice = r"(?m)^erro ao abrir o KORVENA: the navigation guard is missing: /.*shell-navigation-guard"
        wait_until(lambda: re.search(notice, "".join(program.stderr)), message="the notice")
        self.assertEqual(self.shown_windows(), [])
        self.assertEqual(server.log, [])


class NewWindows(E2ETest):
    def setUp(self):
        super().setUp()
        self.browser = self.home.add_handler("browser", ["x-scheme-handler/http", "x-scheme-handler/https"])
        self.other = self.home.add_handler("other", ["x-scheme-handler/tel", "x-scheme-handler/mailto"])
        self.home.hide_system_applications()
        bus = self.session_bus()
        self.server = self.stand_in(route)
        self.program = self.start(proxy=self.server.address, env=bus.env())
        self.program.op("load", url=PAGE)
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == PAGE,
                   30, message=PAGE)
        wait_until(lambda: len(self.display.client_windows()) == 1, message="the main window")

    def handed_out(self):
        self.program.eval(f"location.assign({MARKER!r}), true")
        wait_until(lambda: [MARKER] in Home.invocations(self.browser), 20, message="the marker hand-off")
        self.home.wait_handlers_ended()
        return [i for i in Home.invocations(self.browser) if i != [MARKER]] + Home.invocations(self.other)

    def popups(self, count):
        wait_until(lambda: len(self.display.client_windows()) == 1 + count, 20, message=f"{count} popup(s)")

    def test_a_trusted_page_opens_in_an_engine_popup_that_knows_its_opener(self):
        self.assertTrue(self.program.eval("(window.popup = window.open('https://accounts.google.com/x')) !== null"))
        self.popups(1)
        wait_until(lambda: self.program.eval("mensagens") == [["https://accounts.google.com", "oi"]], 20,
                   message="the popup's message to its opener")
        self.assertEqual(len(self.server.requests("accounts.google.com", "/x")), 1)
        self.assertEqual(self.program.url(), PAGE)
        self.program.eval("popup.close(), true")
        self.popups(0)
        self.assertEqual(self.handed_out(), [])

    def test_an_empty_target_opens_an_empty_popup_the_page_can_fill(self):
        opened = self.program.eval("""(() => {
            const popup = window.open('');
            if (!popup) return null;
            popup.document.title = 'preenchida';
            return [popup.location.href, popup.opener === window, popup.document.title];
        })()""")
        self.assertEqual(opened, ["about:blank", True, "preenchida"])
        self.popups(1)
        self.assertEqual(self.handed_out(), [])

    def test_the_back_end_and_untrusted_pages_are_denied_and_handed_out(self):
        rows = [
            # requested target, what reaches the system
            ("https://projeto.supabase.co/auth/v1/authorize?provider=google#x",
             ["https://projeto.supabase.co/auth/v1/authorize?provider=google#x"]),
            ("https://noticias.example/janela?a=1#b", ["https://noticias.example/janela?a=1#b"]),
            ("http://www.korvena.tech/", ["http://www.korvena.tech/"]),
            ("tel:+5511999990000", None),
        ]
        for target, _ in rows:
            with self.subTest(target=target):
                self.assertTrue(self.program.eval(f"window.open({target!r}) === null"))
        # Each handler records in its own process: the order of the lines is theirs.
        self.assertCountEqual(self.handed_out(), [handed for _, handed in rows if handed])
        self.assertEqual(len(self.display.client_windows()), 1)
        # Nothing was fetched for the denied windows.
        self.assertEqual([r for r in self.server.log if r[1] in ("projeto.supabase.co", "noticias.example")], [])
        self.assertEqual(self.server.requests("www.korvena.tech", "/"), [])

    def never_reached(self, host):
        return [r for r in self.server.log if r[1] == host] == []

    def test_an_empty_popup_sent_to_an_outside_host_is_handed_out_once_and_closes(self):
        target = "https://fora.example/vazia?x=1#y"
        self.assertTrue(self.program.eval("(window.popup = window.open('')) !== null"))
        self.popups(1)
        self.program.eval(f"popup.location.assign({target!r}), true")
        wait_until(lambda: self.program.eval("popup.closed"), 20, message="the popup closing")
        self.popups(0)
        self.assertEqual(self.handed_out(), [[target]])
        self.assertTrue(self.never_reached("fora.example"))
        self.assertEqual(self.program.url(), PAGE)

    def test_a_trusted_popup_redirected_to_an_outside_host_is_handed_out_once_and_closes(self):
        self.assertTrue(self.program.eval(
            "(window.popup = window.open('https://accounts.google.com/sair?continue=1')) !== null"))
        wait_until(lambda: self.program.eval("popup.closed"), 20, message="the popup closing")
        self.popups(0)
        self.assertEqual(self.handed_out(), [[REDIRECT_TARGET]])
        self.assertEqual(len(self.server.requests("accounts.google.com", "/sair?continue=1")), 1)
        self.assertTrue(self.never_reached("fora.example"))

    def test_a_link_clicked_in_a_popup_is_handed_out_once_and_the_popup_stays(self):
        self.program.eval("(window.popup = window.open('https://accounts.google.com/links')), true")
        wait_until(lambda: ["https://accounts.google.com", "pronta"] in self.program.eval("mensagens"), 20,
                   message="the popup's page")
        self.popups(1)
        main = int(self.program.geometry()["xid"])
        popup = [window for window in self.display.client_windows() if window != main]
        self.assertEqual(len(popup), 1)
        self.display.xdotool("mousemove", "--window", str(popup[0]), "100", "100", "click", "1")
        wait_until(lambda: Home.invocations(self.browser), 20, message="the browser")
        self.assertEqual(self.handed_out(), [[POPUP_LINK]])
        # Not a request, and not a connection ahead of the navigation either.
        self.assertEqual(self.server.requests("noticias.example"), [])
        self.assertEqual(self.server.tunnels("noticias.example"), [])
        self.assertFalse(self.program.eval("popup.closed"))
        self.assertEqual(len(self.display.client_windows()), 2)

    def test_a_sign_in_popup_back_on_the_platform_posts_to_its_opener_and_closes(self):
        self.program.eval(f"(window.popup = window.open({SIGN_IN!r})), true")
        wait_until(lambda: ["https://www.korvena.tech", "entrou"] in self.program.eval("mensagens"), 20,
                   message="the platform's message to the opener")
        wait_until(lambda: self.program.eval("popup.closed"), 20, message="the popup closing itself")
        self.popups(0)
        self.assertEqual(len(self.server.requests("www.korvena.tech", "/retorno?codigo=7")), 1)
        self.assertEqual(self.handed_out(), [])
        self.assertEqual(self.program.url(), PAGE)

    def test_links_to_a_new_window_go_out_when_untrusted_and_to_a_popup_when_trusted(self):
        self.click(self.program, "#nova-aba")
        wait_until(lambda: Home.invocations(self.browser), 20, message="the browser")
        self.assertEqual(self.handed_out(), [[BLANK_LINKS["nova-aba"]]])
        self.assertEqual(len(self.display.client_windows()), 1)
        self.assertEqual(self.program.eval("cliques"), [["nova-aba", False, False]])

        self.click(self.program, "#nova-aba-google")
        self.popups(1)
        wait_until(lambda: self.server.requests("www.google.com", "/aba"), 20, message="the popup's page")
        self.assertEqual(self.program.url(), PAGE)


if __name__ == "__main__":
    unittest.main()
