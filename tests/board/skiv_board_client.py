#!/usr/bin/env python3
"""A remote SKIV debugger on the board's program: lists the targets, reads registers of board
components, drives cpu0, and ends the simulation.

Usage: skiv_board_client.py PORT SCENARIO
  registers   the target list; CPUWAIT of kdr_tqb2.ktx700.qubis_systemcontrol; register 0 of
              kdr_tqb2 (ETFR); then the simulation is selected and shut down
  cpu0        with firmware counting in R0: run, stop, single steps, run again; then shut down
Every check prints "PASS <name>"; the first failed one prints "FAIL <name>: <detail>" and ends
the client with exit status 1. The end prints "DONE".
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skiv_remote"))
import skiv_client as s  # noqa: E402
from skiv_client import Failure, Reader, check, u32  # noqa: E402

TOP = "KDR_TQB2_QXEv8M_QKT"
REG_GETMAP, REG_WRITE, SINGLESTEP = 28, 30, 15
SELECT_SIMULATION, SHUTDOWN = 163, 161
ALL_GROUPS = 0xFFFFFFFF
PERMISSION_DENIED = 11


def target_list(port):
    c = s.Channel(port)
    r = Reader(c.call(u32(0, 1)))
    check("list head", (r.u32(), r.u32()) == (0, 1))
    h = s.header(r)
    names = [(r.text(), r.text(), r.u32())[0] for _ in range(h["count"])]
    check("list status", r.u32() == 0 and r.rest() == 0)
    return names


def bound(port, name):
    c = s.Channel(port)
    check("bind " + name, c.bind(name) == u32(7, 0))
    check("version 7.0 on " + name, c.announce("7.0") == u32(0, s.BYPASS, 0))
    return c


def register_map(c):
    r = Reader(c.call(u32(0, REG_GETMAP, ALL_GROUPS, 0, 256)))
    check("register map head", (r.u32(), r.u32()) == (0, REG_GETMAP))
    count, status = r.u32(), r.u32()
    check("register map status", status == 0, str(status))
    regs = []
    for _ in range(count):
        e = {"name": r.text(), "description": r.text(), "number": r.u32(), "bits": r.u32(),
             "sideEffects": r.u32(), "type": r.u32()}
        e["display"] = r.u32()
        r.u32(); r.u32(); r.u8(); r.u8(); r.u32()  # lsb, dwarf, profiled, pipe stage, thread
        e["attribute"] = r.u32()
        r.u32()  # canonical number
        regs.append(e)
    check("register map consumed", r.rest() == 0, "%d bytes left" % r.rest())
    return {e["name"]: e for e in regs}, regs


def read_register(c, number):
    value = u32(number) + bytes(16) + struct.pack("<H", 0) + b"\0" + u32(0)
    r = Reader(c.call(u32(0, s.REG_READ, 1) + value + b"\0"))
    check("register read head", (r.u32(), r.u32(), r.u32()) == (0, s.REG_READ, 1))
    check("register read number", r.u32() == number)
    data = r.take(16)
    r.take(2 + 1 + 4)
    status = r.u32()
    check("register read status", status == 0, str(status))
    return data


def read_u32(c, number):
    return struct.unpack("<I", read_register(c, number)[:4])[0]


def shut_down(port):
    b = s.Channel(port)
    check("bind the broker channel", b.bind(s.BROKER) == u32(7, 0))
    reply = b.call(u32(0, SELECT_SIMULATION, 0) + struct.pack("<QQ", 0, 0) + bytes(3))
    check("simulation selected", reply[:8] == u32(0, SELECT_SIMULATION) and reply[8:] != bytes(
        len(reply) - 8), reply.hex())
    b.silent(u32(0, SHUTDOWN, 1))
    return b


def registers(port):
    names = target_list(port)
    for wanted in (TOP, "cpu0", "cpu1", "dap", "kdr_tqb2", "kdr_tqb2.UART0", "kdr_tqb2.ktx700",
                   "kdr_tqb2.ktx700.mhu0", "kdr_tqb2.ktx700.qubis_systemcontrol"):
        check("target " + wanted, wanted in names, str(names[:12]))
    check("target names relative to the top", all(n == TOP or not n.startswith(TOP + ".")
                                                   for n in names))

    control = bound(port, "kdr_tqb2.ktx700.qubis_systemcontrol")
    by_name, regs = register_map(control)
    check("system control registers", [e["name"] for e in regs] == [
        "SECDBGSTAT", "SECDBGSET", "SECDBGCLR", "RESET_SYNDROME", "RESET_MASK", "SWRESET",
        "GRETREG", "INITSVRTOR0", "CPUWAIT", "BUSWAIT", "WICCTRL", "ETFR"], str(regs))
    check("CPUWAIT holds cpu1", read_u32(control, by_name["CPUWAIT"]["number"]) == 0x2)

    board = bound(port, "kdr_tqb2")
    by_name, regs = register_map(board)
    first = regs[0]
    check("board register 0 is ETFR", first["name"] == "ETFR" and first["number"] == 0 and
          first["display"] == 6 and first["attribute"] == 1, str(first))
    check("ETFR reads the empty text", read_register(board, 0) == bytes(16))
    value = u32(0) + b"x" + bytes(15) + struct.pack("<H", 0) + b"\0" + u32(0)
    reply = board.call(u32(0, REG_WRITE, 1) + value + u32(1))
    check("ETFR write refused", reply == u32(0, REG_WRITE, 0, PERMISSION_DENIED), reply.hex())
    check("ETFR still empty", read_register(board, 0) == bytes(16))
    return [control, board, shut_down(port)]


def step(c, count):
    reply = c.call(u32(0, SINGLESTEP, count) + b"\0\0")
    check("single step %d" % count, reply == u32(0, SINGLESTEP, 0), reply.hex())
    c.mode_change(s.MODE_STOP)


def cpu0(port):
    c = bound(port, "cpu0")
    by_name, _ = register_map(c)
    pc, r0 = by_name["PC"]["number"], by_name["R0"]["number"]
    enables = bytearray(16)
    enables[s.CB_MODE_CHANGE] = 1
    check("callback registration",
          c.call(u32(0, s.ADDCALLBACK) + bytes(enables)) == u32(0, s.ADDCALLBACK, 0))
    r = Reader(c.call(u32(0, s.GETMODE)))
    check("held stopped at start", (r.u32(), r.u32(), r.u32(), r.u32()) ==
          (0, s.GETMODE, s.MODE_STOP, 0))
    entry = read_u32(c, pc)
    check("PC at the reset handler", entry == 0x10000008, hex(entry))

    check("continue", c.resume())
    c.mode_change(s.MODE_RUN)
    time.sleep(0.5)
    check("stop", c.call(u32(0, s.STOP)) == u32(0, s.STOP, 0))
    c.mode_change(s.MODE_STOP)
    stopped = read_u32(c, pc)
    count = read_u32(c, r0)
    check("ran into the loop", stopped in (0x10000040, 0x10000042) and count > 0,
          "pc %x r0 %d" % (stopped, count))
    time.sleep(0.3)
    check("stays stopped", read_u32(c, r0) == count and read_u32(c, pc) == stopped)

    # The loop is two instructions: "adds r0, #1" at 0x10000040, "b" at 0x10000042.
    c.callbacks = []
    step(c, 1)
    after_one, r0_one = read_u32(c, pc), read_u32(c, r0)
    at_add = stopped == 0x10000040
    check("one step is one instruction",
          (after_one, r0_one) == ((0x10000042, count + 1) if at_add else (0x10000040, count)),
          "pc %x r0 %d from pc %x r0 %d" % (after_one, r0_one, stopped, count))
    c.callbacks = []
    step(c, 4)
    check("four steps are two rounds of the loop",
          (read_u32(c, pc), read_u32(c, r0)) == (after_one, r0_one + 2),
          "pc %x r0 %d" % (read_u32(c, pc), read_u32(c, r0)))

    c.callbacks = []
    check("continue again", c.resume())
    c.mode_change(s.MODE_RUN)
    time.sleep(0.3)
    check("stop again", c.call(u32(0, s.STOP)) == u32(0, s.STOP, 0))
    c.mode_change(s.MODE_STOP)
    check("counted on", read_u32(c, r0) > count + 2)
    return [c, shut_down(port)]


def main():
    port, scenario = int(sys.argv[1]), sys.argv[2]
    try:
        if scenario == "registers":
            kept = registers(port)
        elif scenario == "cpu0":
            kept = cpu0(port)
        else:
            raise Failure("unknown scenario " + scenario)
        print("DONE", flush=True)
        # The program ends on the shutdown; wait for it to close the connections.
        for c in kept:
            try:
                c.sock.settimeout(30)
                while c.sock.recv(65536):
                    pass
            except OSError:
                pass
    except (Failure, EOFError, OSError, ValueError, KeyError) as e:
        print("FAIL %s" % e, flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
