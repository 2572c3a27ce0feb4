#!/usr/bin/env python3
"""A forward HTTP proxy for tests, on 127.0.0.1 only.

Every host name is taken for 127.0.0.1 (as a company proxy resolves names its
clients cannot). Each request line is logged, one per line, to --log. Plain
requests must come in absolute form; CONNECT is refused (403) except to port
443, whose tunnel leads to 127.0.0.1:--tls-port, as Squid's default rules do.
"""
import argparse
import os
import socket
import sys
import threading
from urllib.parse import urlsplit

LOCK = threading.Lock()


def log(path, line):
    with LOCK, open(path, "ab") as f:
        f.write(line.rstrip(b"\r\n") + b"\n")


def read_head(reader):
    """The request or status line and the header lines; None at the end."""
    first = reader.readline(65536)
    if not first:
        return None
    headers = []
    while True:
        line = reader.readline(65536)
        if line in (b"\r\n", b"\n", b""):
            return first, headers
        headers.append(line)


def length_of(headers):
    for h in headers:
        name, _, value = h.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip())
    return 0


def relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client, options):
    reader = client.makefile("rb")
    try:
        while True:
            head = read_head(reader)
            if head is None:
                return
            first, headers = head
            log(options.log, first)
            method, target, _ = first.split(b" ", 2)
            if method == b"CONNECT":
                port = target.rpartition(b":")[2]
                if port != b"443":
                    client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                    return
                upstream = socket.create_connection(("127.0.0.1", options.tls_port))
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                threading.Thread(target=relay, args=(upstream, client), daemon=True).start()
                relay(client, upstream)
                return
            url = urlsplit(target.decode("latin-1"))
            if url.scheme != "http":
                client.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            body = reader.read(length_of(headers))
            path = (url.path or "/") + ("?" + url.query if url.query else "")
            upstream = socket.create_connection(("127.0.0.1", url.port or 80))
            kept = [h for h in headers if not h.lower().startswith(b"proxy-")]
            upstream.sendall(method + b" " + path.encode("latin-1") + b" HTTP/1.1\r\n" + b"".join(kept) + b"\r\n"
                             + body)
            answer = upstream.makefile("rb")
            status, answer_headers = read_head(answer)
            client.sendall(status + b"".join(answer_headers) + b"\r\n" + answer.read(length_of(answer_headers)))
            upstream.close()
    except (OSError, ValueError):
        return
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tls-port", type=int, default=0)
    options = parser.parse_args()
    listener = socket.create_server(("127.0.0.1", 0), backlog=64)
    with open(options.port_file + ".new", "w") as f:
        f.write(f"{listener.getsockname()[1]}\n")
    os.replace(options.port_file + ".new", options.port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, options), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
