"""The component-debug (SKIV) server's wire form, for Python debuggers (standard library only):
frames, the greeting, the fields of an answer, and a connection that keeps the callbacks that
arrive between a call and its answer.

Every message is a frame [u32 length][payload], integers little-endian. The server greets a
connection with the 8-byte frame [hello][channel id] ([hello + 1][channel id] when it has no room
for another connection). A payload's first word is its kind: 0 a call and its answer, 1 a
callback; [7][name, NUL] binds the connection to a target. A change of execution mode comes as
the callback [1][5][mode][breakpoint number].
"""
import socket
import struct
import time

HELLO = 0x56494B53
KIND_CALL, KIND_CALLBACK, BIND = 0, 1, 7
CB_MODE_CHANGE = 5
MODE_STOP, MODE_RUN, MODE_BPT = 0, 1, 2
# How long a server has to greet a new connection before the port is taken for something else.
GREETING_SECONDS = 5


class Failure(Exception):
    """What went wrong, in one line for the user."""


def u32(*values):
    """Little-endian words; a value outside 0 .. 2^32-1 is a Failure, not a struct error."""
    for v in values:
        if not 0 <= v <= 0xFFFFFFFF:
            raise Failure("%d does not fit in 32 bits" % v)
    return struct.pack("<%dI" % len(values), *values)


class Reader:
    """The fields of a payload, in order; never reads past its end."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Failure("answer too short (%d bytes, %d more wanted at %d)"
                          % (len(self.data), n, self.pos))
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
        """A NUL-terminated text."""
        end = self.data.find(b"\0", self.pos)
        if end < 0:
            raise Failure("answer too short (a text without its end at %d)" % self.pos)
        out = self.data[self.pos:end].decode(errors="replace")
        self.pos = end + 1
        return out

    def counted(self):
        """A text given as its length (its NUL included), then the text."""
        return self.take(self.u32())[:-1].decode(errors="replace")

    def rest(self):
        return len(self.data) - self.pos


class Connection:
    """A connection to a server, greeted: `channel` is the id the server gave it."""

    def __init__(self, port, host="127.0.0.1", timeout=30, greeting=GREETING_SECONDS):
        self.port, self.timeout = port, timeout
        self.buf = b""
        self.callbacks = []
        try:
            self.sock = socket.create_connection((host, port), timeout=greeting)
        except ConnectionRefusedError:
            raise Failure("nothing listens on port %d" % port)
        except socket.timeout:
            raise Failure("port %d does not take connections" % port)
        except OverflowError:
            raise Failure("port %d is outside 1 .. 65535" % port)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.channel = self._greeting(greeting)

    def _greeting(self, seconds):
        not_server = "port %d is not a component-debug server" % self.port
        deadline = time.time() + seconds
        while True:
            if self.buf[:4] != u32(8)[:len(self.buf[:4])]:
                raise Failure(not_server + " (it spoke first, with %r)" % self.buf[:8])
            if len(self.buf) >= 12:
                break
            left = deadline - time.time()
            try:
                if left <= 0:
                    raise socket.timeout()
                self._fill(left)
            except socket.timeout:
                raise Failure(not_server + " (%s in %d s)" % (
                    "it sent no greeting" if not self.buf else "its greeting was cut short",
                    seconds))
            except EOFError:
                raise Failure(not_server + " (it closed the connection without a greeting)")
        r = Reader(self._cut())
        hello, channel = r.u32(), r.u32()
        if hello == HELLO + 1:
            raise Failure("the component-debug server on port %d has no room for another "
                          "connection" % self.port)
        if hello != HELLO:
            raise Failure(not_server + " (it said %r)" % r.data)
        return channel

    def _fill(self, timeout):
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            raise EOFError("the simulation ended (the server closed the connection)")
        self.buf += chunk

    def _cut(self):
        n = struct.unpack("<I", self.buf[:4])[0]
        out, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
        return out

    def frame(self, timeout=-1):
        """The next frame; `timeout` seconds at most (the connection's when left out, for ever
        when None): socket.timeout when none came."""
        if timeout == -1:
            timeout = self.timeout
        deadline = None if timeout is None else time.time() + timeout
        while len(self.buf) < 4 or len(self.buf) < 4 + struct.unpack("<I", self.buf[:4])[0]:
            left = None if deadline is None else deadline - time.time()
            if left is not None and left <= 0:
                raise socket.timeout("no answer within %g s" % timeout)
            self._fill(left)
        return self._cut()

    def send(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload)) + payload)

    def reply(self, timeout=-1):
        """The next frame that is not a callback; callbacks arriving first are kept."""
        while True:
            f = self.frame(timeout)
            if len(f) >= 8 and struct.unpack("<I", f[:4])[0] == KIND_CALLBACK:
                self.callbacks.append(f)
                continue
            return f

    def request(self, payload, timeout=-1):
        self.send(payload)
        return self.reply(timeout)

    def bind(self, name):
        """[7][0] once bound; the server does not answer a name it does not know."""
        return self.request(u32(BIND) + name.encode() + b"\0")

    def mode_change(self, wanted, timeout=None):
        """Waits for a mode change into one of `wanted`: (mode, breakpoint number), or None
        when none came within `timeout` seconds (None: for ever). Other changes, and other
        callbacks, are passed over."""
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
