#!/usr/bin/env python3
"""The local stand-in for Tanglebrook, Fernquill and Ashgrove.

An HTTP proxy on 127.0.0.1 that answers requests for the site hosts itself
and never connects anywhere. HTTPS requests arrive as CONNECT; the proxy ends
the TLS itself with a certificate from a test CA made at start, so a client
trusts it through SSL_CERT_FILE=<the file given to --ca-out>.

    site_server.py [--port N] [--port-file F] [--ca-out F] [--log F]
                   [--fault KIND,PATTERN[,COUNT]]... [--seed N] [--watch-stdin]
                   [--page-size N]
    site_server.py --render URL [--page-size N]   (one page's body to stdout)

Fault kinds (PATTERN is a URL with * wildcards, e.g.
https://www.fernquill.example/book/*; COUNT is how many requests of each
matching address get the fault, unlimited when left out):
    503         answer 503 Service Unavailable
    404         answer 404 Not Found
    empty       answer 200 with an empty body
    slow=SECS   wait SECS seconds before answering (adds to another fault)
    status=CODE answer with status CODE and the page's own body, so an error
                status can come around a page that looks whole (204 and 304
                come without a body, as they must)
    downgrade=CODE  answer with status CODE, the page's own body and a
                Location of the same address over plain http (a redirect
                that a client must refuse to follow)
    reset       drop the connection with a TCP reset instead of answering
    truncate    cut the page at a random point (a short but complete answer)
    cut         send the headers of the whole page, then close half-way
    garble      overwrite random bytes of the page
    endless     answer 200 with no length and the page again and again, up to
                256 MiB (far past any real page; a client that keeps it all
                still ends), then close
    trickle     send the page with its length, one byte every 0.5 s

The same switches work at run time through the proxy's own address:
    GET http://127.0.0.1:PORT/control/fault?kind=503&url=PATTERN&count=2
    POST http://127.0.0.1:PORT/control/page?url=URL&status=200&type=text/html
                with the page's bytes as the body: serve exactly that at URL
    GET http://127.0.0.1:PORT/control/clear      (drops every fault, count and set page)
    GET http://127.0.0.1:PORT/control/ping

Every request line goes to the log, one line each:
    <seconds since start> <METHOD> <absolute URL> <status or fault>
and, once a site request's wait is over and just before its answer (or its
reset) goes out, one more:
    <seconds since start> DONE <absolute URL> <status or fault>
so the lines between a GET and its DONE show what was being answered at once.

SIGUSR1 writes the stack of every thread to standard error, to see where a
server that does not answer is waiting.
"""

import argparse
import faulthandler
import fnmatch
import http.server
import os
import random
import shutil
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import site_pages  # noqa: E402

FAULT_KINDS = ("503", "404", "empty", "slow", "status", "reset", "truncate", "cut", "garble",
               "downgrade", "endless", "trickle")


class Fault:
    def __init__(self, kind, pattern, count=None, seconds=0.0, status=0):
        self.kind = kind
        self.pattern = pattern
        self.count = count
        self.seconds = seconds
        self.status = status  # of a "status" or "downgrade" fault
        self.used = {}  # address -> times applied


def parse_fault(spec):
    """KIND[=VALUE],PATTERN[,COUNT] as given on the command line."""
    parts = spec.split(",")
    if len(parts) not in (2, 3):
        raise ValueError("fault wants KIND,PATTERN[,COUNT]: " + spec)
    return make_fault(parts[0], parts[1], parts[2] if len(parts) == 3 else None)


def make_fault(kind, pattern, count=None):
    seconds, status = 0.0, 0
    if kind.startswith("slow="):
        kind, seconds = "slow", float(kind[5:])
    elif kind.startswith("status="):
        kind, status = "status", int(kind[7:]) if kind[7:].isdigit() else 0
    elif kind.startswith("downgrade="):
        kind, status = "downgrade", int(kind[10:]) if kind[10:].isdigit() else 0
    if (kind not in FAULT_KINDS or (kind == "slow" and seconds <= 0)
            or (kind == "status" and not 100 <= status <= 599)
            or (kind == "downgrade" and not 300 <= status <= 399)):
        raise ValueError("unknown fault kind: " + kind)
    if not pattern:
        raise ValueError("a fault needs a URL pattern")
    return Fault(kind, pattern, int(count) if count not in (None, "") else None, seconds, status)


class Faults:
    def __init__(self, seed):
        self.lock = threading.Lock()
        self.rules = []
        self.random = random.Random(seed)

    def add(self, fault):
        with self.lock:
            self.rules.append(fault)

    def clear(self):
        with self.lock:
            self.rules = []

    def pick(self, address):
        """(delay, the fault or None) for one request of the address."""
        delay, picked = 0.0, None
        with self.lock:
            for rule in self.rules:
                if not fnmatch.fnmatchcase(address, rule.pattern):
                    continue
                used = rule.used.get(address, 0)
                if rule.count is not None and used >= rule.count:
                    continue
                if rule.kind == "slow":
                    rule.used[address] = used + 1
                    delay += rule.seconds
                elif picked is None:
                    rule.used[address] = used + 1
                    picked = rule
        return delay, picked

    def point(self, length):
        with self.lock:
            return self.random.randint(0, max(0, length - 1))

    def garble(self, body):
        data = bytearray(body)
        with self.lock:
            for _ in range(max(1, len(data) // 64)):
                if data:
                    data[self.random.randrange(len(data))] = self.random.randrange(256)
        return bytes(data)


class RequestLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.start = time.monotonic()
        self.file = open(path, "a", encoding="utf-8") if path else None

    def write(self, method, address, outcome):
        if not self.file:
            return
        line = "%.3f %s %s %s\n" % (time.monotonic() - self.start, method, address, outcome)
        with self.lock:
            self.file.write(line)
            self.file.flush()


class Reset(Exception):
    """Raised to end a connection with a TCP reset."""


def _reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass


class SiteHandler(http.server.BaseHTTPRequestHandler):
    """Serves site requests: absolute-form over plain HTTP, origin-form inside
    a CONNECT tunnel, and the control paths on the proxy's own address."""

    protocol_version = "HTTP/1.1"
    server_version = "QuirevaleSites/1"
    scheme = "http"
    tunnel_host = None

    def log_message(self, format, *args):  # noqa: A002 - the request log is our own
        pass

    def _address(self):
        """(scheme, host, target) of the request, or None for the proxy itself."""
        target = self.path
        if target.lower().startswith(("http://", "https://")):
            parts = urllib.parse.urlsplit(target)
            host = (parts.hostname or "").lower()
            rest = parts.path or "/"
            if parts.query:
                rest += "?" + parts.query
            if host in ("127.0.0.1", "localhost"):
                self.path = rest  # the proxy's own control paths, asked through a proxy
                return None
            return parts.scheme.lower(), host, rest
        if self.tunnel_host:
            return self.scheme, self.tunnel_host, target
        return None

    def do_GET(self):
        self._serve(send_body=True)

    def do_HEAD(self):
        self._serve(send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.posted = self.rfile.read(length) if length else b""
        self._serve(send_body=True)

    def do_CONNECT(self):
        host, _, port = self.path.partition(":")
        host = host.lower()
        # Any port: an address may carry one, and every port is this server.
        if host not in site_pages.HOSTS:
            self.server.log.write("CONNECT", self.path, 403)
            self._plain(403, b"only the local sites are served here\n")
            self.close_connection = True
            return
        self.server.log.write("CONNECT", self.path, 200)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        try:
            tls = self.server.tls.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.server.log.write("TLS", host, "handshake-failed:" + type(e).__name__)
            self.close_connection = True
            return
        tunnel = type("TunnelHandler", (SiteHandler,), {"scheme": "https", "tunnel_host": host})
        try:
            tunnel(tls, self.client_address, self.server)
        except Reset:
            _reset(tls)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass
        self.close_connection = True

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except Reset:
            if self.tunnel_host:
                raise
            # The socket closes for real once the handler drops its files,
            # and with a zero linger that close is a reset.
            _reset(self.connection)
            self.connection.close()
            self.close_connection = True

    def _without_end(self, fault, status, content_type, body, send_body):
        """An answer too long, or too slow, for a client to wait for its end."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if fault == "trickle":
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if not send_body:
            return
        try:
            if fault == "endless":
                block = (body or b" ") * (65536 // max(1, len(body)) + 1)
                for _ in range((256 << 20) // len(block) + 1):
                    self.wfile.write(block)
                return
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                time.sleep(0.5)
        except OSError:
            pass  # the client gave up, as it should

    def _plain(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _control(self):
        path, _, query = self.path.partition("?")
        values = urllib.parse.parse_qs(query)
        get = lambda key: values.get(key, [None])[0]  # noqa: E731
        if path == "/control/ping":
            return self._plain(200, b"ok\n")
        if path == "/control/clear":
            self.server.faults.clear()
            with self.server.lock:
                self.server.pages.clear()
            return self._plain(200, b"ok\n")
        if path == "/control/page" and self.command == "POST":
            url, status = get("url") or "", int(get("status") or 200)
            ctype = get("type") or "text/html"
            with self.server.lock:
                self.server.pages[url] = site_pages.Page(status, self.posted, ctype)
            return self._plain(200, b"ok\n")
        if path == "/control/fault":
            try:
                self.server.faults.add(make_fault(get("kind") or "", get("url") or "",
                                                  get("count")))
            except ValueError as e:
                return self._plain(400, (str(e) + "\n").encode())
            return self._plain(200, b"ok\n")
        return self._plain(404, b"unknown control path\n")

    def _serve(self, send_body):
        address = self._address()
        if address is None:
            return self._control()
        scheme, host, target = address
        url = "%s://%s%s" % (scheme, host, target)
        with self.server.lock:
            page = self.server.pages.get(url)
        if page is None:
            page = site_pages.render(host, target)
        if page is None:
            self.server.log.write(self.command, url, 403)
            return self._plain(403, b"only the local sites are served here\n")
        delay, picked = self.server.faults.pick(url)
        fault = picked.kind if picked else None
        status, body = page.status, page.body
        if fault in ("status", "downgrade"):
            status = picked.status
        elif fault == "503":
            status, body = 503, b"<html><body><h1>503 Service Unavailable</h1></body></html>"
        elif fault == "404":
            status, body = 404, site_pages.not_found().body
        elif fault == "empty":
            body = b""
        elif fault == "truncate":
            body = body[:self.server.faults.point(len(body))]
        elif fault == "garble":
            body = self.server.faults.garble(body)
        if status in (204, 304):
            body = b""  # such an answer never has a body
        outcome = fault if fault in ("reset", "cut", "truncate", "garble", "empty") else status
        self.server.log.write(self.command, url, outcome)
        if delay:
            time.sleep(delay)
        # Before the answer leaves: the client cannot have its answer, and
        # start its next request, before this line is written.
        self.server.log.write("DONE", url, outcome)
        if fault == "reset":
            raise Reset()
        if fault in ("endless", "trickle"):
            self._without_end(fault, status, page.content_type, body, send_body)
            return
        self.send_response(status)
        self.send_header("Content-Type", page.content_type)
        self.send_header("Content-Length", str(len(body)))
        if fault == "downgrade":
            self.send_header("Location", "http://%s%s" % (host, target))
        self.end_headers()
        if not send_body:
            return
        if fault == "cut":
            self.wfile.write(body[:self.server.faults.point(len(body))])
            self.wfile.flush()
            raise Reset()
        self.wfile.write(body)


class ProxyServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def make_certificates(workdir, ca_out):
    """A CA and one server certificate for every site host, made with the
    openssl command. Returns the server's TLS context."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, cwd=workdir,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
        "-subj", "/CN=Quirevale local sites test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=" + site_pages.TANGLEBROOK)
    with open(os.path.join(workdir, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectKeyIdentifier=hash\n"
                "authorityKeyIdentifier=keyid,issuer\n"
                "subjectAltName=" + ",".join("DNS:" + h for h in site_pages.HOSTS) + "\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "server.ext")
    if ca_out:
        tmp = ca_out + ".tmp"
        shutil.copyfile(os.path.join(workdir, "ca.pem"), tmp)
        os.replace(tmp, ca_out)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(workdir, "server.pem"), os.path.join(workdir, "server.key"))
    return context


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: a free one)")
    parser.add_argument("--port-file", help="write the port here once the server is ready")
    parser.add_argument("--ca-out", help="write the test CA certificate (PEM) here")
    parser.add_argument("--log", help="append every request line to this file")
    parser.add_argument("--fault", action="append", default=[], metavar="KIND,PATTERN[,COUNT]")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random fault points")
    parser.add_argument("--watch-stdin", action="store_true",
                        help="stop when standard input closes (the parent has gone)")
    parser.add_argument("--render", metavar="URL",
                        help="write the body of the page at URL to standard output and stop")
    parser.add_argument("--page-size", type=int, default=site_pages.PAGE_SIZE,
                        help="search results per page (default %(default)s)")
    args = parser.parse_args(argv)
    site_pages.PAGE_SIZE = max(1, args.page_size)

    if args.render:
        parts = urllib.parse.urlsplit(args.render)
        page = site_pages.render(parts.hostname or "", parts.path + ("?" + parts.query if parts.query else ""))
        if page is None:
            parser.error("not an address of the local sites: " + args.render)
        sys.stdout.buffer.write(page.body)
        return 0 if page.status == 200 else 1

    faulthandler.register(signal.SIGUSR1, all_threads=True)
    faults = Faults(args.seed)
    try:
        for spec in args.fault:
            faults.add(parse_fault(spec))
    except ValueError as e:
        parser.error(str(e))

    workdir = tempfile.mkdtemp(prefix="quirevale-sites-")
    try:
        tls = make_certificates(workdir, args.ca_out)
        server = ProxyServer(("127.0.0.1", args.port), SiteHandler)
        server.tls = tls
        server.faults = faults
        server.lock = threading.Lock()
        server.pages = {}  # pages set through /control/page, by address
        server.log = RequestLog(args.log)
        port = server.server_address[1]

        def stop(*_):
            raise SystemExit(0)
        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)
        if args.watch_stdin:
            def watch():
                # The raw descriptor: a buffered read would hold a lock that
                # the interpreter wants back at shutdown.
                while os.read(0, 4096):
                    pass
                os.kill(os.getpid(), signal.SIGTERM)
            threading.Thread(target=watch, daemon=True).start()

        if args.port_file:
            write_atomically(args.port_file, "%d\n" % port)
        print("site_server: listening on 127.0.0.1:%d" % port, flush=True)
        try:
            server.serve_forever(poll_interval=0.2)
        finally:
            server.server_close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
