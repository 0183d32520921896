#!/usr/bin/env python3
"""A local RFC 3161 time-stamping service for the signing test.

    timestamp_service.py CONFIG PORT_FILE

Listens on 127.0.0.1 only, on a port the system picks, which it writes to
PORT_FILE once it answers. Every POSTed request is answered by
`openssl ts -reply` with the TSA section of CONFIG; the test stops the
service by its process id.
"""
import http.server
import os
import subprocess
import sys
import tempfile

config, port_file = sys.argv[1:]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as folder:
            query_path = os.path.join(folder, "query.tsq")
            reply_path = os.path.join(folder, "reply.tsr")
            with open(query_path, "wb") as out:
                out.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query_path,
                                   "-out", reply_path], capture_output=True)
            if done.returncode != 0:
                sys.stderr.write(done.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(reply_path, "rb") as reply_file:
                reply = reply_file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
