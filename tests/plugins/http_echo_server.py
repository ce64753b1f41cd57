#!/usr/bin/env python3
"""A small HTTP and HTTPS server on 127.0.0.1 for the HTTP client tests.

    http_echo_server.py <work directory>

Makes a throw-away test CA (and a second, untrusted one) with the openssl
command in the work directory, starts an HTTP and an HTTPS server on free
ports and prints "http=<port> https=<port>". Runs until its standard input
closes, so it ends with the test that started it.

Paths:
  /echo...        the request line, the header lines as received (in order)
                  and the request body, as text
  /status/<n>     answers with status n
  /cookies        sets the cookies a=1 (with a path attribute) and b=2
  /redirect       302 to /echo/redirected
  /redirect-to?A  302 to the address A
  /slow           answers only after 30 seconds
  /bytes/<n>      n bytes with their Content-Length
  /bytes/<n>/unsized
                  n bytes with no length: the body ends when the connection
                  closes
  /declared/<n>   declares a Content-Length of n, then sends nothing for 60
                  seconds
  /trickle/<n>    n bytes with their Content-Length, one byte every 0.25 s
  /trickle-to/<n>?A
                  302 to the address A, with a body as /trickle/<n> has
  /headers/<n>    200 with n header lines of 1 KiB each
The HTTP server is also a proxy: an absolute address in the request line is
served as its path, and CONNECT opens a tunnel to the HTTPS server whatever
host is asked for. Nothing here ever connects anywhere but 127.0.0.1.
"""
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

HTTPS_PORT = 0


def make_certificates(work):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for name in ("ca", "other_ca"):
        run("req", "-x509", *ec, "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
            "-subj", "/CN=Quirevale test " + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(work, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:www.probe.example\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path
        if path.startswith("http://") or path.startswith("https://"):
            path = urlsplit(path).path or "/"
        if path.startswith("/echo"):
            text = self.requestline.encode("latin-1") + b"\n"
            for name, value in self.headers.raw_items():
                text += name.encode("latin-1") + b": " + value.encode("latin-1") + b"\n"
            self.answer(200, text + b"\n" + body, [("Content-Type", "text/plain")])
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.answer(code, b"status %d" % code)
        elif path == "/cookies":
            self.answer(200, b"ok", [("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2")])
        elif path == "/redirect":
            self.answer(302, b"moved", [("Location", "/echo/redirected")])
        elif path.startswith("/redirect-to?"):
            self.answer(302, b"moved", [("Location", path[len("/redirect-to?"):])])
        elif path == "/slow":
            time.sleep(30)
            self.answer(200, b"late")
        elif path.startswith(("/bytes/", "/declared/", "/trickle", "/headers/")):
            try:
                self.answer_at_length(path)
            except OSError:
                # The client gave up first, as it should on most of these.
                self.close_connection = True
        else:
            self.answer(404, b"not found")

    def answer_at_length(self, path):
        where, _, target = path.partition("?")
        kind, number, *tail = where[1:].split("/")
        n = int(number)
        if kind == "headers":
            self.answer(200, b"ok", [("X-Filler-%d" % i, "h" * 1024) for i in range(n)])
            return
        if kind == "trickle-to":
            self.send_response(302)
            self.send_header("Location", target)
        else:
            self.send_response(200)
        if tail == ["unsized"]:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(n))
        self.end_headers()
        if kind == "declared":
            time.sleep(60)
            self.close_connection = True
        elif kind.startswith("trickle"):
            for _ in range(n):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(0.25)
        else:
            block = b"x" * 65536
            while n > 0:
                self.wfile.write(block[:n])
                n -= len(block)

    do_GET = do_POST = do_HEAD = do_PUT = do_OPTIONS = do_DELETE = do_TRACE = handle_any

    def do_CONNECT(self):
        try:
            upstream = socket.create_connection(("127.0.0.1", HTTPS_PORT))
        except OSError:
            self.answer(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        client = self.connection
        sockets = [client, upstream]
        try:
            while True:
                ready, _, _ = select.select(sockets, [], [], 30)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        raise EOFError
                    (upstream if s is client else client).sendall(data)
        except (EOFError, OSError):
            pass
        finally:
            upstream.close()
        self.close_connection = True


def main():
    global HTTPS_PORT
    work = sys.argv[1]
    make_certificates(work)
    ThreadingHTTPServer.daemon_threads = True
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    HTTPS_PORT = secure.server_address[1]
    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("http=%d https=%d" % (plain.server_address[1], HTTPS_PORT), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
