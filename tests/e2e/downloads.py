"""Finished downloads of the main window with the real engine: documents open
in their default application, other files are shown selected by the file
manager (a stand-in that owns org.freedesktop.FileManager1 on a private
session bus), failed downloads lead to nothing, and every file lands in the
user's download folder under the name the engine proposed."""

import os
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


def route(host, path):
    if path is None:
        return None
    if path == "/favicon.ico":
        return "refuse"
    if host == "app.korvena.tech" and path == CUT:
        return (200, {"Content-Type": "application/zip",
                      "Content-Disposition": 'attachment; filename="parcial.zip"'}, cut_midway)
    if host == "app.korvena.tech" and path.startswith("/baixar/"):
        name = urllib.parse.unquote(path[len("/baixar/"):])
        return (200, {"Content-Type": "application/octet-stream",
                      "Content-Disposition": f'attachment; filename="{name}"'}, contents(name))
    return (200, HTML, "<!doctype html><title>exportacoes</title><p>exportações</p>")


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class Downloads(E2ETest):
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

    def download(self, path):
        """Follows a link of the page to `path` and waits until the download hook has run."""
        url = ORIGIN + path
        self.program.eval("(() => { const link = document.createElement('a'); link.href = %r;"
                          " document.body.appendChild(link); link.click(); return true; })()" % url)
        return self.program.wait_event("download-finished", 30, url=url)

    def saved(self, name, proposed=None):
        """The downloaded file, checked to be whole and in the download
        folder under the engine's proposed name (by default the served one)."""
        path = os.path.join(self.home.downloads, proposed or name)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), contents(name))
        return path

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

    def test_a_download_cut_midway_leads_to_nothing(self):
        self.begin()
        finished = self.download(CUT)
        self.assertTrue(finished["failed"])
        self.assertEqual(self.files.calls(), [])
        self.assertFalse(os.path.exists(os.path.join(self.home.downloads, "parcial.zip")))
        # A whole download afterwards is handled as usual.
        self.assertFalse(self.download("/baixar/projeto.zip")["failed"])
        self.assertEqual(self.files.calls(), [([file_uri(self.saved("projeto.zip"))], "")])
        self.home.wait_handlers_ended()
        self.assertEqual(Home.invocations(self.pdf), [])
        self.assertEqual(Home.invocations(self.folder), [])


if __name__ == "__main__":
    unittest.main()
