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
import socket
import sys


class OrviClient:
    def __init__(self, port, host="127.0.0.1", timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.buf = b""
        self.inst_id = 0
        self.serial = 0
        self.sock.sendall(b"CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n")
        while b"\r\n\r\n" not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"OrviRpc/1.0 200"):
            raise RuntimeError("handshake refused: " + head.decode(errors="replace"))

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the server closed the connection")
        self.buf += chunk

    def _frame(self):
        while True:
            if self.buf.startswith(b"OrviJson:") and b":" in self.buf[9:]:
                length, rest = self.buf[9:].split(b":", 1)
                n = int(length)
                if len(rest) >= n + 1:
                    self.buf = rest[n + 1:]
                    return json.loads(rest[:n])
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
            if message.get("id") != request_id or "method" in message:
                continue  # events and requests of the server are not for this call
            if "error" in message:
                raise RuntimeError("%s: %s" % (method, message["error"]))
            return message.get("result")

    def register(self, name):
        result = self.call("instanceRegistry_registerInstance", instId=0, instName=name,
                           uniquify=True)
        self.inst_id = result["instId"]
        return self.inst_id


def main():
    port = int(sys.argv[1])
    wanted = sys.argv[2] if len(sys.argv) > 2 else None
    engine = 1  # the simulation engine's instance
    client = OrviClient(port)
    print("registered as instance %d" % client.register("example.orvi_client"))
    instances = client.call("instanceRegistry_getList", instId=0)
    names = {i["instName"]: i["instId"] for i in instances}
    core = wanted or next(n for n in sorted(names) if n.endswith(".cpu0"))
    cpu = names[core]
    client.call("simulationTime_stop", instId=engine)
    print("stopped")
    resources = client.call("resource_getList", instId=cpu)
    pc_id = next(r["rscId"] for r in resources if r.get("name") == "PC")
    pc = client.call("resource_read", instId=cpu, rscIds=[pc_id])["data"][0]
    print("%s PC=0x%08x" % (core, pc))
    memory = client.call("memory_read", instId=cpu, spaceId=0, address=pc, byteWidth=1, count=16)
    # The bytes come packed little-endian into 64-bit words; "error" lists unreadable ones.
    data = b"".join(word.to_bytes(8, "little") for word in memory["data"])[:16]
    print("memory at PC: %s%s" % (data.hex(" "), " (partly unreadable)" if memory.get("error") else ""))
    client.call("simulationTime_run", instId=engine)
    print("running")


if __name__ == "__main__":
    main()
