#!/usr/bin/env python3
"""Packet pipe server for the controller's tests.

Listens on 127.0.0.1, port 0, and prints "PORT <n>". Takes one client. Every packet the client
sends is printed as "RECV <hex>" (header included). Commands on standard input, one a line:
  welcome | goodbye | close
  data <status hex> <frame hex>
  burst <count> <length>      count data packets, status 0x0010, frames of a counting pattern
  raw <hex>                   bytes as they are
  sync                        prints "SYNC" once everything before it was sent
"""
import socket
import sys
import threading


def packet(kind, payload):
    return bytes([0x53, kind, len(payload) & 0xFF, len(payload) >> 8]) + payload


def reader(conn, out_lock):
    buffered = b""
    while True:
        try:
            chunk = conn.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        buffered += chunk
        while len(buffered) >= 4:
            total = 4 + (buffered[2] | (buffered[3] << 8))
            if len(buffered) < total:
                break
            with out_lock:
                print("RECV " + buffered[:total].hex(), flush=True)
            buffered = buffered[total:]
    with out_lock:
        print("EOF", flush=True)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    listener.close()
    out_lock = threading.Lock()
    threading.Thread(target=reader, args=(conn, out_lock), daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        try:
            if command == "welcome":
                conn.sendall(packet(2, bytes([0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0])))
            elif command == "goodbye":
                conn.sendall(packet(4, b""))
            elif command == "close":
                # Shut down first: a plain close leaves the stream open while the reading
                # thread still waits in recv.
                conn.shutdown(socket.SHUT_RDWR)
                conn.close()
            elif command == "data":
                status = int(words[1], 16)
                frame = bytes.fromhex(words[2]) if len(words) > 2 else b""
                conn.sendall(packet(3, bytes([status & 0xFF, status >> 8]) + frame))
            elif command == "burst":
                count, length = int(words[1]), int(words[2])
                for n in range(count):
                    frame = bytes([0xFF] * 6 + [(n + i) & 0xFF for i in range(length - 6)])
                    conn.sendall(packet(3, bytes([0x10, 0x00]) + frame))
            elif command == "raw":
                conn.sendall(bytes.fromhex(words[1]))
        except OSError:
            pass
        if command == "sync":
            with out_lock:
                print("SYNC", flush=True)
    try:
        conn.close()
    except OSError:
        pass


if __name__ == "__main__":
    main()
