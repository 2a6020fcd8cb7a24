#!/usr/bin/env python3
"""A remote debugger's end of a SKIV connection for the transport tests: frames of
[u32 length, little-endian][payload] over a loopback socket.

Usage: skiv_test_client.py PORT ACTION...
  frame            read one frame; print FRAME:HEX
  send:HEX         send HEX as one frame
  answer:HEX       read one frame (printed), then send HEX as one frame at once
  late:MS:HEX      read one frame (printed), wait MS milliseconds, then send HEX
  never            read one frame (printed) and leave it unanswered
  sleep:MS         wait MS milliseconds
  eof              print the frames that still come, then EOF once the server closes
In HEX, {seq} stands for the sequence number of the last frame read (its second word when
its first is 3) as a little-endian word, and {seq+1} for the number after it.
"""
import socket
import struct
import sys
import time

sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
last_seq = 0


def read_exactly(n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame():
    global last_seq
    head = read_exactly(4)
    if head is None:
        return None
    (n,) = struct.unpack("<I", head)
    payload = read_exactly(n) if n else b""
    if payload is None:
        return None
    if len(payload) >= 8 and struct.unpack("<I", payload[:4])[0] == 3:
        last_seq = struct.unpack("<I", payload[4:8])[0]
    return payload


def expand(text):
    text = text.replace("{seq}", struct.pack("<I", last_seq).hex())
    text = text.replace("{seq+1}", struct.pack("<I", (last_seq + 1) & 0xFFFFFFFF).hex())
    return bytes.fromhex(text)


def send_frame(payload):
    sock.sendall(struct.pack("<I", len(payload)) + payload)


def show(payload):
    print("FRAME:" + payload.hex() if payload is not None else "EOF", flush=True)
    return payload is not None


for action in sys.argv[2:]:
    kind, _, rest = action.partition(":")
    if kind == "frame":
        if not show(read_frame()):
            break
    elif kind == "send":
        send_frame(expand(rest))
    elif kind in ("answer", "late", "never"):
        if not show(read_frame()):
            break
        if kind == "late":
            ms, _, rest = rest.partition(":")
            time.sleep(int(ms) / 1000.0)
        if kind != "never":
            send_frame(expand(rest))
    elif kind == "sleep":
        time.sleep(int(rest) / 1000.0)
    elif kind == "eof":
        while show(read_frame()):
            pass
        break
sock.close()
