#!/usr/bin/env python3
"""Runs the host's telnet client on a pseudo-terminal against a terminal's port.

Usage: pty_telnet.py PORT TEXT [KEYS]

Starts `telnet 127.0.0.1 PORT`, waits until TEXT has appeared on its screen after the line
"Escape character is '^]'.", types KEYS (written with Python's backslash escapes; by default
"ab" and Return; \x1d is telnet's escape character, Ctrl-]), and then reads the screen until
telnet ends (the terminal closes the connection) or 30 s have passed. Prints the screen as it was
shown, in JSON (escaped), and exits 0 when TEXT was seen after that line.
"""
import codecs
import json
import os
import pty
import select
import sys
import time

ESCAPE_LINE = b"Escape character is '^]'."


def main():
    port, text = sys.argv[1], sys.argv[2].encode()
    keys = codecs.decode(sys.argv[3], "unicode_escape").encode("latin-1") if len(sys.argv) > 3 \
        else b"ab\r"
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("telnet", ["telnet", "127.0.0.1", port])
    screen = b""
    typed = False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            screen += chunk
        at = screen.find(ESCAPE_LINE)
        if not typed and at >= 0 and text in screen[at:]:
            # One character at a time, as a person types.
            for c in keys:
                os.write(fd, bytes([c]))
                time.sleep(0.05)
            typed = True
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    at = screen.find(ESCAPE_LINE)
    print(json.dumps({"screen": screen.decode("latin-1"), "typed": typed}), flush=True)
    sys.exit(0 if typed and at >= 0 and text in screen[at:] else 1)


if __name__ == "__main__":
    main()
