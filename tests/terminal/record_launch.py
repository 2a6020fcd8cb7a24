#!/usr/bin/env python3
"""Stands in for a terminal program that a terminal starts.

Appends one line of JSON with its arguments (after the script's own path) to the file named by
TERMINAL_TEST_RECORD, writes to that name with ".group" whether it leads a process group of its
own ("own") or not ("shared"), and to that name with ".pid" its process id. With a port among them (the first all-digit argument), it
then connects there, sends "hi", and waits until it has received "ok" (or 20 s have passed).
The terminal under test is in raw mode, so that "hi" is not taken as a negotiation answer.
"""
import json
import os
import socket
import sys
import time


def main():
    args = sys.argv[1:]
    with open(os.environ["TERMINAL_TEST_RECORD"] + ".group", "w") as out:
        out.write("own" if os.getpgrp() == os.getpid() else "shared")
    with open(os.environ["TERMINAL_TEST_RECORD"] + ".pid", "w") as out:
        out.write(str(os.getpid()))
    with open(os.environ["TERMINAL_TEST_RECORD"], "a") as out:
        out.write(json.dumps(args) + "\n")
    ports = [a for a in args if a.isdigit()]
    if not ports:
        return
    sock = socket.create_connection(("127.0.0.1", int(ports[0])), timeout=10)
    sock.sendall(b"hi")
    received = b""
    deadline = time.monotonic() + 20
    while b"ok" not in received and time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        received += chunk
    sock.close()


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # told to the test beside the record, which sees no output
        with open(os.environ["TERMINAL_TEST_RECORD"] + ".error", "a") as out:
            out.write("%s: %r\n" % (time.strftime("%H:%M:%S"), e))
        raise
