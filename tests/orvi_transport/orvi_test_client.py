#!/usr/bin/env python3
"""A raw TCP client for the transport tests.

Usage: orvi_test_client.py PORT ACTION...
  send:HEX   send the bytes
  header     read up to and including the first blank line; print HEADER:HEX
  frame      read one OrviU64Json or OrviJson frame; print U64:HEX or JSON:TEXT
  eof        read until the server closes; print EOF:HEX
  json:TEXT  send TEXT as one OrviJson frame, with $CALLER replaced by the request id of this
             client's first call (its instance id, from the first answer that carried one,
             shifted left by 32, plus 1) and $LASTID by the id of the last request received
"""
import json
import socket
import sys

inst_id = None
last_request_id = None


def note(text):
    """Remembers the registered instance id and the id of the last request received."""
    global inst_id, last_request_id
    try:
        message = json.loads(text)
    except ValueError:
        return
    if not isinstance(message, dict):
        return
    result = message.get("result")
    if inst_id is None and isinstance(result, dict) and "instId" in result:
        inst_id = int(result["instId"])
    if "method" in message and "id" in message:
        last_request_id = message["id"]

sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
buf = b""


def fill():
    global buf
    chunk = sock.recv(65536)
    if not chunk:
        raise EOFError
    buf += chunk


def take(n):
    global buf
    while len(buf) < n:
        fill()
    out, buf = buf[:n], buf[n:]
    return out


for action in sys.argv[2:]:
    if action.startswith("send:"):
        sock.sendall(bytes.fromhex(action[5:]))
    elif action == "header":
        while b"\r\n\r\n" not in buf:
            fill()
        end = buf.index(b"\r\n\r\n") + 4
        print("HEADER:" + take(end).hex())
    elif action == "frame":
        while len(buf) < 12:
            fill()
        if buf.startswith(b"OrviU64Json:"):
            take(12)
            length = int.from_bytes(take(4), "little")
            body = take(length)
            assert take(1) == b"\n"
            print("U64:" + body.hex())
        else:
            assert buf.startswith(b"OrviJson:"), buf
            while b":" not in buf[9:]:
                fill()
            digits_end = buf.index(b":", 9)
            length = int(buf[9:digits_end])
            take(digits_end + 1)
            body = take(length)
            assert take(1) == b"\n"
            note(body.decode())
            print("JSON:" + body.decode())
    elif action.startswith("json:"):
        text = action[5:]
        if inst_id is not None:
            text = text.replace("$CALLER", str((inst_id << 32) | 1))
        if last_request_id is not None:
            text = text.replace("$LASTID", str(last_request_id))
        data = text.encode()
        sock.sendall(b"OrviJson:" + str(len(data)).encode() + b":" + data + b"\n")
    elif action == "eof":
        try:
            while True:
                fill()
        except EOFError:
            pass
        print("EOF:" + buf.hex())
        buf = b""
    sys.stdout.flush()
