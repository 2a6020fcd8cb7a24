#!/usr/bin/env python3
"""A plain socket client of a board terminal.

Usage: terminal_client.py PORT UNTIL

Connects to 127.0.0.1:PORT, answers the terminal's telnet option requests (DO with WILL, WILL
with DO), collects the other bytes until they hold UNTIL, then sends "q" and reads on until the
terminal closes the connection (or 30 s have passed). Prints one line of JSON: the text
received without the telnet commands, and whether the terminal closed the connection. Exits 0
when UNTIL was received and the connection was then closed.
"""
import json
import socket
import sys
import time

sys.dont_write_bytecode = True  # the reader beside this file, imported without a cache folder
from telnet_text import TelnetText  # noqa: E402


def main():
    port, until = int(sys.argv[1]), sys.argv[2].encode()
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    deadline = time.monotonic() + 30
    received = TelnetText()
    sent = closed = False
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            closed = True
            break
        answers = received.feed(chunk)
        if answers:
            sock.sendall(answers)
        if not sent and until in received.text:
            sock.sendall(b"q")
            sent = True
    print(json.dumps({"text": received.text.decode("latin-1"), "closed": closed}), flush=True)
    sys.exit(0 if sent and closed else 1)


if __name__ == "__main__":
    main()
