#!/usr/bin/env python3
"""A debugger of the end-to-end tests: talks Orvi (OrviJson frames) to a running program.

Usage: orvi_client.py PORT ACTION...
  list                  print INSTANCE:<id>:<name> for every registered instance
  call:METHOD:PARAMS    call METHOD with the JSON object PARAMS; print RESULT:<json> or
                        ERROR:<json>. In PARAMS, {inst:NAME} is replaced by the id of the
                        instance NAME and {rsc:NAME:RESOURCE} by the id of a resource of it.
  until:TEXT @@ METHOD:PARAMS
                        call as above, again every 50 ms until the answer holds TEXT (at
                        most 20 s); print the last answer
  sleep:SECONDS         wait
The client registers itself as an instance first (its requests carry that id).
"""
import json
import re
import socket
import sys
import time

sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
buf = b""
own_id = 0
serial = 0


def fill():
    global buf
    chunk = sock.recv(65536)
    if not chunk:
        raise EOFError("the server closed the connection")
    buf += chunk


def take(n):
    global buf
    while len(buf) < n:
        fill()
    out, buf = buf[:n], buf[n:]
    return out


def read_frame():
    while len(buf) < 10:
        fill()
    assert buf.startswith(b"OrviJson:"), buf[:40]
    while b":" not in buf[9:]:
        fill()
    end = buf.index(b":", 9)
    length = int(buf[9:end])
    take(end + 1)
    body = take(length)
    assert take(1) == b"\n"
    return json.loads(body.decode())


def send(message):
    data = json.dumps(message, separators=(",", ":")).encode()
    sock.sendall(b"OrviJson:" + str(len(data)).encode() + b":" + data + b"\n")


def call(method, params):
    """Sends a request and returns its answer; other messages on the way are skipped."""
    global serial
    serial += 1
    request_id = (own_id << 32) | serial
    send({"jsonrpc": "2.0", "id": request_id, "method": method, "params": params})
    while True:
        message = read_frame()
        if message.get("id") == request_id and ("result" in message or "error" in message):
            return message


sock.sendall(b"CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n")
while b"\r\n\r\n" not in buf:
    fill()
header = take(buf.index(b"\r\n\r\n") + 4)
print("HEADER:" + header.decode(errors="replace").splitlines()[0])
serial = 0
answer = call("instanceRegistry_registerInstance",
              {"instId": 0, "instName": "debugger.e2e", "uniquify": True})
own_id = int(answer["result"]["instId"])


def instances():
    answer = call("instanceRegistry_getList", {"instId": 0})
    return {i["instName"]: int(i["instId"]) for i in answer["result"]}


def substitute(text):
    names = None

    def inst(match):
        nonlocal names
        if names is None:
            names = instances()
        return str(names[match.group(1)])

    def rsc(match):
        nonlocal names
        if names is None:
            names = instances()
        answer = call("resource_getList", {"instId": names[match.group(1)]})
        for r in answer["result"]:
            if r["name"] == match.group(2):
                return str(r["rscId"])
        raise KeyError(match.group(2))

    text = re.sub(r"\{rsc:([^:}]+):([^}]+)\}", rsc, text)
    return re.sub(r"\{inst:([^}]+)\}", inst, text)


for action in sys.argv[2:]:
    if action == "list":
        for name, inst_id in sorted(instances().items(), key=lambda x: x[1]):
            print("INSTANCE:%d:%s" % (inst_id, name))
    elif action.startswith("call:"):
        _, method, params = action.split(":", 2)
        answer = call(method, json.loads(substitute(params)))
        if "error" in answer:
            print("ERROR:" + method + ":" + json.dumps(answer["error"], sort_keys=True))
        else:
            print("RESULT:" + method + ":" + json.dumps(answer["result"], sort_keys=True))
    elif action.startswith("until:"):
        text, call_text = action[6:].split(" @@ ", 1)
        method, params = call_text.split(":", 1)
        deadline = time.time() + 20
        while True:
            answer = call(method, json.loads(substitute(params)))
            shown = json.dumps(answer.get("result", answer.get("error")), sort_keys=True)
            if text in shown or time.time() > deadline:
                break
            time.sleep(0.05)
        print(("RESULT:" if "result" in answer else "ERROR:") + method + ":" + shown)
    elif action.startswith("sleep:"):
        time.sleep(float(action[6:]))
    sys.stdout.flush()
