#!/usr/bin/env python3
"""A small debugger for the simulator's remote component-debug (SKIV) server (Python 3,
standard library only): breakpoints, runs to them, single steps, registers and memory.

Start the board with the server (-S); it waits for a debugger before it runs anything:

    build/release/KDR_TQB2_QXEv8M_QKT -S -p -a cpu0=firmware.elf

and give each command the port it printed ("SKIV server started listening to port N"):

    python3 examples/skiv_client.py PORT targets
    python3 examples/skiv_client.py PORT break TARGET ADDRESS|SYMBOL [ELF]
    python3 examples/skiv_client.py PORT breaks TARGET
    python3 examples/skiv_client.py PORT delete TARGET NUMBER
    python3 examples/skiv_client.py PORT run TARGET          (runs until the simulation stops)
    python3 examples/skiv_client.py PORT step TARGET [N]     (N instructions, 1 by default)
    python3 examples/skiv_client.py PORT regs TARGET [REGISTER...]
    python3 examples/skiv_client.py PORT set TARGET REGISTER VALUE
    python3 examples/skiv_client.py PORT mem TARGET ADDRESS|REGISTER|SYMBOL [BYTES] [ELF]
    python3 examples/skiv_client.py PORT continue TARGET     (runs on, without waiting)
    python3 examples/skiv_client.py PORT stop TARGET

TARGET is an instance name below the board's top, as `targets` lists them (cpu0, cpu1, ...).
Breakpoints, and the state of the run, stay in the simulation between commands. A symbol is
looked up in the symbol table of ELF (the image the processor runs). A BKPT instruction
stops the run as a breakpoint does; `set TARGET pc ADDRESS` moves on past it.

The protocol: every message is a frame [u32 length][payload], integers little-endian. The
server greets a connection with [hello][channel id]; [0][1] asks which targets there are;
[7][name, NUL] binds the connection to a target. Then every call is [0][call code][arguments]
and is answered by [0][call code][results][status]; callbacks of the target come as
[1][callback code][fields] (a change of execution mode: [1][5][mode][breakpoint number]).
"""
import socket
import struct
import sys
import time

HELLO = 0x56494B53
KIND_CALL, KIND_CALLBACK, BIND = 0, 1, 7
# Call codes.
ADDCALLBACK, BYPASS = 4, 6
BPT_GETLIST, BPT_SET, BPT_CLEAR = 7, 8, 9
GETMODE, SINGLESTEP, CONTINUE, STOP = 14, 15, 17, 18
MEM_READ, REG_GETMAP, REG_WRITE, REG_READ = 25, 28, 30, 31
CB_MODE_CHANGE = 5
MODE_STOP, MODE_RUN, MODE_BPT = 0, 1, 2
ALL_GROUPS = 0xFFFFFFFF
STATUS_TARGET_BUSY = 8
STATUS_TEXTS = ["OK", "GeneralError", "UnknownCommand", "IllegalArgument", "CmdNotSupported",
                "ArgNotSupported", "InsufficientResources", "TargetNotResponding", "TargetBusy",
                "BufferSize", "SecurityViolation", "PermissionDenied"]
CORE_REGISTERS = ["R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11",
                  "R12", "SP", "LR", "PC", "XPSR"]


class Failure(Exception):
    pass


def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Failure("answer too short")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def text(self):
        end = self.data.index(b"\0", self.pos)
        out = self.data[self.pos:end].decode(errors="replace")
        self.pos = end + 1
        return out


class Connection:
    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=30)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.callbacks = []
        if Reader(self.frame()).u32() != HELLO:
            raise Failure("port %d is no component-debug server" % port)

    def frame(self, timeout=30):
        self.sock.settimeout(timeout)
        while len(self.buf) < 4 or len(self.buf) < 4 + struct.unpack("<I", self.buf[:4])[0]:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the simulation ended")
            self.buf += chunk
        n = struct.unpack("<I", self.buf[:4])[0]
        out, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
        return out

    def send(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload)) + payload)

    def request(self, payload):
        """Sends a packet and returns the answer; callbacks arriving first are kept."""
        self.send(payload)
        while True:
            f = self.frame()
            if len(f) >= 8 and struct.unpack("<I", f[:4])[0] == KIND_CALLBACK:
                self.callbacks.append(f)
                continue
            return f

    def call(self, code, arguments=b""):
        """A call on the bound target: a Reader positioned after the answer's header."""
        r = Reader(self.request(u32(KIND_CALL, code) + arguments))
        if (r.u32(), r.u32()) != (KIND_CALL, code):
            raise Failure("unexpected answer to call %d" % code)
        return r

    def mode_change(self, wanted, timeout=None):
        """Waits for a mode change into one of `wanted`: (mode, breakpoint number), or None
        when none came within `timeout` seconds. Earlier changes are passed over."""
        deadline = None if timeout is None else time.time() + timeout
        while True:
            while self.callbacks:
                r = Reader(self.callbacks.pop(0))
                r.u32()
                if r.u32() == CB_MODE_CHANGE:
                    mode, number = r.u32(), r.u32()
                    if mode in wanted:
                        return mode, number
            left = None if deadline is None else deadline - time.time()
            if left is not None and left <= 0:
                return None
            try:
                self.callbacks.append(self.frame(left))
            except socket.timeout:
                return None


def check(status, what):
    if status != 0:
        text = STATUS_TEXTS[status] if status < len(STATUS_TEXTS) else str(status)
        raise Failure("%s: %s" % (what, text))


class Target:
    def __init__(self, port, name):
        self.name = name
        self.c = Connection(port)
        if self.c.request(u32(BIND) + name.encode() + b"\0") != u32(BIND, 0):
            raise Failure("no target " + name)
        # Protocol 7.0: addresses of 8 bytes, texts up to 1023 characters.
        version = b"LORV_VERSION 7.0\0"
        check(self.c.call(BYPASS, u32(len(version)) + version + u32(0)).u32(), "version")
        self._registers = None

    def listen(self):
        """From here on the target's mode changes come to this connection."""
        enables = bytearray(16)
        enables[CB_MODE_CHANGE] = 1
        check(self.c.call(ADDCALLBACK, bytes(enables)).u32(), "callbacks")

    # ---- registers ----

    def registers(self):
        """Name -> register number, from the target's register map."""
        if self._registers is None:
            r = self.c.call(REG_GETMAP, u32(ALL_GROUPS, 0, 1024))
            count = r.u32()
            check(r.u32(), "register map")
            self._registers = {}
            for _ in range(count):
                name, _, number = r.text(), r.text(), r.u32()
                r.u32(), r.u32()  # width, side effects
                if r.u32() == 1:  # compound: its field count
                    r.u32()
                display = r.u32()
                if display == 5:  # symbolic: the symbols' names
                    for _ in range(r.u32()):
                        r.text()
                elif display == 4:  # floating point: its format
                    r.text()
                r.u32(), r.u32(), r.u8(), r.u8(), r.u32(), r.u32(), r.u32()
                self._registers.setdefault(name, number)
        return self._registers

    def number_of(self, name):
        numbers = self.registers()
        for key in (name, name.upper()):
            if key in numbers:
                return numbers[key]
        raise Failure("%s has no register %s" % (self.name, name))

    def read_registers(self, names):
        numbers = [self.number_of(n) for n in names]
        values = b"".join(u32(n) + bytes(16) + struct.pack("<HBI", 0, 0, 0) for n in numbers)
        r = self.c.call(REG_READ, u32(len(numbers)) + values + b"\0")
        count = r.u32()
        out = []
        for _ in range(count):
            r.u32()
            out.append(struct.unpack("<Q", r.take(16)[:8])[0])
            r.take(2 + 1 + 4)
        check(r.u32(), "register read")
        return out

    def write_register(self, name, value):
        record = u32(self.number_of(name)) + struct.pack("<Q", value) + bytes(8)
        record += struct.pack("<HBI", 0, 0, 0)
        r = self.c.call(REG_WRITE, u32(1) + record + u32(1))
        written = r.u32()
        check(r.u32(), "register write")
        if written != 1:
            raise Failure("register %s not written" % name)

    def pc(self):
        return self.read_registers(["PC"])[0]

    # ---- memory ----

    def read_memory(self, address, count):
        location = u32(0, 0) + struct.pack("<Q", address)  # overlay, memory space 0
        r = self.c.call(MEM_READ, location + u32(count, 1) + b"\0")
        data = r.take(r.u32())
        check(r.u32(), "memory read at 0x%08x" % address)
        return data

    # ---- breakpoints ----

    def set_breakpoint(self, address):
        request = (u32(0, 0) + struct.pack("<QQ", address, 0) + u32(1) + bytes(1024) + b"\0" +
                   u32(0) + struct.pack("<Q", 0) + u32(0, 0, 0) +  # no formal condition
                   u32(0, 0, 0) + b"\0" + u32(0))  # a program breakpoint, kept
        r = self.c.call(BPT_SET, request)
        number = r.u32()
        check(r.u32(), "breakpoint at 0x%08x" % address)
        return number

    def breakpoints(self):
        r = self.c.call(BPT_GETLIST, u32(0, 256))
        out = []
        for _ in range(r.u32()):
            number, _, space, address = r.u32(), r.u32(), r.u32(), r.u64()
            r.u64()
            enabled = r.u32()
            r.take(1024 + 1 + 4 + 8 + 4 + 4 + 4)
            kind = r.u32()
            r.take(4 + 4 + 1 + 4)
            out.append((number, address, enabled, kind))
        check(r.u32(), "breakpoint list")
        return out

    def clear_breakpoint(self, number):
        check(self.c.call(BPT_CLEAR, u32(number)).u32(), "breakpoint %d" % number)

    # ---- execution ----

    def busy_retried(self, code, arguments, patience):
        """A call that a stop still under way answers "busy" for a moment: tried again for
        `patience` seconds. False when the simulation went on running that long."""
        deadline = time.time() + patience
        while True:
            status = self.c.call(code, arguments).u32()
            if status != STATUS_TARGET_BUSY:
                check(status, "call %d" % code)
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.05)

    def resume(self, patience=10):
        return self.busy_retried(CONTINUE, b"", patience)

    def went_and_stopped(self):
        """After a continue or a step: its run begins, then ends (mode and breakpoint)."""
        self.c.mode_change((MODE_RUN,), 10)  # a stop of before it is not this run's
        return self.c.mode_change((MODE_STOP, MODE_BPT))

    def stop(self):
        check(self.c.call(STOP).u32(), "stop")

    def step(self, count):
        if not self.busy_retried(SINGLESTEP, u32(count) + b"\0\0", 10):
            check(STATUS_TARGET_BUSY, "step")

    def stopped(self):
        r = self.c.call(GETMODE)
        mode = r.u32()
        check(r.u32(), "execution mode")
        return mode != MODE_RUN


def elf_symbol(path, name):
    """The address of a symbol of a 32-bit little-endian ELF file (a function's without its
    Thumb bit)."""
    with open(path, "rb") as f:
        elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[4] != 1 or elf[5] != 1:
        raise Failure(path + " is no 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", elf, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", elf, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize)
                for i in range(shnum)]
    for s in sections:
        if s[1] != 2:  # SHT_SYMTAB
            continue
        strings = sections[s[6]]
        for at in range(s[4], s[4] + s[5], 16):
            st_name, value, _, info, _, _ = struct.unpack_from("<IIIBBH", elf, at)
            start = strings[4] + st_name
            if elf[start:elf.index(b"\0", start)].decode(errors="replace") == name:
                return value & ~1 if info & 0xF == 2 else value  # STT_FUNC
    raise Failure("no symbol %s in %s" % (name, path))


def number(text):
    return int(text, 0)


def where(t):
    return "%s stopped, PC 0x%08x" % (t.name, t.pc())


def stopped_at(t, bpt):
    at = "a BKPT instruction" if bpt == 0 else "breakpoint %d" % bpt
    return "%s stopped at %s, PC 0x%08x" % (t.name, at, t.pc())


def said_stop(t, change):
    return stopped_at(t, change[1]) if change[0] == MODE_BPT else where(t)


def targets(port):
    c = Connection(port)
    r = Reader(c.request(u32(0, 1)))
    if (r.u32(), r.u32()) != (0, 1):
        raise Failure("unexpected answer to the target list")
    r.u32()  # process id, then host, folder, user, start time and simulator type
    for _ in range(5):
        r.text()
    entries = [(r.text(), r.text(), r.u32()) for _ in range(r.u32())]
    width = min(44, max(len(e[0]) for e in entries))
    for name, kind, _ in entries:
        print("%-*s  %s" % (width, name, kind))


def main(argv):
    if len(argv) < 3:
        usage = [line.strip() for line in __doc__.splitlines() if "PORT" in line]
        raise Failure("usage:\n  " + "\n  ".join(usage))
    port, command, args = int(argv[1]), argv[2], argv[3:]
    if command == "targets":
        return targets(port)
    if not args:
        raise Failure("%s needs a target" % command)
    t = Target(port, args[0])
    args = args[1:]
    if command == "break":
        address = args[0]
        try:
            address = number(address)
        except ValueError:
            if len(args) < 2:
                raise Failure("a symbol needs the ELF file it is in")
            address = elf_symbol(args[1], address)
        print("breakpoint %d at 0x%08x on %s" % (t.set_breakpoint(address), address, t.name))
    elif command == "breaks":
        found = t.breakpoints()
        for n, address, enabled, kind in found:
            print("breakpoint %d at 0x%08x%s%s" % (n, address, "" if enabled else " (disabled)",
                                                  "" if kind == 0 else " (type %d)" % kind))
        if not found:
            print("no breakpoints on " + t.name)
    elif command == "delete":
        t.clear_breakpoint(number(args[0]))
        print("breakpoint %s deleted" % args[0])
    elif command == "run":
        t.listen()
        if t.resume(2):
            print(said_stop(t, t.went_and_stopped()))
        else:  # running already: until it stops
            print(said_stop(t, t.c.mode_change((MODE_STOP, MODE_BPT))))
    elif command == "step":
        count = number(args[0]) if args else 1
        t.listen()
        t.step(count)
        change = t.went_and_stopped()
        if change[0] == MODE_BPT:  # a breakpoint or a BKPT on the way ends the step
            print(stopped_at(t, change[1]))
        else:
            print("%s stepped %d instruction%s, PC 0x%08x" % (
                t.name, count, "s" if count != 1 else "", t.pc()))
    elif command == "regs":
        names = args or CORE_REGISTERS
        values = t.read_registers(names)
        cells = ["%-5s 0x%08x" % (n.upper(), v) for n, v in zip(names, values)]
        for i in range(0, len(cells), 4):
            print("  ".join(cells[i:i + 4]))
    elif command == "set":
        t.write_register(args[0], number(args[1]))
        print("%s = 0x%08x" % (args[0].upper(), t.read_registers([args[0]])[0]))
    elif command == "mem":
        try:
            address = number(args[0])
        except ValueError:
            if args[0].upper() in t.registers():
                address = t.read_registers([args[0]])[0]
            elif len(args) > 2:
                address = elf_symbol(args[2], args[0])
            else:
                raise Failure("%s is no register of %s (a symbol needs the ELF file it is in)"
                              % (args[0], t.name))
        count = number(args[1]) if len(args) > 1 else 16
        data = t.read_memory(address, count)
        for i in range(0, len(data), 16):
            print("0x%08x: %s" % (address + i, data[i:i + 16].hex(" ")))
    elif command == "continue":
        t.resume()  # running already when still busy
        print("running")
    elif command == "stop":
        t.listen()
        if not t.stopped():
            t.stop()
            t.c.mode_change((MODE_STOP, MODE_BPT))
        print(where(t))
    else:
        raise Failure("unknown command " + command)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except (Failure, OSError, EOFError, IndexError, ValueError) as e:
        print("%s: %s" % (sys.argv[0], e), file=sys.stderr)
        sys.exit(1)
