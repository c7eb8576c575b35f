#!/usr/bin/env python3
"""A loopback stand-in for Anthropic's Messages API, for the end-to-end tests of the pages.

Usage: provider_server.py PORT_FILE LOG_DIR MAX_REQUESTS [LIFETIME_SECONDS]
Listens on 127.0.0.1 (a free port, written to PORT_FILE), answers at most MAX_REQUESTS requests and
then ends, or ends after LIFETIME_SECONDS (default 600). Each request body is saved as LOG_DIR/request-N.json. The answer streamed back is the text
in LOG_DIR/answer.md (read anew for every request), cut into six text deltas 0.3 s apart and sent as
Anthropic-style event-stream bytes, one event per write.

A file LOG_DIR/reply-N, when present, makes request N fail instead: "401" (the key is rejected),
"529" (overloaded), any other status the same way with an Anthropic-style error body, or "drop" (the
stream breaks off after half the answer, as a connection lost midway) or "hold" (the stream stops after
half the answer until a file LOG_DIR/release-N appears, for at most a minute). A number of seconds in
LOG_DIR/pace replaces the 0.3 s between deltas."""
import json
import os
import socket
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT_FILE, LOG_DIR, MAX_REQUESTS = sys.argv[1], sys.argv[2], int(sys.argv[3])
LIFETIME = int(sys.argv[4]) if len(sys.argv) > 4 else 600
served = 0
answered = 0  # requests whose answer has been sent whole


def event(kind, data):
    return f"event: {kind}\ndata: {json.dumps(data)}\n\n".encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("[provider] " + (fmt % args) + "\n")

    def do_HEAD(self):
        # The application opens its connection ahead of a request with a HEAD that carries nothing.
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_error_status(self, status):
        kinds = {401: ("authentication_error", "invalid x-api-key"), 529: ("overloaded_error", "Overloaded")}
        kind, message = kinds.get(status, ("api_error", "Internal server error"))
        payload = json.dumps({"type": "error", "error": {"type": kind, "message": message}}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def scripted_reply(self):
        path = os.path.join(LOG_DIR, f"reply-{served}")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read().strip()

    def do_POST(self):
        global served, answered
        served += 1
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(os.path.join(LOG_DIR, f"request-{served}.json"), "wb") as f:
            f.write(body)
        # Headers are checked, never stored: they hold the key.
        ok = self.path == "/v1/messages" and bool(self.headers.get("x-api-key"))
        with open(os.path.join(LOG_DIR, f"request-{served}.meta"), "w") as f:
            f.write(f"{self.path} key_present={ok}\n")
        if not ok:
            payload = b'{"type":"error","error":{"type":"authentication_error","message":"bad request"}}'
            self.send_response(401)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            answered += 1
            return
        reply = self.scripted_reply()
        if reply and reply.isdigit():
            self.send_error_status(int(reply))
            answered += 1
            return
        with open(os.path.join(LOG_DIR, "answer.md"), encoding="utf-8") as f:
            answer = f.read()
        dropping = reply == "drop"
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        if dropping:  # chunked, and closed between chunks: the client sees the transfer cut short
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def send(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data) if dropping else data)

        send(event("message_start", {"type": "message_start", "message": {
            "id": "msg_e2e", "type": "message", "role": "assistant", "model": "claude-e2e",
            "content": [], "usage": {"input_tokens": 10, "output_tokens": 1}}}))
        send(event("content_block_start", {"type": "content_block_start", "index": 0,
                                              "content_block": {"type": "text", "text": ""}}))
        pace = 0.3
        if os.path.exists(os.path.join(LOG_DIR, "pace")):
            with open(os.path.join(LOG_DIR, "pace"), encoding="utf-8") as f:
                pace = float(f.read().strip() or pace)
        step = max(1, len(answer) // 6)
        for start in range(0, len(answer), step):
            if reply == "hold" and start >= len(answer) // 2:
                self.wfile.flush()
                release = os.path.join(LOG_DIR, f"release-{served}")
                held_until = time.time() + 60
                while not os.path.exists(release) and time.time() < held_until:
                    time.sleep(0.1)
                reply = None
            if dropping and start >= len(answer) // 2:
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                answered += 1
                return
            piece = answer[start:start + step]
            send(event("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                  "delta": {"type": "text_delta", "text": piece}}))
            self.wfile.flush()
            time.sleep(pace)  # slower than the 25 ms typing, so the summary is found before "done"
        send(event("content_block_stop", {"type": "content_block_stop", "index": 0}))
        send(event("message_delta", {"type": "message_delta", "delta": {"stop_reason": "end_turn"},
                                     "usage": {"output_tokens": 20}}))
        send(event("message_stop", {"type": "message_stop"}))
        self.wfile.flush()
        self.close_connection = True
        answered += 1


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
server.timeout = 1
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
deadline = time.time() + LIFETIME
# Each connection has a thread of its own (the application keeps one open ahead of its requests).
while answered < MAX_REQUESTS and time.time() < deadline:
    server.handle_request()
server.server_close()
