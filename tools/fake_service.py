#!/usr/bin/python3
"""A scripted HTTP service on loopback for tests (the cloud service, downloads, search).

Usage: fake_service.py SCRIPT_JSON LOG_JSONL PORT_FILE [PARENT_PID]

SCRIPT_JSON maps a path (without query) to a list of replies, used in turn; the last one repeats:
  {"/transcribe": [{"status": 200, "body": "{\"text\":\"hi\"}", "content_type": "application/json",
                    "delay_ms": 0, "body_file": "/optional/file/served/instead"}]}
The script is read again on every request, so a test may rewrite it between requests.
Every request is appended to LOG_JSONL as one JSON object: method, path, query, headers, body_b64.
The chosen port is written to PORT_FILE once the server listens.
"""
import base64
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

SCRIPT, LOG, PORT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
# The test process that started us, named by itself so a parent that dies early is still noticed.
PARENT = int(sys.argv[4]) if len(sys.argv) > 4 else os.getppid()
counters = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        with lock:
            with open(LOG, "a") as f:
                f.write(json.dumps({
                    "method": self.command, "path": url.path, "query": url.query,
                    "headers": {k: v for k, v in self.headers.items()},
                    "body_b64": base64.b64encode(body).decode()}) + "\n")
            try:
                with open(SCRIPT) as f:
                    script = json.load(f)
            except (OSError, ValueError):
                script = {}
            replies = script.get(url.path) or [{"status": 404, "body": "{\"error\":\"not found\"}"}]
            n = counters.get(url.path, 0)
            counters[url.path] = n + 1
            reply = replies[min(n, len(replies) - 1)]
        if reply.get("delay_ms"):
            time.sleep(reply["delay_ms"] / 1000.0)
        if reply.get("body_file"):
            with open(reply["body_file"], "rb") as f:
                data = f.read()
        else:
            data = reply.get("body", "").encode()
        self.send_response(reply.get("status", 200))
        self.send_header("Content-Type", reply.get("content_type", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def exit_with_parent():
    # A test that dies without stopping us must not leave a server behind.
    while True:
        if os.getppid() != PARENT:
            os._exit(0)
        time.sleep(0.5)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    tmp = PORT_FILE + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, PORT_FILE)
    server.serve_forever()


if __name__ == "__main__":
    main()
