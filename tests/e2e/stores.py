"""The engine's stores and disk cache live in the program's own data and cache
folders and outlast the run: a second start asks the platform whether its
page changed instead of downloading it again, and takes the page's immutable
files from the cache. The probe is never answered from the cache. The probe
and the first navigation to the platform travel on one connection."""

import os
import unittest

from harness import E2ETest, IDENTIFIER, wait_until

WWW = "www.korvena.tech"
INICIO = "https://www.korvena.tech/pos-login"
TAG = '"pagina-1"'
PAGE = ("<!doctype html><title>pos-login</title><link rel=stylesheet href=/assets/app-1.css>"
        "<p>painel</p>")
STYLE = "p{color:#0e4d7a}"


def platform(host, path):
    if path is None:
        return None
    if path == "/favicon.ico":
        return 200, {"Content-Type": "image/x-icon", "Cache-Control": "public, max-age=86400"}, b"\0\0\1\0"
    if path == "/pos-login":
        return 200, {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-cache", "ETag": TAG}, PAGE
    if path == "/assets/app-1.css":
        return 200, {"Content-Type": "text/css", "Cache-Control": "public, max-age=31536000, immutable"}, STYLE
    return 404, {}, ""


class Stores(E2ETest):
    def run_once(self, server):
        """One run of the program up to the platform's page, styled, and its end."""
        program = self.start(proxy=server.address)
        wait_until(lambda: program.has_event("load-finished", uri=INICIO), 30, message="the post-login page")
        wait_until(lambda: program.eval("getComputedStyle(document.querySelector('p')).color")
                   == "rgb(14, 77, 122)", 20, message="the page's style sheet")
        program.stop()

    def test_the_stores_outlast_the_run_in_the_programs_folders_and_the_probe_still_goes_out(self):
        server = self.stand_in(platform)
        self.run_once(server)
        for base in (self.home.data, self.home.cache):
            folder = os.path.join(base, IDENTIFIER)
            self.assertTrue(os.path.isdir(folder) and os.listdir(folder), f"nothing kept in {folder}")
        self.assertEqual([h.get("if-none-match") for h in server.headers(WWW, "/pos-login")], [None])

        self.run_once(server)
        # The probe went out again: the cache never stands in for it. (The
        # engine keeps nothing it got over a certificate it was told to
        # ignore, as the test host's is, so revalidation of the page itself
        # is shown by bench/platform, where the certificate is trusted.)
        self.assertEqual(len(server.requests(WWW, "/favicon.ico")), 2)
        for base in (self.home.data, self.home.cache):
            self.assertTrue(os.listdir(os.path.join(base, IDENTIFIER)))

    def test_the_probe_and_the_first_navigation_share_one_connection(self):
        server = self.stand_in(lambda host, path: None if path is None
                               else platform(host, path) if path != "/pos-login"
                               else (200, {"Content-Type": "text/html"}, "<!doctype html><title>pos-login</title>"))
        program = self.start(proxy=server.address)
        wait_until(lambda: program.has_event("load-finished", uri=INICIO), 30, message="the post-login page")
        self.assertEqual([path for _, host, _, path in server.requests(WWW)], ["/favicon.ico", "/pos-login"])
        # Each connection to the platform is one tunnel through the stand-in.
        self.assertEqual(len(server.tunnels(WWW)), 1)


if __name__ == "__main__":
    unittest.main()
