#!/usr/bin/env python3
"""The long session's stand-in: the platform's stand-in (bench/platform/
server.py, its style sheet, scripts and site icon) with two heavy pages,
/soak/a and /soak/b, each with 2 MB of markup (--markup-kib) and four
images of its own.
/pos-login is page A, so every subject reaches the first heavy page the way
it reaches the platform.

A page carries its number in its address's fragment (/soak/b#2), so each of
the two pages keeps one address and one cache entry however often it is
shown. Once loaded, the page asks /soak/loaded?n=N: the stand-in prints
"loaded N" on its standard output and holds the answer until the benchmark
writes "go N" on its standard input (the page then goes to the other page as
number N + 1) or "stay" (it stays where it is). "reset" starts the count
again for the next subject.

Usage: soak_server.py --address 10.77.0.1 --cert leaf.pem --key leaf.key --log server.log
                      [--markup-kib 2048]"""

import os
import random
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "platform"))
import server  # noqa: E402

WORDS = ["obra", "projeto", "orçamento", "concreto", "fundação", "viga", "pilar", "laje", "armadura",
         "medição", "etapa", "cronograma", "fornecedor", "aço", "cimento", "areia", "brita", "forma",
         "escoramento", "alvenaria", "revestimento", "instalação", "elétrica", "hidráulica", "vistoria"]
IMAGES = 4


def heavy_page(name, other, seed, size):
    """The markup of page `name`, about `size` bytes, which moves on to page
    `other` when told."""
    rng = random.Random(seed)
    rows, length = [], 0
    while length < size:
        row = len(rows)
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(6, 14)))
        rows.append(f"<p class=c{rng.randrange(1 << 20):x}><b>{row + 1}</b> {words} "
                    f"<span>R$ {rng.randrange(100, 10**7) / 100:.2f}</span> <i>{rng.choice(WORDS)}</i></p>")
        length += len(rows[-1].encode())
    images = "".join(f'<img src="/assets/{name}-{index}.png" width=400 height=300 alt="">' for index in range(IMAGES))
    return ("<!doctype html><html lang=pt-BR><head><meta charset=utf-8>"
            f"<title>KORVENA: página {name.upper()}</title>"
            '<link rel=stylesheet href="/assets/app-7f3a9c.css">'
            '<script defer src="/assets/vendor-1c2e4b.js"></script>'
            '<script defer src="/assets/app-93d0aa.js"></script>'
            f"</head><body><header></header><main>{images}{''.join(rows)}</main>"
            "<script>"
            'addEventListener("load", () => {'
            '  const n = Number(location.hash.slice(1)) || 1;'
            f'  fetch(`/soak/loaded?n=${{n}}&page={name}`, {{cache: "no-store"}})'
            "    .then(response => response.text())"
            f'    .then(answer => {{ if (answer === "go") location.assign(`/soak/{other}#${{n + 1}}`); }});'
            "});"
            "</script></body></html>")


def site(markup_bytes):
    files = server.site()
    del files["/pos-login"]
    pages = {}
    for name, other, seed in (("a", "b", 11), ("b", "a", 12)):
        pages[f"/soak/{name}"] = ("text/html; charset=utf-8", "no-cache", heavy_page(name, other, seed, markup_bytes))
        for index in range(IMAGES):
            pages[f"/assets/{name}-{index}.png"] = ("image/png", server.IMMUTABLE,
                                                    server.png(400, 300, seed * 10 + index))
    pages["/pos-login"] = pages["/soak/a"]
    for path, (kind, cache, body) in pages.items():
        body = body.encode() if isinstance(body, str) else body
        files[path] = (kind, cache, body, '"' + server.hashlib.sha1(body).hexdigest()[:16] + '"')
    return files


class Gate:
    """Holds each page's question until the benchmark has read the subject."""

    def __init__(self):
        self.changed = threading.Condition()
        self.released = 0
        self.staying = False
        self.output = threading.Lock()

    def answer(self, query):
        try:
            number = int(query["n"][0])
        except (KeyError, ValueError):
            return "text/plain", "stay"
        with self.output:
            print(f"loaded {number}", flush=True)
        with self.changed:
            self.changed.wait_for(lambda: self.staying or self.released >= number)
            return "text/plain", "go" if self.released >= number else "stay"

    def listen(self, commands):
        for line in commands:
            command, _, number = line.strip().partition(" ")
            with self.changed:
                if command == "go":
                    self.released = int(number)
                elif command == "stay":
                    self.staying = True
                elif command == "reset":
                    self.released, self.staying = 0, False
                self.changed.notify_all()


def main():
    gate = Gate()
    threading.Thread(target=gate.listen, args=(sys.stdin,), daemon=True).start()
    parser = server.arguments()
    parser.add_argument("--markup-kib", type=int, default=2048)
    args = parser.parse_args()
    server.serve(args, site(args.markup_kib * 1024), {"/soak/loaded": gate.answer})


if __name__ == "__main__":
    main()
