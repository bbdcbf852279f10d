#!/usr/bin/env python3
"""The platform's stand-in for the benchmark: HTTPS on port 443 of the
address given, with the certificate of the run's throw-away CA, serving a
post-login page with its scripts, style sheet and images (sizes and caching
headers as a built single-page application ships them) and a site icon.

Every connection, TLS handshake and request goes to the log, one JSON object
a line with the monotonic clock (the same in every network namespace):
  {"t": .., "event": "connect", "conn": 3, "peer": "10.77.0.2:40112"}
  {"t": .., "event": "handshake", "conn": 3, "version": "TLSv1.3", "resumed": false}
  {"t": .., "event": "request", "conn": 3, "method": "GET", "path": "/pos-login",
   "status": 200, "revalidation": false}
(with "query" for the paths a caller of serve() answers itself).
Ready once it prints "ready" on its standard output.

Usage: server.py --address 10.77.0.1 --cert leaf.pem --key leaf.key --log server.log"""

import argparse
import hashlib
import itertools
import json
import random
import socket
import socketserver
import ssl
import struct
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler

# The colour of the page's header band: the benchmark's sign that the
# platform's own content is on screen. Only the style sheet paints it.
HEADER = "#0e4d7a"
IMMUTABLE = "public, max-age=31536000, immutable"


def filler(kind, size, seed):
    """Text of `size` bytes that reads like minified code, not a repeated run
    (so it would not shrink to nothing were it compressed)."""
    rng = random.Random(seed)
    words = ["function", "return", "const", "this", "props", "state", "value", "render", "data", "node",
             "item", "index", "length", "push", "map", "filter", "call", "apply", "null", "undefined"]
    parts, length = [], 0
    while length < size:
        if kind == "css":
            piece = (f".c{rng.randrange(1 << 20):x}{{margin:{rng.randrange(40)}px;"
                     f"color:#{rng.randrange(1 << 24):06x};display:{rng.choice(['block', 'flex', 'grid'])}}}\n")
        else:
            piece = (f"{rng.choice(words)} f{rng.randrange(1 << 20):x}(a,b){{{rng.choice(words)} "
                     f"a.{rng.choice(words)}(b,{rng.randrange(1000)})}};\n")
        parts.append(piece)
        length += len(piece)
    return "".join(parts)[:size]


def png(width, height, seed):
    """An incompressible PNG of about width * height * 3 bytes (a photo's weight)."""
    rng = random.Random(seed)
    rows = b"".join(b"\0" + rng.randbytes(width * 3) for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


def site():
    """Path to (content type, cache control, body)."""
    files = {
        "/assets/app-7f3a9c.css": ("text/css", IMMUTABLE,
                                   f"body{{margin:0;font:14px sans-serif;background:#f4f5f7}}"
                                   f"header{{height:72px;background:{HEADER}}}\n" + filler("css", 60_000, 1)),
        "/assets/vendor-1c2e4b.js": ("text/javascript", IMMUTABLE, filler("js", 180_000, 2)),
        "/assets/app-93d0aa.js": ("text/javascript", IMMUTABLE, filler("js", 90_000, 3)),
        "/assets/analytics-5b71fe.js": ("text/javascript", IMMUTABLE, filler("js", 25_000, 4)),
        "/assets/hero-2a8d11.png": ("image/png", IMMUTABLE, png(160, 100, 5)),
        "/assets/logo-44f0c2.png": ("image/png", IMMUTABLE, png(64, 64, 6)),
    }
    page = ("<!doctype html><html lang=pt-BR><head><meta charset=utf-8><title>KORVENA</title>"
            '<link rel=stylesheet href="/assets/app-7f3a9c.css">'
            '<script defer src="/assets/vendor-1c2e4b.js"></script>'
            '<script defer src="/assets/app-93d0aa.js"></script>'
            '<script async src="/assets/analytics-5b71fe.js"></script>'
            "</head><body><header></header><main>"
            '<img src="/assets/logo-44f0c2.png" width=64 height=64 alt="">'
            '<img src="/assets/hero-2a8d11.png" width=640 height=400 alt="">'
            + "".join(f"<p class=c{n:x}>Projetos, orçamentos e obras em um só lugar.</p>" for n in range(300))
            + "</main></body></html>")
    files["/pos-login"] = ("text/html; charset=utf-8", "no-cache", page)
    files["/favicon.ico"] = ("image/x-icon", "public, max-age=86400", bytes(1150))
    out = {}
    for path, (kind, cache, body) in files.items():
        body = body.encode() if isinstance(body, str) else body
        out[path] = (kind, cache, body, '"' + hashlib.sha1(body).hexdigest()[:16] + '"')
    return out


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def write(self, **fields):
        with self.lock:
            self.file.write(json.dumps({"t": time.monotonic(), **fields}) + "\n")


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    return parser


def serve(args, files, answers=None):
    """Serves `files` (path to what site() gives) and, for the paths in
    `answers`, what the function there answers to the request's query
    (a dict of lists, as urllib.parse.parse_qs gives it): (content type, body).
    Prints "ready" once it listens; returns when interrupted."""
    answers = answers or {}
    log = Log(args.log)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    tls.set_alpn_protocols(["http/1.1"])
    numbers = itertools.count(1)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path in answers:
                log.write(event="request", conn=self.connection_number, method=self.command, path=path,
                          query=query, status=200, revalidation=False)
                kind, body = answers[path](urllib.parse.parse_qs(query))
                body = body.encode()
                self.send_response(200)
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            found = files.get(path)
            revalidation = "If-None-Match" in self.headers or "If-Modified-Since" in self.headers
            if found is None:
                status, kind, cache, body, tag = 404, "text/plain", "no-store", b"not found", None
            else:
                kind, cache, body, tag = found
                status = 304 if self.headers.get("If-None-Match") == tag else 200
            log.write(event="request", conn=self.connection_number, method=self.command, path=path,
                      status=status, revalidation=revalidation)
            self.send_response(status)
            self.send_header("Cache-Control", cache)
            if tag:
                self.send_header("ETag", tag)
            if status == 304:
                self.end_headers()
                return
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        do_HEAD = do_GET

    class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
        daemon_threads = True
        allow_reuse_address = True

        def process_request_thread(self, request, client_address):
            # The handshake runs on the connection's own thread, so a slow
            # client holds up no other.
            number = next(numbers)
            log.write(event="connect", conn=number, peer=f"{client_address[0]}:{client_address[1]}")
            try:
                request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                secure = tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                log.write(event="handshake-failed", conn=number, error=str(error))
                request.close()
                return
            log.write(event="handshake", conn=number, version=secure.version(), resumed=secure.session_reused)
            try:
                handler = Handler.__new__(Handler)
                handler.connection_number = number
                handler.__init__(secure, client_address, self)
            except (ssl.SSLError, OSError):
                pass
            finally:
                log.write(event="close", conn=number)
                self.shutdown_request(secure)

    server = Server((args.address, 443), Handler)
    print("ready", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    serve(arguments().parse_args(), site())
