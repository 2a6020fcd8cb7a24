#!/usr/bin/env python3
"""A telnet-speaking test client of the terminal.

Usage: telnet_client.py answer|silent PORT

answer: answers each of the terminal's five option requests with the expected reply (IAC WILL
        SUPPRESS-GO-AHEAD to the first), the last one glued to the bytes "AB" in one segment,
        then sends "CD"; waits for "ok" from the UART and exits 0.
silent: answers nothing; reads the five requests, noting when each arrived, then (after the
        last wait of 2 s) sends "Z",
        waits for "ok" from the UART (still connected) and exits 0.
Prints one line of JSON: the requests (hex) and their arrival times in seconds after connect.
"""
import json
import socket
import sys
import time

ANSWER = {0xFD: 0xFB, 0xFB: 0xFD, 0xFC: 0xFE, 0xFE: 0xFC}


def read_exactly(sock, n, deadline):
    data = b""
    while len(data) < n:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise SystemExit("connection closed after %r" % data)
        data += chunk
    return data


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    start = time.monotonic()
    deadline = start + 30
    requests, times = [], []
    for i in range(5):
        request = read_exactly(sock, 3, deadline)
        requests.append(request.hex())
        times.append(round(time.monotonic() - start, 3))
        if mode == "answer":
            reply = bytes([0xFF, ANSWER[request[1]], request[2]])
            sock.sendall(reply + (b"AB" if i == 4 else b""))
    # A silent client's bytes must come after the last request's 2 s wait, or the terminal
    # takes them as that answer.
    time.sleep(2.5 if mode == "silent" else 0.2)
    sock.sendall(b"CD" if mode == "answer" else b"Z")
    print(json.dumps({"requests": requests, "times": times}), flush=True)
    got = read_exactly(sock, 2, deadline)
    if got != b"ok":
        raise SystemExit("expected ok, got %r" % got)
    sock.close()


if __name__ == "__main__":
    main()
