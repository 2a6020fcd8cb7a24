#!/usr/bin/env python3
"""A client of a terminal whose firmware sends "<<", some bytes, ">>" and then waits for a key.

Usage: byte_client.py telnet|socket PORT

telnet: runs the host's `telnet 127.0.0.1 PORT` with its standard input on a pipe and its output
        read as it comes; once ">>" has come after the line "Escape character is '^]'." it types
        "x" and a newline, and reads on until telnet ends (the run ends and closes the
        connection) or 30 s have passed.
socket: connects a plain socket that answers none of the terminal's telnet requests, reads the
        telnet stream (IAC IAC is one 0xFF data byte, other commands are left out) until ">>",
        sends "x", and reads on until the connection closes or 30 s have passed.
Prints one line of JSON: "data", the bytes between the markers as the client shows them (hex);
for socket also "wire", the same bytes as they came on the connection (hex); "closed", whether
the end came within the time. Exits 0 when both markers were seen.
"""
import json
import os
import select
import socket
import subprocess
import sys
import time

ESCAPE_LINE = b"Escape character is '^]'."
IAC, SB, SE = 0xFF, 0xFA, 0xF0


def between(data):
    start = data.find(b"<<")
    end = data.find(b">>", start + 2) if start >= 0 else -1
    return (data[start + 2:end], True) if end >= 0 else (data, False)


def decode(wire):
    """The data bytes of a telnet stream: commands and subnegotiations left out."""
    out = bytearray()
    i = 0
    while i < len(wire):
        b = wire[i]
        if b != IAC:
            out.append(b)
            i += 1
            continue
        if i + 1 >= len(wire):
            break
        c = wire[i + 1]
        if c == IAC:
            out.append(IAC)
            i += 2
        elif c >= 0xFB:
            i += 3
        elif c == SB:
            end = wire.find(bytes([IAC, SE]), i + 2)
            i = len(wire) if end < 0 else end + 2
        else:
            i += 2
    return bytes(out)


def run_telnet(port):
    child = subprocess.Popen(["telnet", "127.0.0.1", str(port)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    screen = b""
    typed = closed = False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([child.stdout], [], [], 0.1)
        if ready:
            chunk = os.read(child.stdout.fileno(), 65536)
            if not chunk:
                closed = True
                break
            screen += chunk
        at = screen.find(ESCAPE_LINE)
        if not typed and at >= 0 and between(screen[at:])[1]:
            child.stdin.write(b"x\n")
            child.stdin.flush()
            typed = True
    if child.poll() is None:
        child.kill()
    child.wait()
    at = screen.find(ESCAPE_LINE)
    data, complete = between(screen[at + len(ESCAPE_LINE):] if at >= 0 else b"")
    return {"data": data.hex(), "closed": closed}, complete


def run_socket(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    wire = b""
    sent = closed = False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            closed = True
            break
        wire += chunk
        if not sent and between(decode(wire))[1]:
            sock.sendall(b"x")
            sent = True
    sock.close()
    data, complete = between(decode(wire))
    # The raw bytes between the markers (the requests come before "<<").
    start = wire.find(b"<<")
    end = wire.find(b">>", start + 2)
    return {"data": data.hex(), "wire": wire[start + 2:end].hex(), "closed": closed}, complete


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    result, complete = run_telnet(port) if mode == "telnet" else run_socket(port)
    print(json.dumps(result), flush=True)
    sys.exit(0 if complete else 1)


if __name__ == "__main__":
    main()
