#!/usr/bin/env python3
"""Reference implementation of the Sorvant service's /et.php endpoint.

For tests and the demo only: binds to 127.0.0.1, keeps accounts in a small
JSON file, and logs each request's fields (never the password) as JSON lines.

Accounts file: {"<user id>": {"password": "...", "player": "...",
                              "name": "...", "rating": "...", "locked": false}}
"""
import argparse
import json
import os
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

MAX_BODY = 64 * 1024
# What a broken proxy or a crashed script might send: markup, zero bytes, bytes
# that are no text at all.
GARBAGE = (b"Fatal error: <html><body><h1>Internal error</h1>\x00<script>alert(1)</script>"
           b"\x01\xff\xfe</body></html>")
# What a hotel or airport network serves in place of every page until one logs in.
PORTAL = (b"<!DOCTYPE html>\n<html><head><title>Welcome to Hotel WiFi</title></head>"
          b"<body><form method=\"post\" action=\"/login\">Room number <input name=\"room\">"
          b"<input type=\"submit\" value=\"Log in\"></form></body></html>\n")


class Service:
    def __init__(self, accounts_path, log_path, fault):
        self.accounts_path = accounts_path
        self.log_path = log_path
        self.fault = fault
        self.lock = threading.Lock()
        with open(accounts_path, encoding="utf-8") as f:
            self.accounts = json.load(f)

    def save(self):
        with open(self.accounts_path + ".new", "w", encoding="utf-8") as f:
            json.dump(self.accounts, f, indent=1)
        os.replace(self.accounts_path + ".new", self.accounts_path)

    def log(self, entry):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, fields):
        """The plain-text answer for one request's fields."""
        user = fields.get("svusr", "")
        account = self.accounts.get(user)
        if (account is None or account.get("password") != fields.get("svpss")
                or account.get("player") != fields.get("pid")):
            return "Error: wrong user id, player id or password"
        if fields.get("status") == "1":
            return "Y" if account.get("locked") else "N"
        if fields.get("name") == "1":
            return account.get("name", "") + "\n"
        if fields.get("rate") == "1":
            return str(account.get("rating", "")) + "\n"
        if fields.get("lock") == "1":
            with self.lock:
                account["locked"] = True
                self.save()
            return "Account locked"
        if fields.get("unlock") == "1":
            with self.lock:
                account["locked"] = False
                self.save()
            return "Account unlocked"
        return "Profile OK"


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # keeps connections alive

        def log_message(self, *args):
            pass

        def send(self, status, body, content_type="text/plain; charset=ISO-8859-1", headers=()):
            data = body if isinstance(body, bytes) else body.encode("latin-1")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if self.path != "/et.php" or length > MAX_BODY:
                self.send(404 if self.path != "/et.php" else 413, "Error: bad request")
                return
            raw = self.rfile.read(length)
            fields = {k: v[0] for k, v in parse_qs(raw.decode("utf-8", "replace"),
                                                     keep_blank_values=True).items()}
            action = next((k for k in ("status", "name", "rate", "lock", "unlock") if k in fields), "profile")
            service.log({
                "time": time.time(),
                "peer": self.client_address[1],
                "action": action,
                "fields": sorted(fields.keys()),
                "svusr": fields.get("svusr"),
                "pid": fields.get("pid"),
                "password_ok": service.accounts.get(fields.get("svusr", ""), {}).get("password")
                               == fields.get("svpss"),
                "user_agent": self.headers.get("User-Agent"),
                "content_type": self.headers.get("Content-Type"),
            })
            fault = service.fault
            if fault == "http500":
                self.send(500, "Internal Server Error")
            elif fault == "slow":
                time.sleep(30)
                self.send(200, service.answer(fields))
            elif fault == "huge":
                self.send(200, b"N" * (64 * 1024 * 1024))
            elif fault == "garbage":
                self.send(200, GARBAGE, "text/html")
            elif fault == "redirect":
                # A moved site: nothing is done here, the client is sent elsewhere.
                self.send(302, "<html><body>Moved</body></html>", "text/html",
                          headers=[("Location", "http://sorvant.invalid/et.php")])
            elif fault == "portal":
                self.send(200, PORTAL, "text/html; charset=utf-8")
            else:
                self.send(200, service.answer(fields))

    return Handler


def write_port(port_file, port):
    if port_file:
        with open(port_file + ".new", "w") as f:
            f.write(f"{port}\n")
        os.replace(port_file + ".new", port_file)


def mute(port, port_file):
    """Listens, lets the kernel take connections, and never reads a byte."""
    listener = socket.create_server(("127.0.0.1", port), backlog=64)
    write_port(port_file, listener.getsockname()[1])
    try:
        signal.pause()
    except KeyboardInterrupt:
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--accounts", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", help="where to write the port once listening")
    parser.add_argument("--log", help="JSON lines of the requests' fields")
    parser.add_argument("--fault", choices=["none", "http500", "slow", "huge", "garbage", "redirect", "portal", "mute"],
                        default="none", help="mute: connections are taken but never read nor answered")
    args = parser.parse_args()

    if args.fault == "mute":
        mute(args.port, args.port_file)
        return

    service = Service(args.accounts, args.log, args.fault)

    class Server(ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            # A client that hangs up (a time-out, a cut-off answer) is no error here.
            if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
                super().handle_error(request, client_address)

    server = Server(("127.0.0.1", args.port), make_handler(service))
    server.daemon_threads = True
    port = server.server_address[1]
    write_port(args.port_file, port)
    print(f"reference service on http://127.0.0.1:{port}/et.php", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
