#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A CDDBP server on 127.0.0.1 that lies in the way its first argument names. It prints its port on
# the first line of its output, then serves until it is killed. Every disc is "rock 0badc0de".
import socket
import sys
import threading
import time

mode = sys.argv[1]

HOSTILE_TITLES = [
    "../../escaped",
    "/tmp/absolute",
    "tab\there\x01\x1b[2Jand escape",
    "..",
    "line\nfeed",
    "x" * 300,
]


def record(titles):
    lines = ["210 rock 0badc0de", "# xmcd", "#", "# Track frame offsets:"]
    lines += ["#\t%d" % (150 + 20 * i) for i in range(len(titles))]
    lines += ["#", "# Disc length: 100 seconds", "#", "# Revision: 0", "# Submitted via: lying 1.0", "#"]
    lines += ["DISCID=0badc0de", "DTITLE=Artist / Album", "DYEAR=2001",
              "DGENRE=Rock"]
    lines += ["TTITLE%d=%s" % (i, t.replace("\n", "\\n").replace("\t", "\\t")) for i, t in enumerate(titles)]
    lines += ["EXTD=", "PLAYORDER=", "."]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def endless(conn, line):
    while True:
        conn.sendall(line * 256)


def serve(conn):
    reader = conn.makefile("rb")
    if mode == "silent":
        reader.readline()  # holds the connection open and says nothing
        time.sleep(3600)
    if mode == "bad-greeting":
        conn.sendall(b"999 \x00\x07\xff what\r\n")
        return
    conn.sendall(b"201 lying CDDBP server ready\r\n")
    while True:
        line = reader.readline()
        if not line:
            return
        cmd = line.decode("utf-8", "replace").strip().lower()
        if cmd.startswith("cddb hello"):
            conn.sendall(b"200 hello\r\n")
        elif cmd.startswith("proto"):
            conn.sendall(b"201 OK, protocol version now: 6\r\n")
        elif cmd.startswith("cddb query"):
            if mode == "endless-query":
                conn.sendall(b"211 close matches\r\n")
                endless(conn, b"rock 0badc0de Artist / Album\r\n")
            if mode == "wrong-status":
                conn.sendall(b"210 rock 0badc0de\r\nDTITLE=x\r\n.\r\n")
            else:
                conn.sendall(b"200 rock 0badc0de Artist / Album\r\n")
            if mode == "closes-after-query":
                conn.shutdown(socket.SHUT_RDWR)
                return
        elif cmd.startswith("cddb read"):
            if mode == "endless-read":
                conn.sendall(b"210 rock 0badc0de\r\n# xmcd\r\nDISCID=0badc0de\r\n")
                endless(conn, b"TTITLE0=" + b"y" * 120 + b"\r\n")
            elif mode == "trickle":
                conn.sendall(b"210 rock 0badc0de\r\n# xmcd\r\n")
                while True:  # a line now and then, each well inside the per-read time-out
                    conn.sendall(b"# z\r\n")
                    time.sleep(0.2)
            elif mode == "closes-mid-reply":
                conn.sendall(record(["one", "two", "three"])[:70])
                conn.shutdown(socket.SHUT_RDWR)
                return
            elif mode == "malformed":
                conn.sendall(b"210 rock 0badc0de\r\nTTITLE=\r\nTTITLE99999999999999=big\r\n=\r\nTTITLE-1=neg\r\n"
                             b"TTITLE0\r\n\x00\x01\x02\r\n.\r\n")
            else:
                conn.sendall(record(HOSTILE_TITLES))
        elif cmd.startswith("quit"):
            conn.sendall(b"230 bye\r\n")
            return
        else:
            conn.sendall(b"500 unknown command\r\n")


def guarded(conn):
    try:
        serve(conn)
    except OSError:
        pass
    finally:
        conn.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
while True:
    c, _ = listener.accept()
    threading.Thread(target=guarded, args=(c,), daemon=True).start()
