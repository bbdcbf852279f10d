"""The browser keys of the main window (find bar, print, reload, back and
forward), spell checking and the window's background, with the real engine
and real key presses through the X server."""

import json
import unittest

from harness import E2ETest, wait_until

PAGE = "https://app.korvena.tech/pagina"
OTHER = "https://app.korvena.tech/outra"
BACKGROUND = "#141517"

# Counts its loads in session storage; `documento` lives as long as the
# document. A key named in `bloqueadas` is taken by the page, as an editor
# takes Ctrl+F for its own search.
PAGE_HTML = """<!doctype html><meta charset="utf-8"><title>pagina</title>
<style>body { font: 20px sans-serif; margin: 40px } textarea { font: 20px sans-serif; width: 120px; display: block }</style>
<p id="texto">Concreto armado: o concreto do pilar e o CONCRETO da laje.</p>
<textarea id="campo" spellcheck="true" rows="1">engenharai</textarea>
<textarea id="certo" spellcheck="true" rows="1">engenharia</textarea>
<script>
sessionStorage.cargas = String(Number(sessionStorage.cargas || 0) + 1);
window.documento = Math.random();
window.bloqueadas = [];
window.vistas = [];
addEventListener('keydown', e => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  const nome = (e.ctrlKey ? 'ctrl+' : '') + (e.altKey ? 'alt+' : '') + e.key.toLowerCase();
  vistas.push(nome);
  if (bloqueadas.includes(nome)) e.preventDefault();
});
</script>"""

# No background of its own.
OTHER_HTML = """<!doctype html><meta charset="utf-8"><title>outra</title><p>outra</p>"""

HTML = {"Content-Type": "text/html; charset=utf-8"}


def route(host, path):
    if path is None:
        return None
    if path == "/favicon.ico":
        return "refuse"  # the opening page stays where it is
    if (host, path) == ("app.korvena.tech", "/pagina"):
        return (200, HTML, PAGE_HTML)
    if (host, path) == ("app.korvena.tech", "/outra"):
        return (200, HTML, OTHER_HTML)
    return (404, HTML, "")


class Browser(E2ETest):
    def setUp(self):
        super().setUp()
        self.server = self.stand_in(route)
        self.program = self.start(proxy=self.server.address)

    def show(self, url):
        self.program.op("load", url=url)
        self.arrived(url)

    def arrived(self, url):
        """Waits until the window shows the whole document at `url`."""
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == url,
                   30, message=url)

    def key(self, *keys):
        """Real key presses to the focused window."""
        self.display.xdotool("key", "--clearmodifiers", *keys)

    def focus_page(self):
        """The keyboard focus in the page, as after a click on it."""
        self.click(self.program, "#texto")
        wait_until(lambda: self.program.geometry().get("active"), 20, message="the window's focus")

    def find_bar(self):
        return self.program.request("widget", name="find-bar")["value"]

    def match_count(self):
        return self.program.request("widget", name="find-bar-count")["value"]["text"]

    def loads(self):
        return int(self.program.eval("Number(sessionStorage.cargas)"))

    def test_ctrl_f_finds_a_word_ignoring_case_and_escape_closes_the_bar(self):
        self.show(PAGE)
        self.focus_page()
        self.assertFalse(self.find_bar()["shown"])
        self.key("ctrl+f")
        wait_until(lambda: self.find_bar()["shown"], 20, message="the find bar")
        self.display.xdotool("type", "--delay", "20", "concreto")
        wait_until(lambda: self.match_count() == "3 resultados", 20, message="three matches")
        # Moving to another match keeps the whole count.
        selected = lambda: self.program.eval("getSelection().anchorOffset")
        before = selected()
        self.key("Return")
        wait_until(lambda: selected() != before, 20, message="the next match")
        self.assertEqual(self.match_count(), "3 resultados")
        self.display.screenshot("browser-find-bar.png")
        self.display.xdotool("type", "--delay", "20", "xyz")
        wait_until(lambda: self.match_count() == "Nenhum resultado", 20, message="no match")
        self.key("Escape")
        wait_until(lambda: not self.find_bar()["shown"], 20, message="the find bar to close")
        # Opened again, it searches its last text at once.
        self.key("ctrl+f")
        wait_until(lambda: self.find_bar()["shown"] and self.match_count() == "Nenhum resultado", 20,
                   message="the find bar again")

    def test_a_key_the_page_takes_never_reaches_the_window(self):
        self.show(PAGE)
        self.focus_page()
        documento = self.program.eval("documento")
        self.program.eval("bloqueadas.push('ctrl+f', 'ctrl+r', 'f5', 'alt+arrowleft'), true")
        self.key("ctrl+f", "ctrl+r", "F5", "alt+Left")
        wait_until(lambda: self.program.eval("vistas.length") == 4, 20, message="the page's keys")
        # Key presses reach the window in order: once an unblocked one has
        # opened the bar, the blocked ones before it were decided.
        self.program.eval("bloqueadas.length = 0, true")
        self.key("ctrl+f")
        wait_until(lambda: self.find_bar()["shown"], 20, message="the find bar")
        self.assertEqual(self.program.eval("vistas"), ["ctrl+f", "ctrl+r", "f5", "alt+arrowleft", "ctrl+f"])
        self.assertEqual(self.program.eval("documento"), documento)
        self.assertEqual(self.loads(), 1)

    def test_f5_and_ctrl_r_reload_the_page(self):
        self.show(PAGE)
        for expected, key in enumerate(("F5", "ctrl+r", "ctrl+shift+r"), start=2):
            with self.subTest(key=key):
                self.focus_page()
                self.key(key)
                wait_until(lambda: self.program.eval("document.readyState === 'complete' && sessionStorage.cargas")
                           == str(expected), 30, message=f"reload {expected}")

    def test_alt_left_and_alt_right_go_back_and_forward(self):
        self.show(PAGE)
        self.show(OTHER)
        self.click(self.program, "p")
        self.key("alt+Left")
        self.arrived(PAGE)
        self.focus_page()
        self.key("alt+Right")
        self.arrived(OTHER)
        # From the find bar's entry as well.
        self.key("ctrl+f")
        wait_until(lambda: self.find_bar()["shown"], 20, message="the find bar")
        self.key("alt+Left")
        self.arrived(PAGE)

    def test_ctrl_p_opens_the_print_dialog_and_escape_cancels_it(self):
        self.show(PAGE)
        self.focus_page()
        self.key("ctrl+p")
        dialog = lambda: [w for w in self.program.request("toplevels")["value"] if w["type"] == "GtkPrintUnixDialog"]
        wait_until(dialog, 30, message="the print dialog")
        self.display.screenshot("browser-print-dialog.png")
        self.key("Escape")
        wait_until(lambda: not dialog(), 20, message="the print dialog to close")
        self.assertEqual(self.program.url(), PAGE)

    def test_the_dictionary_loads_at_the_first_text_field_and_marks_a_misspelt_word(self):
        """The dictionary holds the UI thread and costs memory while it loads:
        a session waits for it only once a text field takes the focus. Then
        a misspelt Portuguese word is marked and a correct one is not."""
        spelling = lambda: self.program.request("spelling")["value"]
        self.show(PAGE)
        self.assertFalse(spelling()["enabled"], "the dictionary loaded before any text field had the focus")
        # The shell's handler lives in a script world of its own.
        self.assertEqual(self.program.eval("typeof window.webkit?.messageHandlers?.shellSpelling"), "undefined")
        spelling_guess = 21  # WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS
        for field, marked in (("#campo", True), ("#certo", False)):
            with self.subTest(field=field):
                before = len([e for e in self.program.events if e["event"] == "context-menu"])
                self.program.eval(f"document.querySelector({json.dumps(field)}).focus(), true")
                self.click(self.program, field)
                wait_until(lambda: spelling() == {"enabled": True, "languages": ["pt_BR"]}, 30,
                           message="the dictionary, once a text field has the focus")
                self.click(self.program, field, button=3)
                menu = wait_until(lambda: [e for e in self.program.events if e["event"] == "context-menu"][before:],
                                  20, message="the context menu")[0]
                guesses = [item["label"] for item in menu["items"] if item["action"] == spelling_guess]
                if marked:
                    self.assertIn("engenharia", guesses)
                else:
                    self.assertEqual(guesses, [])

    def test_a_site_without_a_background_of_its_own_is_on_white(self):
        """The dark colour is the opening page's; a site that sets no
        background expects the engine's white under its dark text."""
        self.show(OTHER)
        window = self.program.geometry()["xid"]
        wait_until(lambda: corner_colour(self, window) == "#ffffff", 20, message="white under the site")


def corner_colour(test, window):
    """The colour just inside the top-left corner of the window's inside."""
    geometry = test.display.xdotool("getwindowgeometry", "--shell", str(window))
    fields = dict(line.split("=") for line in geometry.splitlines())
    return test.display.pixel(int(fields["X"]) + 3, int(fields["Y"]) + 3)


class FirstFrame(E2ETest):
    def test_every_frame_from_the_first_has_the_opening_page_colour(self):
        """From the moment the window is on screen, its inside never shows
        anything but the opening page's background, painted or not."""
        self.start(host=False)
        window = wait_until(self.shown_windows, 30, message="the window")[0]
        seen = [corner_colour(self, window) for _ in range(5)]
        self.assertEqual(set(seen), {BACKGROUND})


if __name__ == "__main__":
    unittest.main()
