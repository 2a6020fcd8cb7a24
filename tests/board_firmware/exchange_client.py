#!/usr/bin/env python3
"""A scripted console: request and response, one line at a time, over a board terminal.

Usage: exchange_client.py PORT COUNT

Connects to 127.0.0.1:PORT, waits for the image's banner, then COUNT times sends a line and
waits until the image's whole answer has come ("ok: " and the line), as a tool that drives a
console does; then sends "end" and reads until the terminal closes the connection. Every other
line begins with '=': the answer image answers those after its work, in one piece, and the
others in two parts with the work between, so the second kind costs what the work costs and
the first should cost no more.
Telnet commands in what comes back are skipped (a terminal in telnet mode sends its requests);
nothing is answered. Prints one line of JSON: for each kind ("split" and "whole"), the median
and the total of the seconds its exchanges took (from the send to the whole answer); and
whether every answer came. Exits 0 when all did.
"""
import json
import socket
import sys
import time

sys.dont_write_bytecode = True  # the reader beside this file, imported without a cache folder
from telnet_text import TelnetText  # noqa: E402


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.received = TelnetText()

    @property
    def text(self):
        return self.received.text

    # Reads until `wanted` is in the text after `start`, the deadline passes or the peer closes.
    def until(self, wanted, start, deadline):
        while wanted not in self.text[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            if not chunk:
                return False
            self.received.feed(chunk)  # nothing is answered
        return True


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    reader = Reader(sock)
    ok = reader.until(b"answer ready\n", 0, time.monotonic() + 60)
    times = {"split": [], "whole": []}
    for i in range(count if ok else 0):
        kind = "whole" if i % 2 else "split"
        line = b"%sq%d\n" % (b"=" if i % 2 else b"", i + 1)
        start = len(reader.text)
        sent = time.monotonic()
        sock.sendall(line)
        if not reader.until(b"ok: " + line, start, sent + 30):
            ok = False
            break
        times[kind].append(time.monotonic() - sent)
    if ok:
        sock.sendall(b"end\n")
        reader.until(b"\x04", 0, time.monotonic() + 30)
    done = sum(len(t) for t in times.values())
    result = {"ok": ok and done == count}
    for kind, spent in times.items():
        ordered = sorted(spent)
        result[kind] = {"median": ordered[len(ordered) // 2] if ordered else None,
                        "total": sum(spent)}
    print(json.dumps(result), flush=True)
    sys.exit(0 if result["ok"] else 1)


if __name__ == "__main__":
    main()
