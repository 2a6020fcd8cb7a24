#!/usr/bin/env python3
"""Feeds the example debuggers' readers of outside input (the component-debug server's answers,
an ELF file's symbol table, the Orvi server's frames) with valid inputs mutated at random: cut
short, bytes changed, bytes added. A reader may refuse an input only with its own one-line
error; any other exception is a fault, printed with the input, and ends the run with status 1.

Usage: fuzz_clients.py SECONDS SEED [ELF...]   (the ELF files are seeds of the symbol reader)
"""
import os
import random
import struct
import sys
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "examples"))
import orvi_client  # noqa: E402
import skiv_client  # noqa: E402
import skiv_wire  # noqa: E402
from skiv_wire import u32  # noqa: E402


def z(text):
    return text.encode() + b"\0"


def target_list():
    entries = [("cpu0", "Core"), ("kdr_tqb2.UART0", "UART")]
    body = u32(0, 1, 42) + z("host") + z("/") + z("user") + z("now") + z("sim")
    body += u32(len(entries)) + b"".join(z(n) + z(k) + u32(7000) for n, k in entries)
    return body + u32(0)


def register_map():
    def entry(name, display, extra=b""):
        return (z(name) + z("what") + u32(3, 32, 0, 0, display) + extra + u32(0, 0) + b"\0\0" +
                u32(0, 0, 0))
    return (u32(3, 0) + entry("PC", 0) + entry("MODE", 5, u32(2) + z("A") + z("B")) +
            entry("F", 4, z("ieee")))


def register_values():
    return u32(2) + b"".join(u32(n) + struct.pack("<Q", 5) + bytes(8) + bytes(7) for n in (0, 1)) + u32(0)


def breakpoint_list():
    record = (u32(1, 0, 0) + struct.pack("<QQ", 0x10000144, 0) + u32(1) + bytes(1024 + 1 + 4 + 8 +
              4 + 4 + 4) + u32(0) + bytes(4 + 4 + 1 + 4))
    return u32(1) + record + u32(0)


def orvi_frames():
    text = b'{"jsonrpc":"2.0","id":1,"result":{"instId":5}}'
    return b"OrviJson:%d:%s\n" % (len(text), text)


class Chunks:
    """A socket that hands out `data` in pieces, then ends."""

    def __init__(self, data, rng):
        self.data, self.rng = data, rng

    def settimeout(self, seconds):
        pass

    def recv(self, n):
        cut = self.rng.randint(1, max(1, len(self.data)))
        out, self.data = self.data[:cut], self.data[cut:]
        return out


def orvi_reader(data, rng):
    c = orvi_client.OrviClient.__new__(orvi_client.OrviClient)
    c.buf, c.sock = b"", Chunks(data, rng)
    while True:
        c._frame()


def greeting_and_frames():
    def frame(payload):
        return u32(len(payload)) + payload
    return (frame(u32(skiv_wire.HELLO, 3)) + frame(u32(1, 5, 1, 0)) + frame(u32(0, 14, 0, 0)) +
            frame(u32(1, 5, 2, 1)))


def skiv_connection(data, rng):
    c = skiv_wire.Connection.__new__(skiv_wire.Connection)
    c.port, c.timeout, c.buf, c.callbacks, c.sock = 1, 1, b"", [], Chunks(data, rng)
    c._greeting(1)
    c.reply()
    c.mode_change((skiv_wire.MODE_BPT,), 1)


def skiv_readers():
    return [
        ("target list", target_list(), lambda d, _: skiv_client.read_target_list(
            skiv_wire.Reader(d))),
        ("register map", register_map(), lambda d, _: skiv_client.read_register_map(
            skiv_wire.Reader(d))),
        ("register values", register_values(), lambda d, _: skiv_client.read_register_values(
            skiv_wire.Reader(d), 2)),
        ("breakpoint list", breakpoint_list(), lambda d, _: skiv_client.read_breakpoint_list(
            skiv_wire.Reader(d))),
        ("orvi frames", orvi_frames(), orvi_reader),
        ("greeting and frames", greeting_and_frames(), skiv_connection),
    ]


def mutated(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        what = rng.randrange(4)
        at = rng.randrange(len(data) + 1)
        if what == 0:
            del data[at:]
        elif what == 1 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif what == 2:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        else:  # a word of the input set to an edge value
            data[at:at + 4] = u32(rng.choice([0, 1, 0x7FFFFFFF, 0xFFFFFFFF, len(data)]))
    return bytes(data)


def main(argv):
    seconds, seed = float(argv[1]), int(argv[2])
    rng = random.Random(seed)
    readers = skiv_readers()
    for path in argv[3:]:
        with open(path, "rb") as f:
            elf = f.read()
        readers.append(("symbols of " + path, elf,
                        lambda d, _: skiv_client.elf_symbol_in(d, "main")))
    # Every valid seed is read as it stands.
    for name, seed_input, read in readers:
        try:
            read(seed_input, rng)
        except (skiv_wire.Failure, orvi_client.Failure, EOFError):
            if name != "orvi frames":  # which reads until the input ends
                print("the valid %s is refused" % name)
                return 1
    runs, deadline = 0, time.time() + seconds
    while time.time() < deadline:
        name, seed_input, read = rng.choice(readers)
        data = mutated(seed_input, rng)
        try:
            read(data, rng)
        except (skiv_wire.Failure, orvi_client.Failure, EOFError):
            pass
        except Exception:
            traceback.print_exc()
            print("a fault reading %s: %s" % (name, data.hex()))
            return 1
        runs += 1
    print("%d inputs read" % runs)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
