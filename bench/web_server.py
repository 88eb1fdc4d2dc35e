#!/usr/bin/env python3
"""A static web server for the web benchmark, as static hosts serve a site.

    python3 bench/web_server.py DIR [--gzip]

Serves DIR on 127.0.0.1 at a free port (printed as "port N" on its first
line) over HTTP/1.1 with keep-alive. With --gzip, a file whose kind hosts
compress (the page, the scripts, the engine's .wasm, JSON, fonts, ICU's data)
is sent gzip-compressed (level 6, zlib's default) to a browser that asks for
it (Accept-Encoding), with Vary: Accept-Encoding; pictures and sounds, which
are compressed already, are sent as they are. Each file is compressed once
and kept in memory, as a host's cache would.
"""

import gzip
import http.server
import io
import os
import sys
import threading

COMPRESSED_KINDS = {".html", ".js", ".mjs", ".css", ".json", ".wasm", ".ttf", ".otf", ".dat", ".svg", ".txt"}


def make_handler(root, compress):
    cache = {}
    lock = threading.Lock()

    class Handler(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, format, *args):
            sys.stderr.write("%s\n" % (format % args))

        def send_head(self):
            path = self.translate_path(self.path)
            ext = os.path.splitext(path)[1].lower()
            wants = "gzip" in self.headers.get("Accept-Encoding", "")
            if not (compress and wants and ext in COMPRESSED_KINDS and os.path.isfile(path)):
                return super().send_head()
            with lock:
                body = cache.get(path)
                if body is None:
                    with open(path, "rb") as f:
                        body = gzip.compress(f.read(), compresslevel=6, mtime=0)
                    cache[path] = body
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Vary", "Accept-Encoding")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return io.BytesIO(body)

    Handler.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map)
    Handler.extensions_map[".wasm"] = "application/wasm"
    return Handler


def main():
    args = sys.argv[1:]
    compress = "--gzip" in args
    dirs = [a for a in args if not a.startswith("--")]
    if len(dirs) != 1:
        sys.exit("usage: web_server.py DIR [--gzip]")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(dirs[0], compress))
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
