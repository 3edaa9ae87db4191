#!/usr/bin/env python3
"""A stand-in for the service's web servers, for end-to-end runs and the demo.

It listens on several loopback ports at once (the authentication server's 443
and 80, the backup server's 99), answers each request by port and page from a
JSON file, and records every request it receives, one JSON object per line.

The client speaks plain HTTP/1.0 on every port and sends texts in the GBK code
page, so the answers are sent as GBK bytes and bodies are logged both as hex
and as GBK-decoded text. The answer file is read again for every request, so
a test may change the answers while the client runs.

Answer file:

    {
      "hosts": ["127.0.0.1"],              # optional, default 127.0.0.1
      "ports": [443, 99, 80],              # optional, default 443, 99, 80
      "answers": {
        "443": {
          "/clientversion.asp": "20160101",                 # body only
          "/serverlistnew.asp": {"body": "list:...", "status": 200, "delay": 0.5}
        }
      },
      "default": {"status": 404, "body": ""}               # optional
    }

Only 127.0.0.0/8 addresses are accepted: this program never serves anything
beyond the loopback network.
"""

import argparse
import ipaddress
import json
import socket
import socketserver
import sys
import threading
import time

DEFAULT_PORTS = (443, 99, 80)
DEFAULT_ANSWER = {"status": 404, "body": ""}
REASONS = {200: "OK", 404: "Not Found", 500: "Internal Server Error"}
MAX_HEAD = 64 * 1024


def load_config(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def pick_answer(config, port, path):
    """The answer for one request: the page's entry for this port, or the default."""
    page = path.split("?", 1)[0]
    entry = config.get("answers", {}).get(str(port), {}).get(page)
    if entry is None:
        entry = config.get("default", DEFAULT_ANSWER)
    if isinstance(entry, str):
        entry = {"body": entry}
    return {
        "status": int(entry.get("status", 200)),
        "body": entry.get("body", ""),
        "delay": float(entry.get("delay", 0)),
    }


def parse_head(head):
    """Request line and headers (in order) of a raw request head."""
    lines = head.decode("latin-1").split("\r\n")
    request_line = lines[0]
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    return request_line, headers


def header_value(headers, name):
    for key, value in headers:
        if key.lower() == name.lower():
            return value
    return None


class RequestLog:
    """Appends one JSON line per request; flushed at once so readers see it."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")
        self._lock = threading.Lock()

    def write(self, record):
        line = json.dumps(record, ensure_ascii=False)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(10)
        try:
            head, rest = self._read_head(sock)
        except (OSError, ValueError):
            return
        request_line, headers = parse_head(head)
        body = self._read_body(sock, rest, header_value(headers, "Content-Length"))
        host, port = sock.getsockname()[:2]
        parts = request_line.split(" ")
        path = parts[1] if len(parts) > 1 else ""
        self.server.log.write({
            "time": time.time(),
            "host": host,
            "port": port,
            "request_line": request_line,
            "method": parts[0],
            "path": path,
            "headers": headers,
            "head_hex": head.hex(),
            "body_hex": body.hex(),
            "body_text": body.decode("gbk", errors="replace"),
        })
        self._answer(sock, port, path)

    @staticmethod
    def _read_head(sock):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk or len(data) > MAX_HEAD:
                raise ValueError("incomplete request head")
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        return head, rest

    @staticmethod
    def _read_body(sock, body, length_text):
        try:
            length = int(length_text or 0)
        except ValueError:
            length = 0
        while len(body) < length:
            chunk = sock.recv(length - len(body))
            if not chunk:
                break
            body += chunk
        return body

    def _answer(self, sock, port, path):
        try:
            answer = pick_answer(load_config(self.server.config_path), port, path)
        except (OSError, ValueError) as e:
            print(f"fake_service: bad answer file: {e}", file=sys.stderr, flush=True)
            answer = {"status": 500, "body": "", "delay": 0}
        if answer["delay"]:
            time.sleep(answer["delay"])
        body = answer["body"].encode("gbk")
        status = answer["status"]
        head = (f"HTTP/1.0 {status} {REASONS.get(status, 'Status')}\r\n"
                "Content-Type: text/html; charset=gb2312\r\n"
                f"Content-Length: {len(body)}\r\n"
                "Connection: close\r\n\r\n").encode("ascii")
        try:
            sock.sendall(head + body)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, address, config_path, log):
        self.config_path = config_path
        self.log = log
        super().__init__(address, Handler)


def loopback_only(hosts):
    for host in hosts:
        if not ipaddress.ip_address(host) in ipaddress.ip_network("127.0.0.0/8"):
            raise SystemExit(f"fake_service: {host} is not a loopback address")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--config", required=True, help="answer file (JSON)")
    parser.add_argument("--log", required=True, help="request log (JSON lines)")
    args = parser.parse_args(argv)

    config = load_config(args.config)
    hosts = config.get("hosts", ["127.0.0.1"])
    ports = config.get("ports", list(DEFAULT_PORTS))
    loopback_only(hosts)

    log = RequestLog(args.log)
    servers = [Server((host, int(port)), args.config, log) for host in hosts for port in ports]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready " + " ".join(f"{h}:{p}" for h in hosts for p in ports), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
