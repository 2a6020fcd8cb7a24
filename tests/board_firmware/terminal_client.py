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

IAC = 0xFF
ANSWER = {0xFD: 0xFB, 0xFB: 0xFD, 0xFE: 0xFC, 0xFC: 0xFE}


def main():
    port, until = int(sys.argv[1]), sys.argv[2].encode()
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    deadline = time.monotonic() + 30
    text, pending = b"", b""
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
        pending += chunk
        # Telnet commands are three bytes; one may be split across reads.
        while pending:
            if pending[0] != IAC:
                text += pending[:1]
                pending = pending[1:]
            elif len(pending) < 3:
                break
            else:
                if pending[1] in ANSWER:
                    sock.sendall(bytes([IAC, ANSWER[pending[1]], pending[2]]))
                pending = pending[3:]
        if not sent and until in text:
            sock.sendall(b"q")
            sent = True
    print(json.dumps({"text": text.decode("latin-1"), "closed": closed}), flush=True)
    sys.exit(0 if sent and closed else 1)


if __name__ == "__main__":
    main()
