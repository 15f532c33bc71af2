#!/usr/bin/python3
"""A scripted HTTP server for the client's tests, on a free port of 127.0.0.1 (printed first).

    http_peer.py answer FILE close|silent LOG   each connection's request head is appended to LOG,
                                               then FILE's bytes are sent and the connection is
                                               closed, or held open without another byte
    http_peer.py fuzz SEED LOG                 each connection gets a seeded mutation of a sized
                                               or chunked answer, then is closed
The test kills it when it is done.
"""
import random
import socket
import sys

SIZED = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world"
CHUNKED = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: b\r\n\r\n"
           b"5\r\nhello\r\n1;ext=1\r\n \r\n5\r\nworld\r\n0\r\n\r\n")
PIECES = [b"\r\n", b"\n", b":", b" ", b"0", b"FFFFFFFF", b"ffffffffffffffffff", b"-1", b";",
          b"Content-Length: ", b"Transfer-Encoding: chunked\r\n", b"4294967295", b"\x00", b"\xff"]


def mutate(rng):
    data = bytearray(rng.choice([SIZED, CHUNKED]))
    for _ in range(rng.randint(1, 6)):
        op = rng.randint(0, 4)
        at = rng.randint(0, len(data))
        if op == 0 and data:
            data[min(at, len(data) - 1)] = rng.randint(0, 255)
        elif op == 1:
            del data[at:at + rng.randint(1, 8)]
        elif op == 2:
            data[at:at] = rng.choice(PIECES)
        elif op == 3:
            del data[at:]
        else:
            data[at:at] = bytes(rng.randint(0, 255) for _ in range(rng.randint(1, 600)))
    return bytes(data)


def read_head(conn):
    head = b""
    conn.settimeout(10)
    try:
        while b"\r\n\r\n" not in head:
            part = conn.recv(4096)
            if not part:
                break
            head += part
    except OSError:
        pass
    return head


def main():
    mode = sys.argv[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    if mode == "answer":
        with open(sys.argv[2], "rb") as f:
            answer = f.read()
        hold = sys.argv[3] == "silent"
        log = sys.argv[4]
    else:
        rng = random.Random(int(sys.argv[2]))
        log = sys.argv[3]
    held = []
    while True:
        conn, _ = server.accept()
        head = read_head(conn)
        with open(log, "ab") as f:
            f.write(head)
        try:
            conn.sendall(answer if mode == "answer" else mutate(rng))
        except OSError:
            pass
        if mode == "answer" and hold:
            held.append(conn)
        else:
            conn.close()


if __name__ == "__main__":
    main()
