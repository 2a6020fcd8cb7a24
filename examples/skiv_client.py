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
    python3 examples/skiv_client.py PORT faults TARGET       (the fault status registers)
    python3 examples/skiv_client.py PORT continue TARGET     (runs on, without waiting)
    python3 examples/skiv_client.py PORT stop TARGET

TARGET is an instance name below the board's top, as `targets` lists them (cpu0, cpu1,
kdr_tqb2.UART0, ...). Breakpoints, and the state of the run, stay in the simulation between
commands. A symbol is looked up in the symbol table of ELF (the image the processor runs). A
code address with its Thumb bit set (a function pointer's value) means the instruction at the
even address. A BKPT instruction stops the run as a breakpoint does; `set TARGET pc ADDRESS`
moves on past it. `regs` without names shows a processor's core registers and all the
registers of any other target (a peripheral's). A processor's fault status and address
registers (CFSR, HFSR, MMFAR, BFAR, SFSR, SFAR) are read by name from its system control
block; `faults` shows them with their set bits named.

The wire form is in skiv_wire.py beside this file. After [7][name, NUL] binds a connection to
a target, every call is [0][call code][arguments] and is answered by [0][call code][results]
[status].
"""
import difflib
import os
import socket
import struct
import sys
import time

sys.dont_write_bytecode = True  # the codec beside this file, imported without a cache folder
from skiv_wire import (BIND, CB_MODE_CHANGE, KIND_CALL, MODE_BPT, MODE_RUN, MODE_STOP,
                       Connection, Failure, Reader, u32)

# Call codes.
ADDCALLBACK, BYPASS = 4, 6
BPT_GETLIST, BPT_SET, BPT_CLEAR = 7, 8, 9
GETMODE, SINGLESTEP, CONTINUE, STOP = 14, 15, 17, 18
MEM_READ, REG_GETMAP, REG_WRITE, REG_READ = 25, 28, 30, 31
ALL_GROUPS = 0xFFFFFFFF
STATUS_TARGET_BUSY = 8
STATUS_TEXTS = ["OK", "GeneralError", "UnknownCommand", "IllegalArgument", "CmdNotSupported",
                "ArgNotSupported", "InsufficientResources", "TargetNotResponding", "TargetBusy",
                "BufferSize", "SecurityViolation", "PermissionDenied"]
CORE_REGISTERS = ["R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11",
                  "R12", "SP", "LR", "PC", "XPSR"]
# The fault status and address registers of the system control block, by their addresses, and
# the names of their bits.
FAULT_REGISTERS = {"CFSR": 0xE000ED28, "HFSR": 0xE000ED2C, "MMFAR": 0xE000ED34,
                   "BFAR": 0xE000ED38, "SFSR": 0xE000EDE4, "SFAR": 0xE000EDE8}
FAULT_BITS = {
    "CFSR": {0: "IACCVIOL", 1: "DACCVIOL", 3: "MUNSTKERR", 4: "MSTKERR", 5: "MLSPERR",
             7: "MMARVALID", 8: "IBUSERR", 9: "PRECISERR", 10: "IMPRECISERR", 11: "UNSTKERR",
             12: "STKERR", 13: "LSPERR", 15: "BFARVALID", 16: "UNDEFINSTR", 17: "INVSTATE",
             18: "INVPC", 19: "NOCP", 20: "STKOF", 24: "UNALIGNED", 25: "DIVBYZERO"},
    "HFSR": {1: "VECTTBL", 30: "FORCED", 31: "DEBUGEVT"},
    "SFSR": {0: "INVEP", 1: "INVIS", 2: "INVER", 3: "AUVIOL", 4: "INVTRAN", 5: "LSPERR",
             6: "SFARVALID", 7: "LSERR"},
}
# An address register holds a fault's address when this bit of its status register is set.
FAULT_VALID = {"MMFAR": ("CFSR", 7), "BFAR": ("CFSR", 15), "SFAR": ("SFSR", 6)}

# Each command: its arguments after the target (the required ones, then the optional ones);
# None for a command without a target.
COMMANDS = {
    "targets": None,
    "break": (["ADDRESS|SYMBOL"], ["ELF"]),
    "breaks": ([], []),
    "delete": (["NUMBER"], []),
    "run": ([], []),
    "step": ([], ["N"]),
    "regs": ([], ["REGISTER..."]),
    "set": (["REGISTER", "VALUE"], []),
    "mem": (["ADDRESS|REGISTER|SYMBOL"], ["BYTES", "ELF"]),
    "faults": ([], []),
    "continue": ([], []),
    "stop": ([], []),
}


def check(status, what):
    if status != 0:
        text = STATUS_TEXTS[status] if status < len(STATUS_TEXTS) else str(status)
        raise Failure("%s: %s" % (what, text))


def number(text, what, low=0, high=0xFFFFFFFFFFFFFFFF):
    """A number as Python reads it (16, 0x10, 0b10000), within [low, high]."""
    try:
        value = int(text, 0)
    except ValueError:
        raise Failure("%s must be a number, not %r" % (what, text))
    if value < low:
        raise Failure("%s must be %d or more, not %s" % (what, low, text))
    if value > high:
        shown = ("0x%x" if high > 0xFFFF else "%d") % high
        raise Failure("%s must be at most %s, not %s" % (what, shown, text))
    return value


def is_number(text):
    try:
        int(text, 0)
        return True
    except ValueError:
        return False


def nearest(name, names):
    """The names most like `name`, case aside."""
    lower = {}
    for n in names:
        lower.setdefault(n.lower(), n)
    found = difflib.get_close_matches(name.lower(), list(lower), n=3, cutoff=0.6)
    ends = [n for n in lower if n.endswith("_" + name.lower()) and n not in found]
    return [lower[n] for n in found + ends[:3]]


# ---- what the server answers ----

def read_target_list(r):
    """The broker's short target list: [(name, kind)]."""
    if (r.u32(), r.u32()) != (KIND_CALL, 1):
        raise Failure("unexpected answer to the target list")
    r.u32()  # process id, then host, folder, user, start time and simulator type
    for _ in range(5):
        r.text()
    entries = [(r.text(), r.text(), r.u32())[:2] for _ in range(r.u32())]
    return entries


def read_register_map(r):
    """A register map: name -> register number, in the map's order."""
    count = r.u32()
    check(r.u32(), "register map")
    out = {}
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
        out.setdefault(name, number)
    return out


def read_register_values(r, wanted):
    count = r.u32()
    if count != wanted:
        raise Failure("%d register values for %d registers" % (count, wanted))
    out = []
    for _ in range(count):
        r.u32()
        out.append(struct.unpack("<Q", r.take(16)[:8])[0])
        r.take(2 + 1 + 4)
    check(r.u32(), "register read")
    return out


def read_breakpoint_list(r):
    """[(number, address, enabled, kind)]."""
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


def elf_symbol_in(elf, name):
    """The address of a symbol of the image `elf` (the bytes of a 32-bit little-endian ELF
    file), a function's without its Thumb bit; None when it has no such symbol."""
    if elf[:4] != b"\x7fELF" or len(elf) < 0x34 or elf[4] != 1 or elf[5] != 1:
        raise Failure("no 32-bit little-endian ELF file")
    try:
        shoff, = struct.unpack_from("<I", elf, 0x20)
        shentsize, shnum = struct.unpack_from("<HH", elf, 0x2E)
        if shentsize < 40:
            raise Failure("an ELF file with section headers of %d bytes" % shentsize)
        sections = [struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize)
                    for i in range(shnum)]
        for s in sections:
            if s[1] != 2 or s[6] >= len(sections):  # SHT_SYMTAB, with its strings
                continue
            strings = sections[s[6]]
            for at in range(s[4], s[4] + s[5] - 15, 16):
                st_name, value, _, info, _, _ = struct.unpack_from("<IIIBBH", elf, at)
                start = strings[4] + st_name
                end = elf.find(b"\0", start)
                if start < len(elf) and end >= 0 and elf[start:end] == name.encode():
                    return value & ~1 if info & 0xF == 2 else value  # STT_FUNC
    except struct.error:
        raise Failure("an ELF file cut short")
    return None


def elf_symbol(path, name):
    try:
        with open(path, "rb") as f:
            elf = f.read()
    except OSError as e:
        raise Failure("cannot read the ELF file %s: %s" % (path, e.strerror or e))
    try:
        value = elf_symbol_in(elf, name)
    except Failure as e:
        raise Failure("%s: %s" % (path, e))
    if value is None:
        raise Failure("no symbol %s in %s" % (name, path))
    return value


# ---- a target ----

class Target:
    def __init__(self, port, name):
        self.c = Connection(port)
        self.name = self.resolve(name)
        self.c.send(u32(BIND) + self.name.encode() + b"\0")
        try:
            bound = self.c.reply(10)
        except socket.timeout:
            raise Failure("the server does not bind %s" % self.name)
        if bound != u32(BIND, 0):
            raise Failure("the server does not bind %s" % self.name)
        # Protocol 7.0: addresses of 8 bytes, texts up to 1023 characters.
        version = b"LORV_VERSION 7.0\0"
        check(self.call(BYPASS, u32(len(version)) + version + u32(0)).u32(), "version")
        self._registers = None

    def resolve(self, name):
        """The listed name `name` stands for: itself, or a full name below the top (the
        form -b and -a take)."""
        names = [n for n, _ in read_target_list(Reader(self.c.request(u32(KIND_CALL, 1))))]
        if name in names:
            return name
        top, _, below = name.partition(".")
        if below in names and top in names and not any(n.startswith(top + ".") for n in names):
            return below
        close = nearest(name, names)
        if close:
            raise Failure("no target %s; did you mean %s?" % (name, " or ".join(close)))
        tops = sorted((n for n in names if "." not in n), key=str.lower)
        raise Failure("no target %s; the targets include %s (`targets` lists all %d)"
                      % (name, ", ".join(tops), len(names)))

    def listen(self):
        """From here on the target's mode changes come to this connection."""
        enables = bytearray(16)
        enables[CB_MODE_CHANGE] = 1
        check(self.call(ADDCALLBACK, bytes(enables)).u32(), "callbacks")

    def call(self, code, arguments=b""):
        """A call on the bound target: a Reader positioned after the answer's header."""
        r = Reader(self.c.request(u32(KIND_CALL, code) + arguments))
        if (r.u32(), r.u32()) != (KIND_CALL, code):
            raise Failure("unexpected answer to call %d" % code)
        return r

    # ---- registers ----

    def registers(self):
        """Name -> register number, from the target's register map."""
        if self._registers is None:
            self._registers = read_register_map(self.call(REG_GETMAP, u32(ALL_GROUPS, 0, 1024)))
        return self._registers

    def is_processor(self):
        return "PC" in self.registers()

    def register_name(self, name):
        """The map's name for `name` (case aside); a fault register's name for a processor
        that does not list it; a Failure naming the nearest otherwise."""
        numbers = self.registers()
        if name in numbers:
            return name
        for key in numbers:
            if key.lower() == name.lower():
                return key
        if self.is_processor() and name.upper() in FAULT_REGISTERS:
            return name.upper()
        close = nearest(name, list(numbers) + (list(FAULT_REGISTERS) if self.is_processor()
                                               else []))
        hint = "; did you mean %s?" % " or ".join(close) if close else (
            "; `regs %s` lists them" % self.name if not self.is_processor() else "")
        raise Failure("%s has no register %s%s" % (self.name, name, hint))

    def read_registers(self, names):
        """The values of the named registers (the map's names, or fault registers)."""
        numbers = self.registers()
        mapped = [n for n in names if n in numbers]
        values = {}
        if mapped:
            records = b"".join(u32(numbers[n]) + bytes(16) + struct.pack("<HBI", 0, 0, 0)
                               for n in mapped)
            got = read_register_values(self.call(REG_READ, u32(len(mapped)) + records + b"\0"),
                                       len(mapped))
            values.update(zip(mapped, got))
        for n in names:
            if n not in values:
                data = self.read_memory(FAULT_REGISTERS[n], 4)
                if len(data) != 4:
                    raise Failure("%s of %s is not readable" % (n, self.name))
                values[n] = struct.unpack("<I", data)[0]
        return [values[n] for n in names]

    def write_register(self, name, value):
        if name not in self.registers():
            raise Failure("%s cannot be written here: `mem` reads it, nothing writes it" % name)
        record = u32(self.registers()[name]) + struct.pack("<Q", value) + bytes(8)
        record += struct.pack("<HBI", 0, 0, 0)
        r = self.call(REG_WRITE, u32(1) + record + u32(1))
        written = r.u32()
        check(r.u32(), "register write")
        if written != 1:
            raise Failure("register %s not written" % name)

    def pc(self):
        return self.read_registers(["PC"])[0]

    # ---- memory ----

    def read_memory(self, address, count):
        location = u32(0, 0) + struct.pack("<Q", address)  # overlay, memory space 0
        r = self.call(MEM_READ, location + u32(count, 1) + b"\0")
        data = r.take(r.u32())
        check(r.u32(), "memory read at 0x%08x" % address)
        return data

    # ---- breakpoints ----

    def set_breakpoint(self, address):
        request = (u32(0, 0) + struct.pack("<QQ", address, 0) + u32(1) + bytes(1024) + b"\0" +
                   u32(0) + struct.pack("<Q", 0) + u32(0, 0, 0) +  # no formal condition
                   u32(0, 0, 0) + b"\0" + u32(0))  # a program breakpoint, kept
        r = self.call(BPT_SET, request)
        number = r.u32()
        check(r.u32(), "breakpoint at 0x%08x" % address)
        return number

    def breakpoints(self):
        return read_breakpoint_list(self.call(BPT_GETLIST, u32(0, 256)))

    def clear_breakpoint(self, number):
        check(self.call(BPT_CLEAR, u32(number)).u32(), "breakpoint %d" % number)

    # ---- execution ----

    def busy_retried(self, code, arguments, patience):
        """A call that a stop still under way answers "busy" for a moment: tried again for
        `patience` seconds. False when the simulation went on running that long."""
        deadline = time.time() + patience
        while True:
            status = self.call(code, arguments).u32()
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
        check(self.call(STOP).u32(), "stop")

    def step(self, count):
        if not self.busy_retried(SINGLESTEP, u32(count) + b"\0\0", 10):
            check(STATUS_TARGET_BUSY, "step")

    def stopped(self):
        r = self.call(GETMODE)
        mode = r.u32()
        check(r.u32(), "execution mode")
        return mode != MODE_RUN


# ---- what the commands print ----

def where(t):
    return "%s stopped, PC 0x%08x" % (t.name, t.pc())


def stopped_at(t, bpt):
    at = "a BKPT instruction" if bpt == 0 else "breakpoint %d" % bpt
    return "%s stopped at %s, PC 0x%08x" % (t.name, at, t.pc())


def said_stop(t, change):
    return stopped_at(t, change[1]) if change[0] == MODE_BPT else where(t)


def show_registers(names, values):
    if all(len(n) <= 5 for n in names):
        cells = ["%-5s 0x%08x" % (n, v) for n, v in zip(names, values)]
        for i in range(0, len(cells), 4):
            print("  ".join(cells[i:i + 4]))
    else:
        width = max(len(n) for n in names)
        for n, v in zip(names, values):
            print("%-*s 0x%08x" % (width, n, v))


def show_faults(t):
    names = list(FAULT_REGISTERS)
    values = dict(zip(names, t.read_registers(names)))
    for n in names:
        v = values[n]
        if n in FAULT_BITS:
            note = " ".join(bit for at, bit in sorted(FAULT_BITS[n].items()) if v >> at & 1)
        else:
            status, bit = FAULT_VALID[n]
            note = "valid" if values[status] >> bit & 1 else "not valid"
        print(("%-5s 0x%08x  %s" % (n, v, note)).rstrip())


def targets(port):
    c = Connection(port)
    entries = read_target_list(Reader(c.request(u32(KIND_CALL, 1))))
    width = min(44, max([len(e[0]) for e in entries] or [0]))
    for name, kind in entries:
        print("%-*s  %s" % (width, name, kind))


def code_address(t, args):
    """A breakpoint's address: a number, or a symbol of the ELF file given; bit 0 (Thumb)
    cleared."""
    if is_number(args[0]):
        return number(args[0], "ADDRESS")
    if len(args) < 2:
        raise Failure("%s is no address: a symbol needs the ELF file it is in" % args[0])
    return elf_symbol(args[1], args[0])


def memory_place(t, args):
    """mem's address and byte count: ADDRESS|REGISTER|SYMBOL [BYTES] [ELF], in this order,
    BYTES or ELF left out as they may be."""
    rest = args[1:]
    count, elf = 16, None
    if rest and is_number(rest[0]):
        count = number(rest.pop(0), "BYTES", 1, 0xFFFFFFFF)
    if rest:
        elf = rest.pop(0)
    if rest:
        raise Failure("mem takes ADDRESS|REGISTER|SYMBOL [BYTES] [ELF], not %s" % " ".join(args))
    if elf is not None and not os.path.isfile(elf):
        raise Failure("no file %s (mem takes ADDRESS|REGISTER|SYMBOL [BYTES] [ELF])" % elf)
    if is_number(args[0]):
        return number(args[0], "ADDRESS"), count
    numbers = t.registers()
    for key in numbers:
        if key.lower() == args[0].lower():
            return t.read_registers([key])[0], count
    if elf is None:
        raise Failure("%s is no register of %s (a symbol needs the ELF file it is in)"
                      % (args[0], t.name))
    return elf_symbol(elf, args[0]), count


def run_command(port, command, target, args):
    t = Target(port, target)
    if command == "break":
        address = code_address(t, args)
        even = address & ~1
        note = "" if even == address else " (0x%08x without its Thumb bit)" % address
        print("breakpoint %d at 0x%08x on %s%s" % (t.set_breakpoint(even), even, t.name, note))
    elif command == "breaks":
        found = t.breakpoints()
        for n, address, enabled, kind in found:
            print("breakpoint %d at 0x%08x%s%s" % (n, address, "" if enabled else " (disabled)",
                                                  "" if kind == 0 else " (type %d)" % kind))
        if not found:
            print("no breakpoints on " + t.name)
    elif command == "delete":
        n = number(args[0], "NUMBER", 0, 0xFFFFFFFF)
        t.clear_breakpoint(n)
        print("breakpoint %d deleted" % n)
    elif command == "run":
        t.listen()
        if t.resume(2):
            print(said_stop(t, t.went_and_stopped()))
        else:  # running already: until it stops
            print(said_stop(t, t.c.mode_change((MODE_STOP, MODE_BPT))))
    elif command == "step":
        count = number(args[0], "a step count", 1, 0xFFFFFFFF) if args else 1
        t.listen()
        t.step(count)
        change = t.went_and_stopped()
        if change[0] == MODE_BPT:  # a breakpoint or a BKPT on the way ends the step
            print(stopped_at(t, change[1]))
        else:
            print("%s stepped %d instruction%s, PC 0x%08x" % (
                t.name, count, "s" if count != 1 else "", t.pc()))
    elif command == "regs":
        if args:
            names = [t.register_name(n) for n in args]
        else:
            names = CORE_REGISTERS if t.is_processor() else list(t.registers())
        if not names:
            print("%s has no registers" % t.name)
            return
        show_registers(names, t.read_registers(names))
    elif command == "set":
        name = t.register_name(args[0])
        t.write_register(name, number(args[1], "VALUE"))
        print("%s = 0x%08x" % (name, t.read_registers([name])[0]))
    elif command == "mem":
        address, count = memory_place(t, args)
        data = t.read_memory(address, count)
        for i in range(0, len(data), 16):
            print("0x%08x: %s" % (address + i, data[i:i + 16].hex(" ")))
    elif command == "faults":
        if not t.is_processor():
            raise Failure("%s is no processor: it has no fault registers" % t.name)
        show_faults(t)
    elif command == "continue":
        t.resume()  # running already when still busy
        print("running")
    elif command == "stop":
        t.listen()
        if not t.stopped():
            t.stop()
            t.c.mode_change((MODE_STOP, MODE_BPT))
        print(where(t))


def usage(command):
    required, optional = COMMANDS[command]
    return " ".join(["PORT", command, "TARGET"] + required + ["[%s]" % o for o in optional])


def main(argv):
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        if len(argv) == 2 and argv[1] in ("-h", "--help"):
            print("\n".join(line.strip() for line in __doc__.splitlines() if "PORT" in line))
            return
        raise Failure("usage: %s PORT COMMAND [TARGET ...] (commands: %s; -h shows each)"
                      % (argv[0], ", ".join(COMMANDS)))
    port = number(argv[1], "PORT", 1, 65535)
    command, args = argv[2], argv[3:]
    if command not in COMMANDS:
        close = nearest(command, list(COMMANDS))
        raise Failure("unknown command %s%s (commands: %s)" % (
            command, "; did you mean %s?" % close[0] if close else "", ", ".join(COMMANDS)))
    if COMMANDS[command] is None:
        if args:
            raise Failure("%s takes no arguments (PORT %s)" % (command, command))
        return targets(port)
    if not args:
        raise Failure("%s needs a target: %s (`targets` lists them)" % (command, usage(command)))
    required, optional = COMMANDS[command]
    given = args[1:]
    if len(given) < len(required):
        raise Failure("%s misses %s: %s" % (command, " and ".join(required[len(given):]),
                                             usage(command)))
    if len(given) > len(required) + len(optional) and not optional[-1:] == ["REGISTER..."]:
        most = len(required) + len(optional)
        raise Failure("%s takes at most %d argument%s after the target: %s" % (
            command, most, "" if most == 1 else "s", usage(command)))
    run_command(port, command, args[0], given)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except socket.timeout as e:
        print("%s: the server did not answer (%s)" % (sys.argv[0], e), file=sys.stderr)
        sys.exit(1)
    except (Failure, OSError, EOFError, ValueError, struct.error) as e:
        print("%s: %s" % (sys.argv[0], e), file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print("%s: interrupted" % sys.argv[0], file=sys.stderr)
        sys.exit(130)
