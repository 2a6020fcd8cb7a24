#!/usr/bin/env python3
"""A small debugger for the simulator's Orvi JSON-RPC entry (Python 3, standard library only).

Start the board with its Orvi server, then run this client against the port it prints:

    build/release/KDR_TQB2_QXEv8M_QKT -I --print-port-number -a cpu0=firmware.elf
    python3 examples/orvi_client.py PORT [INSTANCE]

It connects over TCP, agrees on JSON framing ("CONNECT / OrviRpc/1.0"), registers itself,
stops the simulation, reads the PC of INSTANCE (default: the first core, "...cpu0") and 16
bytes of memory at the PC, then lets the simulation run again. Every message is one frame
"OrviJson:<length>:<JSON-RPC 2.0 text>\\n"; a request's "id" carries the caller's instance id
in its upper 32 bits (0 before registering).
"""
import json
import re
import socket
import sys

# How long a server has to answer the handshake before the port is taken for something else.
HANDSHAKE_SECONDS = 5
ANSWER = b"OrviRpc/"


class Failure(Exception):
    """What went wrong, in one line for the user."""


class OrviClient:
    def __init__(self, port, host="127.0.0.1", timeout=30):
        self.buf = b""
        self.inst_id = 0
        self.serial = 0
        try:
            self.sock = socket.create_connection((host, port), timeout=HANDSHAKE_SECONDS)
        except ConnectionRefusedError:
            raise Failure("nothing listens on port %d" % port)
        except socket.timeout:
            raise Failure("port %d does not take connections" % port)
        self.sock.sendall(b"CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n")
        not_server = "port %d is not an Orvi server" % port
        while b"\r\n\r\n" not in self.buf:
            if self.buf[:len(ANSWER)] != ANSWER[:len(self.buf)]:
                raise Failure(not_server + " (it answered %r)" % self.buf[:8])
            try:
                self._fill()
            except socket.timeout:
                raise Failure(not_server + " (no answer to the handshake in %d s)"
                              % HANDSHAKE_SECONDS)
            except EOFError:
                raise Failure(not_server + " (it closed the connection at the handshake)")
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"OrviRpc/1.0 200"):
            raise Failure("handshake refused: " + head.decode(errors="replace").splitlines()[0])
        self.sock.settimeout(timeout)

    def _fill(self):
        try:
            chunk = self.sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            raise EOFError("the server closed the connection")
        self.buf += chunk

    def _frame(self):
        while True:
            if self.buf and not b"OrviJson:".startswith(self.buf[:9]):
                raise Failure("the server sent no frame: %r" % self.buf[:16])
            if self.buf.startswith(b"OrviJson:") and b":" in self.buf[9:]:
                length, rest = self.buf[9:].split(b":", 1)
                if not length.isdigit():
                    raise Failure("the server sent a frame without its length")
                n = int(length)
                if len(rest) >= n + 1:
                    self.buf = rest[n + 1:]
                    try:
                        return json.loads(rest[:n])
                    except ValueError:
                        raise Failure("the server sent a frame that is no JSON")
            self._fill()

    def call(self, method, **params):
        """Sends a request and returns its result; an error answer raises RuntimeError."""
        self.serial += 1
        request_id = (self.inst_id << 32) | self.serial
        text = json.dumps({"jsonrpc": "2.0", "id": request_id, "method": method,
                           "params": params}).encode()
        self.sock.sendall(b"OrviJson:%d:%s\n" % (len(text), text))
        while True:
            message = self._frame()
            if not isinstance(message, dict):
                raise Failure("the server sent a frame that is no JSON-RPC message")
            if message.get("id") != request_id or "method" in message:
                continue  # events and requests of the server are not for this call
            if "error" in message:
                raise Failure("%s: %s" % (method, message["error"]))
            return message.get("result")

    def register(self, name):
        result = self.call("instanceRegistry_registerInstance", instId=0, instName=name,
                           uniquify=True)
        self.inst_id = result["instId"]
        return self.inst_id


def main(argv):
    if len(argv) not in (2, 3) or argv[1] in ("-h", "--help"):
        raise Failure("usage: %s PORT [INSTANCE] (PORT: the Orvi server's, as the program "
                      "printed it)" % argv[0])
    try:
        port = int(argv[1], 0)
    except ValueError:
        raise Failure("PORT must be a number, not %r" % argv[1])
    if not 1 <= port <= 65535:
        raise Failure("PORT must be 1 .. 65535, not %d" % port)
    wanted = argv[2] if len(argv) > 2 else None
    engine = 1  # the simulation engine's instance
    client = OrviClient(port)
    print("registered as instance %d" % client.register("example.orvi_client"))
    instances = client.call("instanceRegistry_getList", instId=0)
    names = {i["instName"]: i["instId"] for i in instances}
    cores = sorted(n for n in names if n.endswith(".cpu0"))
    core = wanted or (cores[0] if cores else None)
    if core not in names:
        like = sorted(n for n in names if n.endswith("." + str(core)))
        known = like or sorted(n for n in names if re.search(r"\.cpu[0-9]+$", n))
        raise Failure("no instance %s; did you mean %s?" % (core, " or ".join(like)) if like else
                      "no instance %s; processors: %s" % (core, ", ".join(known) or "none"))
    cpu = names[core]
    client.call("simulationTime_stop", instId=engine)
    print("stopped")
    resources = client.call("resource_getList", instId=cpu)
    pc_ids = [r["rscId"] for r in resources if r.get("name") == "PC"]
    if not pc_ids:
        client.call("simulationTime_run", instId=engine)
        raise Failure("%s has no PC: it is no processor" % core)
    pc_id = pc_ids[0]
    pc = client.call("resource_read", instId=cpu, rscIds=[pc_id])["data"][0]
    print("%s PC=0x%08x" % (core, pc))
    memory = client.call("memory_read", instId=cpu, spaceId=0, address=pc, byteWidth=1, count=16)
    # The bytes come packed little-endian into 64-bit words; "error" lists unreadable ones.
    data = b"".join(word.to_bytes(8, "little") for word in memory["data"])[:16]
    print("memory at PC: %s%s" % (data.hex(" "), " (partly unreadable)" if memory.get("error") else ""))
    client.call("simulationTime_run", instId=engine)
    print("running")


if __name__ == "__main__":
    try:
        main(sys.argv)
    except socket.timeout:
        print("%s: the server did not answer" % sys.argv[0], file=sys.stderr)
        sys.exit(1)
    except (Failure, OSError, EOFError, ValueError) as e:
        print("%s: %s" % (sys.argv[0], e), file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print("%s: interrupted" % sys.argv[0], file=sys.stderr)
        sys.exit(130)
