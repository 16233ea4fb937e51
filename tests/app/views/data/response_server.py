#!/usr/bin/env python3
"""A small loopback server for looking at the response area by hand.

Usage: response_server.py PORT

  /json     a JSON body, with a Secure cookie set over plain HTTP
  /escaped  JSON holding escaped Unicode (the "Show escaped unicode" switch)
  /html     an HTML page
  /error    status 500 with a JSON error body
  /events   an event stream: a few events 300 ms apart, then the end
  /slow-events  an event stream of 2,000 events, 10 ms apart
"""
import http.server
import json
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def body(self, code, content_type, text, extra=()):
        data = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def stream(self, events, pause):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        for kind, data in events:
            chunk = ""
            if kind:
                chunk += "event: %s\n" % kind
            for line in data.split("\n"):
                chunk += "data: %s\n" % line
            self.wfile.write((chunk + "\n").encode("utf-8"))
            self.wfile.flush()
            time.sleep(pause)
        self.close_connection = True

    def do_GET(self):
        if self.path == "/json":
            doc = {"id": 42, "name": "Ada", "tags": ["math", "engines"], "active": True,
                   "score": 9.5, "address": {"city": "London", "zip": None}}
            self.body(200, "application/json", json.dumps(doc),
                      [("Set-Cookie", "session=abc123; Path=/; Secure; HttpOnly"),
                       ("X-Request-Id", "7f3c2a")])
        elif self.path == "/escaped":
            self.body(200, "application/json",
                      '{"greeting": "Gr\\u00fc\\u00dfe aus K\\u00f6ln", "emoji": "\\u263a"}')
        elif self.path == "/html":
            self.body(200, "text/html; charset=utf-8",
                      "<!doctype html>\n<html>\n  <head><title>Hello</title></head>\n"
                      "  <body>\n    <h1>Hello, world</h1>\n  </body>\n</html>\n")
        elif self.path == "/error":
            self.body(500, "application/json",
                      json.dumps({"error": "internal", "message": "Something broke"}))
        elif self.path == "/events":
            self.stream([("", "hello"),
                         ("update", json.dumps({"progress": 50, "note": "half way"})),
                         ("ping", ""),
                         ("update", "line one\nline two\nline three"),
                         ("done", json.dumps({"progress": 100}))], 0.3)
        elif self.path == "/slow-events":
            self.stream([("tick", "n=%d" % i) for i in range(2000)], 0.01)
        else:
            self.body(404, "text/plain", "not found\n")

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
