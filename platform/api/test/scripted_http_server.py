#!/usr/bin/env python3
"""A scripted HTTP server for the SDK's service tests, on a free port of 127.0.0.1.

Usage: scripted_http_server.py [--listen ADDRESS:PORT] PORT_FILE RECORD_DIR ANSWER...

--listen puts it on ADDRESS and PORT instead (port 0: a free one), as the live tests do on the
GGSN's tun. Writes its port into PORT_FILE once it listens. Connection n (from 0) is answered with the bytes
of the n-th ANSWER file (the last one for any later connection) once its request is in: the head
up to the blank line and the body its Content-Length gives. The request is kept in
RECORD_DIR/request-n before the answer goes. An ANSWER named "silent" sends nothing and holds the
connection until the peer closes it.
"""
import os
import socket
import sys


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def main():
    args = sys.argv[1:]
    address, port = "127.0.0.1", 0
    if args[0] == "--listen":
        address, _, port = args[1].rpartition(":")
        port = int(port)
        args = args[2:]
    port_file, record_dir, answers = args[0], args[1], args[2:]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, port))
    server.listen(4)
    with open(port_file + ".part", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".part", port_file)
    n = 0
    while True:
        conn, _ = server.accept()
        conn.settimeout(30)
        try:
            request = read_request(conn)
            with open(os.path.join(record_dir, "request-%d.part" % n), "wb") as f:
                f.write(request)
            os.rename(os.path.join(record_dir, "request-%d.part" % n), os.path.join(record_dir, "request-%d" % n))
            answer = answers[min(n, len(answers) - 1)]
            if os.path.basename(answer) == "silent":
                while conn.recv(4096):
                    pass
            else:
                with open(answer, "rb") as f:
                    conn.sendall(f.read())
        except OSError:
            pass
        finally:
            conn.close()
        n += 1


if __name__ == "__main__":
    main()
