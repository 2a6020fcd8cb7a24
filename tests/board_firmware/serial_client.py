#!/usr/bin/env python3
"""A client of a board terminal that sends a file and collects what comes back.

Usage: serial_client.py telnet|raw PORT FILE BURST

Connects to 127.0.0.1:PORT and, at once (before reading anything), starts sending FILE in
bursts of BURST bytes, 20 ms apart, while it reads. telnet: answers the terminal's option
requests (DO with WILL, WILL with DO) as a telnet client does; raw: answers nothing, as nc or a
script does. Reads until the terminal closes the connection (or 120 s have passed). Prints one
line of JSON: the text received without the telnet commands, the seconds from the image's first
text (its banner: the image runs) until the file's first line had come back, the seconds from
connecting until that first text, and whether the terminal closed the connection. Exits 0 when
it did.
"""
import json
import select
import socket
import sys
import time

sys.dont_write_bytecode = True  # the reader beside this file, imported without a cache folder
from telnet_text import TelnetText  # noqa: E402


def main():
    mode, port, path, burst = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    data = open(path, "rb").read()
    first_line = data[: data.index(b"\n") + 1]
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.setblocking(False)
    start = time.monotonic()
    deadline = start + 120
    sent, next_burst = 0, start
    received = TelnetText()
    first_echo = None
    first_text = None  # when the image's first text came: the board's start-up is behind it
    closed = False
    while time.monotonic() < deadline:
        now = time.monotonic()
        if sent < len(data) and now >= next_burst:
            try:
                sent += sock.send(data[sent : sent + burst])
            except BlockingIOError:
                pass
            next_burst = now + 0.02
        ready, _, _ = select.select([sock], [], [], 0.005)
        if not ready:
            continue
        try:
            chunk = sock.recv(65536)
        except BlockingIOError:
            continue
        if not chunk:
            closed = True
            break
        answers = received.feed(chunk)
        if mode == "telnet" and answers:
            sock.setblocking(True)
            sock.sendall(answers)
            sock.setblocking(False)
        if first_text is None and received.text:
            first_text = time.monotonic()
        if first_echo is None and first_line in received.text:
            first_echo = round(time.monotonic() - first_text, 3)
    print(json.dumps({"text": received.text.decode("latin-1"), "first_echo": first_echo,
                      "first_text": None if first_text is None else round(first_text - start, 3),
                      "closed": closed}), flush=True)
    sys.exit(0 if closed else 1)


if __name__ == "__main__":
    main()
