#!/usr/bin/env python3
"""A remote SKIV debugger of the end-to-end tests: talks the length-prefixed SKIV protocol to a
running program over loopback and checks what it is answered.

Usage: skiv_client.py PORT SCENARIO [ARG...]
  session ENTRY BYTES_HEX   the broker requests, binding, version, target info, parameters,
                            registers, memory, a breakpoint hit, run and stop with mode-change
                            callbacks, malformed packets and sequenced calls
  cache                     the cache calls to cpu0, which has no cache: each is answered
                            with no lines and the status of a call the target does not
                            support, also a read of 2^32-1 lines
  hammer                    reads memory of cpu0 in a loop until the server goes away; prints
                            "HAMMERING" once the first read was answered
  bypass                    a bypass command to cpu0 holding the five characters that XML
                            escapes and a control byte, which the target does not know
  every                     waits until cpu0 says the simulation is stopped, then asks every
                            target of the broker's list, each on a channel of its own, for its
                            target information and its execution mode: both answered (status
                            0), the information under the target's own instance name; prints
                            "TARGET <name> <mode>" for each
  watch LOW HIGH REGISTER OUTPUT
                            runs cpu0 and waits for a second line in the file OUTPUT (where
                            the target's console goes), then reads its PC and REGISTER (found
                            by name in its register map) twice, a second apart, printing
                            "SAMPLE n PC VALUE" after each: the PC must lie in [LOW, HIGH), the
                            value and the file must grow; then selects the simulation on the
                            broker channel and shuts it down, printing "CLOSED" when the server
                            went away
Every check prints "PASS <name>"; the first failed one prints "FAIL <name>: <detail>" and ends
the client with exit status 1.
"""
import socket
import struct
import sys
import time

HELLO = 0x56494B53
TOP = "KDR_TQB2_QXEv8M_QKT"
CPU0 = "cpu0"
CPU1 = "cpu1"
BROKER = "_BROKER_CHANNEL_"

# Call codes.
ADDCALLBACK, BYPASS, BPT_SET, BPT_CLEAR = 4, 6, 8, 9
GETMODE, CONTINUE, STOP = 14, 17, 18
MEM_READ, REG_GETGROUPS, REG_GETMAP, REG_READ = 25, 27, 28, 31
CACHE_READ, CACHE_WRITE = 99, 100
GET_PARAMETERS, GET_TARGET_INFO = 102, 145
SHUTDOWN, SELECT_SIMULATION = 161, 163
UNKNOWN_COMMAND, CMD_NOT_SUPPORTED, TARGET_BUSY = 2, 4, 8
# Callback codes and execution modes.
CB_MODE_CHANGE = 5
MODE_STOP, MODE_RUN, MODE_BPT = 0, 1, 2


class Failure(Exception):
    pass


def check(name, condition, detail=""):
    if not condition:
        raise Failure("%s: %s" % (name, detail))
    print("PASS " + name, flush=True)


def u32(*values):
    return b"".join(struct.pack("<I", v) for v in values)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Failure("reply too short: %s" % self.data.hex())
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def z(self):
        end = self.data.index(b"\0", self.pos)
        text = self.data[self.pos:end].decode()
        self.pos = end + 1
        return text

    def p(self):
        n = self.u32()
        return self.take(n)[:-1].decode()

    def rest(self):
        return len(self.data) - self.pos


class Channel:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.callbacks = []
        hello = Reader(self.frame())
        check("hello", hello.u32() == HELLO)
        self.id = hello.u32()

    def fill(self, timeout):
        self.sock.settimeout(timeout)
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the server closed the connection")
        self.buf += chunk

    def frame(self, timeout=20):
        deadline = time.time() + timeout
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack("<I", self.buf[:4])[0]
                if len(self.buf) >= 4 + n:
                    out, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
                    return out
            left = deadline - time.time()
            if left <= 0:
                raise socket.timeout("no frame")
            self.fill(left)

    def send(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload)) + payload)

    # A reply of a call: callback packets (kind 1) that come first are kept aside.
    def reply(self, timeout=20):
        while True:
            f = self.frame(timeout)
            if len(f) >= 8 and struct.unpack("<I", f[:4])[0] == 1:
                self.callbacks.append(f)
                continue
            return f

    def call(self, payload, timeout=20):
        self.send(payload)
        return self.reply(timeout)

    def silent(self, payload):
        """Sends a frame that must get no answer: the next call's reply is the next frame."""
        self.send(payload)

    def mode_change(self, wanted, timeout=20):
        deadline = time.time() + timeout
        while True:
            for i, f in enumerate(self.callbacks):
                r = Reader(f)
                r.u32()
                if r.u32() == CB_MODE_CHANGE:
                    mode, bpt = r.u32(), r.u32()
                    del self.callbacks[i]
                    if mode == wanted:
                        return mode, bpt
                    break
            else:
                left = deadline - time.time()
                if left <= 0:
                    raise Failure("no mode change to %d" % wanted)
                f = self.frame(left)
                self.callbacks.append(f)

    def resume(self, timeout=20):
        """Continues; a stop still under way answers busy, and the call is tried again."""
        deadline = time.time() + timeout
        while True:
            reply = self.call(u32(0, CONTINUE))
            if reply == u32(0, CONTINUE, 0):
                return True
            if reply != u32(0, CONTINUE, TARGET_BUSY) or time.time() > deadline:
                raise Failure("continue answered " + reply.hex())
            time.sleep(0.05)

    def bind(self, name):
        return self.call(u32(7) + name.encode() + b"\0")

    def announce(self, version_text):
        text = ("LORV_VERSION " + version_text).encode() + b"\0"
        return self.call(u32(0, BYPASS, len(text)) + text + u32(0))


def header(r):
    return {"pid": r.u32(), "host": r.z(), "cwd": r.z(), "user": r.z(), "start": r.z(),
            "type": r.z(), "count": r.u32()}


def full_entry(r, limit_long):
    e = {"port": r.u32(), "target": r.z(), "instance": r.z(), "version": r.z(),
         "description": r.z(), "componentType": r.z(), "parameters": r.u32(),
         "software": r.u8(), "hardware": r.u32(), "system": r.z(), "systemDescription": r.p()}
    return e


def broker_session(port):
    c = Channel(port)
    # Target lists.
    r = Reader(c.call(u32(0, 1)))
    check("short list head", (r.u32(), r.u32()) == (0, 1))
    h = header(r)
    check("short list record", h["user"] == "Unknown" and h["type"] == "hvsim" and h["count"] == 3,
          str(h))
    entries = [(r.z(), r.z(), r.u32()) for _ in range(h["count"])]
    check("short list status", r.u32() == 0 and r.rest() == 0)
    check("short list entries in name order",
          [e[0] for e in entries] == [TOP, CPU0, CPU1] and all(e[2] == 6666 for e in entries),
          str(entries))
    for request, tag, flag in ((2, 2, None), (6, 6, 1), (6, 8, 0)):
        msg = u32(0, request) + (u32(flag) if flag is not None else b"")
        r = Reader(c.call(msg))
        check("full list %d/%s head" % (request, flag), (r.u32(), r.u32()) == (0, tag))
        h = header(r)
        got = [full_entry(r, flag == 0) for _ in range(h["count"])]
        check("full list %d/%s status" % (request, flag), r.u32() == 0 and r.rest() == 0)
        wanted_port = 6666 if request == 2 else port
        check("full list %d/%s ports" % (request, flag), all(e["port"] == wanted_port for e in got),
              str(got))
        check("full list %d/%s names" % (request, flag),
              [e["instance"] for e in got] == [TOP, CPU0, CPU1], str(got))
    r = Reader(c.call(u32(0, 4)))
    check("port request", (r.u32(), r.u32()) == (0, 4))
    header(r)
    check("port request port", r.u32() == port and r.u32() == 0)
    check("heartbeat", c.call(u32(0, 3)) == u32(0, 3, 0))
    r = Reader(c.call(u32(0, 9)))
    check("features", (r.u32(), r.u32(), r.p()) == (0, 9, "SUPPORTS_SKIV20_FACTORY"))
    check("factories: none", c.call(u32(0, 11)) == u32(0, 11) + struct.pack("<Q", 0))
    check("unknown broker request", c.call(u32(0, 7)) == u32(0, 7, 2))
    check("broker request without an id", c.call(u32(0)) == u32(0, 0, 3))
    check("live list without its flag", c.call(u32(0, 6)) == u32(0, 6, 3))
    check("shutdown request answered", c.call(u32(0, 5)) == u32(0, 5, 0))
    check("shutdown request again", c.call(u32(0, 5)) == u32(0, 5, 0))
    # Neither a broker request nor a bind: no reply; nor a bind to an unknown name.
    c.silent(u32(5, 1, 2))
    c.silent(u32(7) + b"nobody\0")
    check("still unbound after ignored frames", c.call(u32(0, 3)) == u32(0, 3, 0))
    check("bind to the broker channel", c.bind(BROKER) == u32(7, 0))
    return c


def target_session(port, entry, image):
    c = Channel(port)
    check("bind cpu0", c.bind(CPU0) == u32(7, 0))
    check("version 7.0", c.announce("7.0") == u32(0, BYPASS, 0))

    r = Reader(c.call(u32(0, GET_TARGET_INFO)))
    check("target info head", (r.u32(), r.u32()) == (0, GET_TARGET_INFO))
    info = {"id": r.u32(), "target": r.z(), "instance": r.z()}
    check("target info names", info["instance"] == TOP + "." + CPU0 and info["target"] != "", str(info))

    r = Reader(c.call(u32(0, GET_PARAMETERS, 0, 16)))
    check("parameters head", (r.u32(), r.u32()) == (0, GET_PARAMETERS))
    names = []
    for _ in range(r.u32()):
        r.u32()
        names.append(r.z())
        r.u32(); r.z(); r.u32(); r.u64(); r.u64(); r.u64(); r.z()
    check("parameters", "pc_step" in names and r.u32() == 0, str(names))

    def read_pc():
        value = u32(0) + bytes(16) + struct.pack("<H", 0) + b"\0" + u32(0)
        r = Reader(c.call(u32(0, REG_READ, 1) + value + b"\0"))
        check("register read head", (r.u32(), r.u32(), r.u32()) == (0, REG_READ, 1))
        r.u32()
        pc = struct.unpack("<Q", r.take(16)[:8])[0]
        r.take(2 + 1 + 4)
        check("register read status", r.u32() == 0)
        return pc

    check("PC at the entry point", read_pc() == entry)

    def mem_read(address, n):
        msg = u32(0, MEM_READ, 0, 0) + struct.pack("<Q", address) + u32(n, 1) + b"\0"
        r = Reader(c.call(msg))
        check("memory read head", (r.u32(), r.u32()) == (0, MEM_READ))
        count = r.u32()
        data = r.take(count)
        check("memory read status", r.u32() == 0)
        return data

    check("memory holds the image", mem_read(entry, len(image)) == image)

    enables = bytearray(16)
    enables[CB_MODE_CHANGE] = 1
    check("callback registration", c.call(u32(0, ADDCALLBACK) + bytes(enables)) ==
          u32(0, ADDCALLBACK, 0))

    # A program breakpoint 50 instructions on (4 bytes each), then run into it.
    target = entry + 50 * 4
    bpt = (u32(0, 0) + struct.pack("<Q", target) + struct.pack("<Q", 0) + u32(1) + bytes(1024) +
           b"\0" + u32(0) + struct.pack("<Q", 0) + u32(0, 0, 0) + u32(0, 0, 0) + b"\0" + u32(0))
    r = Reader(c.call(u32(0, BPT_SET) + bpt))
    check("breakpoint set head", (r.u32(), r.u32()) == (0, BPT_SET))
    bpt_id = r.u32()
    check("breakpoint set status", r.u32() == 0)
    check("continue", c.resume())
    mode, hit = c.mode_change(MODE_BPT)
    check("breakpoint hit callback", hit == bpt_id, "hit %d, set %d" % (hit, bpt_id))
    check("PC at the breakpoint", read_pc() == target)
    check("breakpoint cleared", c.call(u32(0, BPT_CLEAR, bpt_id)) == u32(0, BPT_CLEAR, 0))

    # Run, then stop.
    c.callbacks = []
    check("continue again", c.resume())
    c.mode_change(MODE_RUN)
    time.sleep(0.3)
    check("stop", c.call(u32(0, STOP)) == u32(0, STOP, 0))
    c.mode_change(MODE_STOP)
    check("PC moved on", read_pc() > target)

    # Malformed packets on a bound channel: dropped, the channel stays.
    c.silent(u32(1, 4))             # a callback from a client
    c.silent(u32(7) + CPU1.encode() + b"\0")  # no second bind: kind 7
    c.silent(u32(9, 9, 9))          # no such kind
    c.silent(b"\x01")               # shorter than a kind
    r = Reader(c.call(u32(0, GETMODE)))
    check("channel serves after malformed packets", (r.u32(), r.u32()) == (0, GETMODE))
    return c


def sequenced_session(port):
    c = Channel(port)
    check("bind cpu1", c.bind(CPU1) == u32(7, 0))
    # Below 7.1 a leading 3 is a kind of its own: dropped.
    check("version 7.0 on cpu1", c.announce("7.0") == u32(0, BYPASS, 0))
    c.silent(u32(3, 41, 0, GETMODE))
    r = Reader(c.call(u32(0, GETMODE)))
    check("leading 3 below 7.1 is no sequence", (r.u32(), r.u32()) == (0, GETMODE))
    check("version 7.1", c.announce("7.1") == u32(0, BYPASS, 0))
    r = Reader(c.call(u32(3, 42, 0, GETMODE)))
    check("sequenced call", (r.u32(), r.u32(), r.u32(), r.u32()) == (3, 42, 0, GETMODE))
    return c


def session(port, entry, image):
    kept = [broker_session(port), target_session(port, entry, image), sequenced_session(port)]
    print("DONE", flush=True)
    return kept


# What XML escapes, then a control byte; with its terminator inside the command's length.
BYPASS_TEXT = b"<a&\"b'>\x01"


def bypass_session(port):
    c = Channel(port)
    check("bind cpu0", c.bind(CPU0) == u32(7, 0))
    check("version 7.0", c.announce("7.0") == u32(0, BYPASS, 0))
    command = BYPASS_TEXT + b"\0"
    r = Reader(c.call(u32(0, BYPASS, len(command)) + command + u32(16)))
    check("bypass head", (r.u32(), r.u32()) == (0, BYPASS))
    r.take(16)
    status = r.u32()
    check("bypass command unknown to the target", status == UNKNOWN_COMMAND and
          r.rest() == 0, "status %d, %d bytes more" % (status, r.rest()))
    print("DONE", flush=True)
    return c


def cache_session(port):
    c = Channel(port)
    check("bind cpu0", c.bind(CPU0) == u32(7, 0))
    check("version 7.0", c.announce("7.0") == u32(0, BYPASS, 0))
    location = u32(0) + struct.pack("<Q", 0x1000)
    unsupported = CMD_NOT_SUPPORTED
    for lines in (4, 0xFFFFFFFF):
        reply = c.call(u32(0, CACHE_READ) + location + u32(lines, 0))
        check("cache read of %d lines" % lines, reply == u32(0, CACHE_READ, 0, unsupported),
              reply.hex())
    reply = c.call(u32(0, CACHE_WRITE) + location + u32(1) + bytes(3) + u32(0))
    check("cache write", reply == u32(0, CACHE_WRITE, 0, unsupported), reply.hex())
    print("DONE", flush=True)
    return c


def status_of(reply):
    return struct.unpack("<I", reply[-4:])[0]


def every_target(port):
    # The run may still be starting: its processors run until the start-up stops them.
    c = Channel(port)
    check("bind cpu0", c.bind(CPU0) == u32(7, 0))
    deadline = time.time() + 60
    while c.call(u32(0, GETMODE)) != u32(0, GETMODE, MODE_STOP, 0):
        if time.time() > deadline:
            raise Failure("cpu0 never stopped")
        time.sleep(0.05)
    c.sock.close()
    b = Channel(port)
    r = Reader(b.call(u32(0, 1)))
    check("list head", (r.u32(), r.u32()) == (0, 1))
    h = header(r)
    names = [(r.z(), r.z(), r.u32())[0] for _ in range(h["count"])]
    check("list status", r.u32() == 0 and r.rest() == 0 and len(names) > 0, str(names))
    for name in names:
        c = Channel(port)
        check("bind " + name, c.bind(name) == u32(7, 0))
        check("version 7.0 on " + name, c.announce("7.0") == u32(0, BYPASS, 0))
        reply = c.call(u32(0, GET_TARGET_INFO))
        r = Reader(reply)
        check("target info head of " + name, (r.u32(), r.u32()) == (0, GET_TARGET_INFO))
        r.u32()
        target, instance = r.z(), r.z()
        check("target info of " + name, status_of(reply) == 0 and target != "" and
              instance.endswith(name), "status %d, %r %r" % (status_of(reply), target, instance))
        reply = c.call(u32(0, GETMODE))
        r = Reader(reply)
        check("mode head of " + name, (r.u32(), r.u32()) == (0, GETMODE) and len(reply) == 16)
        mode = r.u32()
        check("mode of " + name, status_of(reply) == 0, "status %d" % status_of(reply))
        print("TARGET %s %d" % (name, mode), flush=True)
        c.sock.close()
    print("DONE", flush=True)
    return b


def hammer(port):
    c = Channel(port)
    c.bind(CPU0)
    c.announce("7.0")
    msg = u32(0, MEM_READ, 0, 0) + struct.pack("<Q", 0x1000) + u32(256, 1) + b"\0"
    first = True
    try:
        while True:
            c.call(msg, timeout=60)
            if first:
                print("HAMMERING", flush=True)
                first = False
    except (EOFError, OSError):
        print("CLOSED", flush=True)


def register_numbers(c, names):
    """The numbers of the named registers, from the target's register groups and maps (at
    version 7.0)."""
    r = Reader(c.call(u32(0, REG_GETGROUPS, 0, 64)))
    check("register groups head", (r.u32(), r.u32()) == (0, REG_GETGROUPS))
    count = r.u32()
    check("register groups status", r.u32() == 0)
    groups = []
    for _ in range(count):
        group, _, size = r.u32(), r.z(), r.u32()
        r.z()  # the group's name
        r.u8()
        groups.append((group, size))
    found = {}
    for group, size in groups:
        r = Reader(c.call(u32(0, REG_GETMAP, group, 0, size)))
        check("register map %d head" % group, (r.u32(), r.u32()) == (0, REG_GETMAP))
        count = r.u32()
        check("register map %d status" % group, r.u32() == 0)
        for _ in range(count):
            name, _, number = r.z(), r.z(), r.u32()
            r.u32(), r.u32()  # width, side effects
            if r.u32() == 1:  # compound: its component count
                r.u32()
            display = r.u32()
            if display == 5:
                for _ in range(r.u32()):
                    r.z()
            elif display == 4:
                r.z()
            r.u32(), r.u32(), r.u8(), r.u8(), r.u32(), r.u32(), r.u32()
            found.setdefault(name, number)
    missing = [n for n in names if n not in found]
    check("registers " + ", ".join(names), not missing, "missing %s" % missing)
    return [found[n] for n in names]


def read_registers(c, numbers):
    """The registers' values (their low 64 bits), read in one call (at version 7.0)."""
    values = b"".join(u32(n) + bytes(16) + struct.pack("<H", 0) + b"\0" + u32(0)
                      for n in numbers)
    r = Reader(c.call(u32(0, REG_READ, len(numbers)) + values + b"\0"))
    check("register read head", (r.u32(), r.u32(), r.u32()) == (0, REG_READ, len(numbers)))
    out = []
    for _ in numbers:
        r.u32()
        out.append(struct.unpack("<Q", r.take(16)[:8])[0])
        r.take(2 + 1 + 4)
    check("register read status", r.u32() == 0)
    return out


def watch(port, low, high, register, output):
    c = Channel(port)
    check("bind cpu0", c.bind(CPU0) == u32(7, 0))
    check("version 7.0", c.announce("7.0") == u32(0, BYPASS, 0))
    numbers = register_numbers(c, ["PC", register])
    check("run", c.resume())
    deadline = time.time() + 60
    while True:
        with open(output, "rb") as f:
            if f.read().count(b"\n") >= 2:
                break
        if time.time() > deadline:
            raise Failure("no second line in " + output)
        time.sleep(0.05)
    values, sizes = [], []
    for n in (1, 2):
        if n > 1:
            time.sleep(1.0)
        pc, value = read_registers(c, numbers)
        with open(output, "rb") as f:
            sizes.append(len(f.read()))
        print("SAMPLE %d 0x%x %d" % (n, pc, value), flush=True)
        check("PC inside [0x%x, 0x%x)" % (low, high), low <= pc < high, "0x%x" % pc)
        values.append(value)
    check("%s grew" % register, values[1] > values[0], str(values))
    check("the output grew", sizes[1] > sizes[0], str(sizes))

    b = Channel(port)
    check("bind to the broker channel", b.bind(BROKER) == u32(7, 0))
    check("version 7.0 on the broker channel", b.announce("7.0") == u32(0, BYPASS, 0))
    r = Reader(b.call(u32(0, SELECT_SIMULATION, 0) + struct.pack("<QQ", 0, 0) + bytes(3)))
    check("simulation selected", (r.u32(), r.u32()) == (0, SELECT_SIMULATION) and r.u64() != 0)
    b.silent(u32(0, SHUTDOWN, 1))
    print("SHUTDOWN", flush=True)
    try:
        while True:
            b.frame(timeout=60)
    except socket.timeout:
        raise Failure("the server stayed after the shutdown")
    except (EOFError, OSError):
        print("CLOSED", flush=True)
    return c


def main():
    port, scenario = int(sys.argv[1]), sys.argv[2]
    try:
        if scenario == "session":
            session(port, int(sys.argv[3], 0), bytes.fromhex(sys.argv[4]))
        elif scenario == "cache":
            cache_session(port)
        elif scenario == "every":
            every_target(port)
        elif scenario == "hammer":
            hammer(port)
        elif scenario == "bypass":
            bypass_session(port)
        elif scenario == "watch":
            watch(port, int(sys.argv[3], 0), int(sys.argv[4], 0), sys.argv[5], sys.argv[6])
        else:
            raise Failure("unknown scenario " + scenario)
    except (Failure, EOFError, OSError, ValueError) as e:
        print("FAIL %s" % e, flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
