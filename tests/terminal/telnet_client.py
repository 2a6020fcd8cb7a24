#!/usr/bin/env python3
"""A telnet-speaking test client of the terminal.

Usage: telnet_client.py answer|silent|commands PORT

answer:   answers each of the terminal's five option requests with the expected reply (IAC WILL
          SUPPRESS-GO-AHEAD to the first), the last one glued to the bytes "AB" in one segment,
          then sends "CD"; waits for "ok" from the UART and exits 0.
silent:   sends "Z" as soon as it is connected, before reading anything, then reads the five
          requests, noting when each arrived, and answers nothing; waits for "ok" from the UART
          (still connected) and exits 0.
commands: reads the five requests without answering them, then sends data with telnet commands
          of its own in between, split across segments: "a", IAC DONT SUPPRESS-GO-AHEAD, IAC WILL
          LINEMODE, IAC DONT ECHO (what a client's "mode line" sends), "b", IAC IAC (a 0xFF
          data byte), a subnegotiation, IAC NOP, "c", then IAC DO SUPPRESS-GO-AHEAD and IAC DO
          ECHO ("mode character"), "d"; then reads what the terminal answers until "ok" comes
          from the UART.
Prints one line of JSON: the requests (hex), their arrival times in seconds after connect and,
for commands, the bytes the terminal sent after the requests (hex).
"""
import json
import socket
import sys
import time

ANSWER = {0xFD: 0xFB, 0xFB: 0xFD, 0xFC: 0xFE, 0xFE: 0xFC}
IAC, WILL, WONT, DO, DONT, SB, SE, NOP = 0xFF, 0xFB, 0xFC, 0xFD, 0xFE, 0xFA, 0xF0, 0xF1
SGA, ECHO, LINEMODE, NAWS = 0x03, 0x01, 0x22, 0x1F


def read_exactly(sock, n, deadline):
    data = b""
    while len(data) < n:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise SystemExit("connection closed after %r" % data)
        data += chunk
    return data


def read_until_ok(sock, seconds):
    data = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end and not data.endswith(b"ok"):
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return data


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.monotonic()
    deadline = start + 30
    if mode == "silent":
        sock.sendall(b"Z")
    requests, times = [], []
    for i in range(5):
        request = read_exactly(sock, 3, deadline)
        requests.append(request.hex())
        times.append(round(time.monotonic() - start, 3))
        if mode == "answer":
            reply = bytes([0xFF, ANSWER[request[1]], request[2]])
            sock.sendall(reply + (b"AB" if i == 4 else b""))
    result = {"requests": requests, "times": times}
    if mode == "answer":
        time.sleep(0.2)
        sock.sendall(b"CD")
    elif mode == "commands":
        segments = [
            b"a" + bytes([IAC, DONT]), bytes([SGA, IAC, WILL, LINEMODE, IAC]),
            bytes([DONT, ECHO]) + b"b" + bytes([IAC]), bytes([IAC, IAC, SB, NAWS, 0, 80]),
            bytes([0, 24, IAC, SE, IAC, NOP]) + b"c", bytes([IAC, DO, SGA, IAC, DO, ECHO]) + b"d",
        ]
        for s in segments:
            sock.sendall(s)
            time.sleep(0.05)
        data = read_until_ok(sock, 20)
        result["answers"] = data[:-2].hex() if data.endswith(b"ok") else data.hex()
        print(json.dumps(result), flush=True)
        if not data.endswith(b"ok"):
            raise SystemExit("expected ok")
        return
    print(json.dumps(result), flush=True)
    got = read_exactly(sock, 2, deadline)
    if got != b"ok":
        raise SystemExit("expected ok, got %r" % got)
    sock.close()


if __name__ == "__main__":
    main()
