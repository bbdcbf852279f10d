"""Downloads of the main window with the real engine: documents open in
their default application, other files are shown selected by the file
manager (a stand-in that owns org.freedesktop.FileManager1 on a private
session bus); every file lands in the user's download folder under a bare,
safe name, never replacing an earlier one; failed and cancelled downloads
leave nothing behind; the window's download bar shows each download while it
runs, a few seconds after it finished, and a failure until dismissed."""

import os
import select
import ssl
import threading
import unittest
import urllib.parse

from harness import E2ETest, Home, wait_until

ORIGIN = "https://app.korvena.tech"
PAGE = ORIGIN + "/exportacoes"
CUT = "/cortado/parcial.zip"

HTML = {"Content-Type": "text/html; charset=utf-8"}


def contents(name):
    """Bytes that a viewer would take for what the name says."""
    if name.lower().endswith(".pdf"):
        return b"%PDF-1.4\n% " + name.encode() + b"\n%%EOF\n"
    return b"PK\x03\x04" + name.encode() * 64


def cut_midway(handler):
    # Promises far more than it sends, then hangs up.
    handler.send_header("Content-Length", "200000")
    handler.end_headers()
    handler.wfile.write(b"PK\x03\x04" + b"\0" * 1000)
    handler.wfile.flush()
    handler.close_connection = True


class Trickle:
    """A download the test paces: the stand-in sends `first` bytes, then the
    rest only once the test calls release(), and notes when the client
    hangs up instead. Without a size it is sent in chunks of unknown total."""

    def __init__(self, name, total, first, sized=True):
        self.name, self.total, self.first, self.sized = name, total, first, sized
        self.body = (b"PK\x03\x04" + name.encode() * (total // len(name) + 1))[:total]
        self._release = threading.Event()
        self.hung_up = threading.Event()
        self.completed = threading.Event()

    def release(self):
        self._release.set()

    def _send(self, handler, data):
        if self.sized:
            handler.wfile.write(data)
        else:
            handler.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        handler.wfile.flush()

    def __call__(self, handler):
        if self.sized:
            handler.send_header("Content-Length", str(self.total))
        else:
            handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        self._send(handler, self.body[:self.first])
        connection = handler.connection
        while not self._release.is_set():
            readable, _, _ = select.select([connection], [], [], 0.05)
            if not readable:
                continue
            try:
                if connection.recv(1) == b"":
                    self.hung_up.set()
                    return
            except ssl.SSLWantReadError:
                continue
            except OSError:
                self.hung_up.set()
                return
        self._send(handler, self.body[self.first:])
        if not self.sized:
            handler.wfile.write(b"0\r\n\r\n")
            handler.wfile.flush()
        self.completed.set()


TRICKLES = {}


def route(host, path):
    if path is None:
        return None
    if path == "/favicon.ico":
        return "refuse"
    if host == "app.korvena.tech" and path == CUT:
        return (200, {"Content-Type": "application/zip",
                      "Content-Disposition": 'attachment; filename="parcial.zip"'}, cut_midway)
    if host == "app.korvena.tech" and path.startswith("/lento/"):
        trickle = TRICKLES[path]
        return (200, {"Content-Type": "application/octet-stream",
                      "Content-Disposition": f'attachment; filename="{trickle.name}"'}, trickle)
    if host == "app.korvena.tech" and path.startswith("/nome?"):
        # The name as RFC 6266 carries any character: percent-encoded UTF-8.
        encoded = path[len("/nome?"):]
        return (200, {"Content-Type": "application/octet-stream",
                      "Content-Disposition": f"attachment; filename*=UTF-8''{encoded}"}, contents(encoded))
    if host == "app.korvena.tech" and path.startswith("/baixar/"):
        name = urllib.parse.unquote(path[len("/baixar/"):])
        return (200, {"Content-Type": "application/octet-stream",
                      "Content-Disposition": f'attachment; filename="{name}"'}, contents(name))
    return (200, HTML, "<!doctype html><title>exportacoes</title><p>exportações</p>")


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class Downloads(E2ETest):
    """The program on a page of the platform, and the means to download from it."""

    def setUp(self):
        super().setUp()
        self.pdf = self.home.add_handler("pdf", ["application/pdf"])
        # Opened only if revealing fell back to the folder.
        self.folder = self.home.add_handler("folder", ["inode/directory"])

    def begin(self):
        """The program on a page of the platform, with a file manager on its session bus."""
        self.home.hide_system_applications()
        bus = self.session_bus()
        self.files = self.file_manager(bus)
        self.server = self.stand_in(route)
        self.program = self.start(proxy=self.server.address, env=bus.env())
        self.program.op("load", url=PAGE)
        wait_until(lambda: self.program.eval("document.readyState === 'complete' && location.href") == PAGE,
                   30, message=PAGE)

    def follow(self, path):
        """Follows a link of the page to `path`."""
        self.program.eval("(() => { const link = document.createElement('a'); link.href = %r;"
                          " document.body.appendChild(link); link.click(); return true; })()" % (ORIGIN + path))

    def download(self, path):
        """Follows a link of the page to `path` and waits until the download hook has run."""
        url = ORIGIN + path
        before = len(self.finished_events(url))
        self.follow(path)
        return wait_until(lambda: self.finished_events(url)[before:], 30,
                          message=f"download of {url} finished")[0]

    def finished_events(self, url):
        """The download-finished events of `url` so far, oldest first."""
        with self.program._lock:
            return [e for e in self.program.events if e["event"] == "download-finished" and e.get("url") == url]

    def trickle(self, name, total, first, sized=True):
        """A paced download of `name`, started; see Trickle."""
        path = "/lento/" + urllib.parse.quote(name)
        TRICKLES[path] = trickle = Trickle(name, total, first, sized)
        self.addCleanup(TRICKLES.pop, path, None)
        self.addCleanup(trickle.release)
        trickle.path = path
        self.follow(path)
        return trickle

    def folder_listing(self):
        """Every entry of the download folder, hidden ones included."""
        return sorted(os.listdir(self.home.downloads))

    def bar(self):
        """The download bar's rows as the user sees them: for each shown row,
        its widgets by name (download-name, download-status, download-cancel...)."""
        rows, row = [], None
        for widget in self.program.request("widgets")["value"]:
            if widget["name"] == "download-row":
                row = {"row": widget}
                rows.append(row)
            elif widget["name"].startswith("download-") and row is not None:
                row[widget["name"]] = widget
        return rows

    def settled_bar(self):
        """The rows once the bar has finished sliding in: read while it slides,
        a widget is not where it will be when a click lands."""
        def revealed():
            return any(widget["name"] == "download-bar" and widget.get("revealed")
                       for widget in self.program.request("widgets")["value"])
        wait_until(revealed, 30, message="the bar to finish sliding in")
        return self.bar()

    def bar_texts(self):
        """Each row as (name, status), status None where none is shown."""
        return [(row["download-name"]["text"], row.get("download-status", {}).get("text")) for row in self.bar()]

    def point_at(self, widget, *then):
        """Moves the pointer through the X server to the middle of a widget of
        the window (a dict with x, y, width, height), then does `then`."""
        window = str(int(self.program.geometry()["xid"]))
        x = widget["x"] + widget["width"] // 2
        y = widget["y"] + widget["height"] // 2
        self.display.xdotool("mousemove", "--window", window, str(x), str(y), *then)

    def click_widget(self, widget):
        """A real click in the middle of a widget of the window."""
        self.point_at(widget, "click", "1")

    def saved(self, name, proposed=None):
        """The downloaded file, checked to be whole and in the download
        folder under the engine's proposed name (by default the served one)."""
        path = os.path.join(self.home.downloads, proposed or name)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), contents(name))
        return path



class FinishedDownloads(Downloads):
    """What the download hook does with a finished or failed download."""

    def test_a_document_opens_in_its_application_and_is_not_shown(self):
        self.begin()
        finished = self.download("/baixar/RELATORIO.PDF")
        self.assertFalse(finished["failed"])
        path = self.saved("RELATORIO.PDF")
        self.assertEqual(finished["destination"], path)
        wait_until(lambda: Home.invocations(self.pdf), 20, message="the PDF viewer")
        self.home.wait_handlers_ended()
        self.assertEqual(Home.invocations(self.pdf), [[path]])
        # The hook had finished before the event: nothing was shown, then or later.
        self.assertEqual(self.files.calls(), [])
        self.assertEqual(Home.invocations(self.folder), [])
        self.assertEqual(self.program.url(), PAGE)

    def test_other_files_are_shown_selected_and_nothing_opens(self):
        self.archives = self.home.add_handler("archives", ["application/zip", "image/vnd.dwg"])
        self.begin()
        rows = [
            # served name, name the engine proposes
            ("projeto final.zip", None),
            ("planta.dwg", None),
            # The engine drops the leading dot of a hidden name: "pdf" has no extension.
            (".pdf", "pdf"),
            ("sem-extensao", None),
        ]
        for name, proposed in rows:
            with self.subTest(name=name):
                finished = self.download("/baixar/" + urllib.parse.quote(name))
                self.assertFalse(finished["failed"])
                self.assertEqual(finished["destination"], self.saved(name, proposed))
        expected = [([file_uri(self.saved(name, proposed))], "") for name, proposed in rows]
        self.home.wait_handlers_ended()
        self.assertEqual(self.files.calls(), expected)
        self.assertEqual(Home.invocations(self.archives), [])
        self.assertEqual(Home.invocations(self.pdf), [])
        self.assertEqual(Home.invocations(self.folder), [])

    def test_a_document_without_an_application_is_shown_selected(self):
        self.begin()
        self.assertFalse(self.download("/baixar/medicoes.xlsx")["failed"])
        self.assertEqual(self.files.calls(), [([file_uri(self.saved("medicoes.xlsx"))], "")])
        self.home.wait_handlers_ended()
        self.assertEqual(Home.invocations(self.folder), [])

    def test_a_download_cut_midway_is_reported_and_leaves_nothing(self):
        self.begin()
        finished = self.download(CUT)
        self.assertTrue(finished["failed"])
        self.assertEqual(self.files.calls(), [])
        wait_until(lambda: self.folder_listing() == [], 30, message="no partial file")
        failure = [("Falha ao baixar parcial.zip", None)]
        wait_until(lambda: self.bar_texts() == failure, 30, message="the failure on the bar")
        # A whole download afterwards is handled as usual; the failure stays until dismissed.
        self.assertFalse(self.download("/baixar/projeto.zip")["failed"])
        self.assertEqual(self.files.calls(), [([file_uri(self.saved("projeto.zip"))], "")])
        self.home.wait_handlers_ended()
        self.assertEqual(Home.invocations(self.pdf), [])
        self.assertEqual(Home.invocations(self.folder), [])
        self.assertEqual(self.bar_texts()[0], failure[0])
        self.display.screenshot("downloads-failed.png")
        self.click_widget(self.settled_bar()[0]["download-dismiss"])
        wait_until(lambda: self.bar_texts()[:1] != failure, 30, message="the failure dismissed")


class DownloadNames(Downloads):
    """Where files land: free names beside earlier files, a folder created
    when missing, bare names whatever the server suggests."""

    def test_the_same_file_three_times_gives_three_files_and_keeps_the_first(self):
        self.begin()
        first = self.download("/baixar/relatorio.pdf")
        self.assertFalse(first["failed"])
        original = os.stat(self.saved("relatorio.pdf"))
        later = [self.download("/baixar/relatorio.pdf") for _ in range(2)]
        names = ["relatorio.pdf", "relatorio (1).pdf", "relatorio (2).pdf"]
        paths = [os.path.join(self.home.downloads, name) for name in names]
        self.assertEqual([e["destination"] for e in [first, *later]], paths)
        self.assertEqual([e["failed"] for e in later], [False, False])
        for name in names:
            self.saved("relatorio.pdf", name)
        # The first file is the same file, untouched.
        after = os.stat(paths[0])
        self.assertEqual((after.st_ino, after.st_mtime_ns), (original.st_ino, original.st_mtime_ns))
        self.assertEqual(self.folder_listing(), sorted(names))
        # Each was opened by the download hook under its own name (the viewers
        # start on their own, so their log is in no set order).
        wait_until(lambda: len(Home.invocations(self.pdf)) == 3, 20, message="three openings")
        self.assertCountEqual(Home.invocations(self.pdf), [[path] for path in paths])

    def test_a_missing_download_folder_is_created(self):
        os.rmdir(self.home.downloads)
        self.begin()
        finished = self.download("/baixar/medicoes.pdf")
        self.assertFalse(finished["failed"])
        self.assertEqual(finished["destination"], self.saved("medicoes.pdf"))
        self.assertEqual(self.folder_listing(), ["medicoes.pdf"])

    def test_unsafe_suggested_names_land_as_bare_files_inside_the_folder(self):
        self.begin()
        rows = [
            # name the server suggests, name saved in the download folder
            ("../../fuga.pdf", "fuga.pdf"),
            ("/tmp/absoluto.pdf", "absoluto.pdf"),
            ("..\\..\\janelas.pdf", "janelas.pdf"),
            (".oculto.pdf", "oculto.pdf"),
            # A name of dots only the engine itself replaces by the address's last part.
            ("..", "nome"),
            ("linha\nnova\x01\x7f.csv", "linha_nova__.csv"),
            ("contrato\u202efdp.exe", "contrato_fdp.exe"),
        ]
        for suggested, expected in rows:
            with self.subTest(suggested=suggested):
                encoded = urllib.parse.quote(suggested, safe="")
                finished = self.download("/nome?" + encoded)
                self.assertFalse(finished["failed"])
                path = os.path.join(self.home.downloads, expected)
                self.assertEqual(finished["destination"], path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), contents(encoded))
        self.assertEqual(self.folder_listing(), sorted(expected for _, expected in rows))
        for outside in (os.path.join(self.home.root, "fuga.pdf"), "/tmp/absoluto.pdf"):
            self.assertFalse(os.path.exists(outside), outside)


class DownloadBar(Downloads):
    """The window's download bar, seen and used as a user does."""

    def test_running_downloads_show_their_progress_then_their_end(self):
        self.begin()
        self.assertEqual(self.bar(), [])
        self.assertTrue(self.program.geometry()["view_focus"])
        sized = self.trickle("planilha grande.zip", 1_000_000, 250_000)
        wait_until(lambda: self.bar_texts() == [("planilha grande.zip", "250,0 KB de 1,0 MB")], 30,
                   message="the sized download's first quarter")
        unsized = self.trickle("memorial.zip", 600_000, 120_000, sized=False)
        wait_until(lambda: self.bar_texts() == [("planilha grande.zip", "250,0 KB de 1,0 MB"),
                                                ("memorial.zip", "120,0 KB")], 30,
                   message="both downloads under way")
        rows = self.settled_bar()
        self.assertAlmostEqual(rows[0]["download-progress"]["fraction"], 0.25, places=3)
        self.assertEqual([row["download-cancel"]["text"] for row in rows], ["Cancelar", "Cancelar"])
        self.assertTrue(all("download-open-folder" not in row for row in rows))
        # The bar sits at the bottom of the window, under the page, and took no focus.
        inner_height = self.program.geometry()["inner"][1] // int(self.program.geometry()["scale"])
        last = rows[-1]["row"]
        self.assertEqual(last["y"] + last["height"], inner_height)
        self.assertTrue(self.program.geometry()["view_focus"])
        self.display.screenshot("downloads-running.png")

        # Finished rows stay while the pointer rests on the bar, however long checking them takes.
        self.point_at(rows[0]["download-name"])
        for trickle in (sized, unsized):
            trickle.release()
            self.program.wait_event("download-finished", 30, url=ORIGIN + trickle.path)
        wait_until(lambda: self.bar_texts() == [("planilha grande.zip", "Concluído · 1,0 MB"),
                                                ("memorial.zip", "Concluído · 600,0 KB")], 30,
                   message="both downloads finished")
        rows = self.settled_bar()
        self.assertEqual([row["download-open-folder"]["text"] for row in rows], ["Abrir pasta", "Abrir pasta"])
        self.assertTrue(all("download-cancel" not in row for row in rows))
        self.display.screenshot("downloads-finished.png")
        for trickle in (sized, unsized):
            with open(os.path.join(self.home.downloads, trickle.name), "rb") as f:
                self.assertEqual(f.read(), trickle.body)

        # Its folder button shows the file selected, as the finished download
        # was shown, and the page keeps the keyboard.
        revealed = [([file_uri(os.path.join(self.home.downloads, trickle.name))], "")
                    for trickle in (sized, unsized)]
        wait_until(lambda: self.files.calls() == revealed, 20, message="both downloads shown")
        self.click_widget(rows[0]["download-open-folder"])
        wait_until(lambda: len(self.files.calls()) == 3, 20, message="the file shown again")
        self.assertEqual(self.files.calls()[2], revealed[0])
        self.assertEqual(Home.invocations(self.folder), [])
        self.assertTrue(self.program.geometry()["view_focus"])
        # Once the pointer leaves, the finished rows go by themselves.
        self.point_at({"x": 100, "y": 100, "width": 0, "height": 0})
        wait_until(lambda: self.bar() == [], 60, message="the bar to go")

    def test_cancel_stops_the_transfer_and_leaves_no_file(self):
        self.begin()
        trickle = self.trickle("levantamento.zip", 2_000_000, 300_000)
        wait_until(lambda: self.bar_texts() == [("levantamento.zip", "300,0 KB de 2,0 MB")], 30,
                   message="the download under way")
        self.assertNotEqual(self.folder_listing(), [])  # its private file
        self.click_widget(self.settled_bar()[0]["download-cancel"])
        finished = self.program.wait_event("download-finished", 30, url=ORIGIN + trickle.path)
        self.assertTrue(finished["failed"])
        self.assertEqual(finished["destination"], "")
        self.assertTrue(trickle.hung_up.wait(30), "the engine kept the transfer open")
        self.assertFalse(trickle.completed.is_set())
        wait_until(lambda: self.folder_listing() == [], 30, message="no file left")
        # A cancelled download is not a failure to report.
        wait_until(lambda: self.bar() == [], 30, message="the row to go")
        self.assertEqual(self.files.calls(), [])
        self.assertTrue(self.program.geometry()["view_focus"])

    def test_a_download_folder_that_cannot_be_made_is_reported(self):
        os.rmdir(self.home.downloads)
        with open(self.home.downloads, "w") as f:
            f.write("a file where the folder should be")
        self.begin()
        finished = self.download("/baixar/medicoes.pdf")
        self.assertTrue(finished["failed"])
        self.assertEqual(finished["destination"], "")
        wait_until(lambda: self.bar_texts() == [("Falha ao baixar medicoes.pdf", None)], 30,
                   message="the failure on the bar")
        with open(self.home.downloads) as f:
            self.assertEqual(f.read(), "a file where the folder should be")
        self.assertEqual(Home.invocations(self.pdf), [])

    def test_closing_the_window_during_a_download_leaves_no_file(self):
        self.begin()
        trickle = self.trickle("orcamento.zip", 1_000_000, 100_000)
        wait_until(lambda: self.bar_texts() == [("orcamento.zip", "100,0 KB de 1,0 MB")], 30,
                   message="the download under way")
        self.program.request("close")
        self.assertEqual(self.program.wait_exit(30), 0)
        self.assertEqual(self.folder_listing(), [])
        self.assertFalse(trickle.completed.is_set())


if __name__ == "__main__":
    unittest.main()
