#!/usr/bin/env python3
"""The sample application's name lookup and TCP echo from the booted image on the live network.

The simulator boots the firmware with the sample application from reset, as osmo-bts-trx's
transceiver, with a card of the HLR's subscriber 1004 in slot 0. The application registers,
attaches, activates its context on APN "internet" through osmo-sgsn and osmo-ggsn, then looks up
"echo.test" and sends a line to the TCP echo service (port 7) at that address. In the GGSN's
network namespace the check serves both on the GGSN's tun address, which osmo-ggsn hands out as
the context's DNS server: a DNS server that answers "echo.test" with that address (any other name
with "no such name") and an echo server on port 7; the server leaves the first lookup's four
tries unanswered. Passes when the application says it asks again, then prints the address and
the 12 bytes back, and the echo server saw them.
"""
import os
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
import hxnet  # noqa: E402

CARD = os.path.join(HERE, "..", "..", "scripts", "network", "subscriber_1004_card.json")
IMSI = "001010000000004"      # the card's
NAMESPACE = "hx-net-ggsn"
TUN = "10.45.0.1"             # the GGSN's tun: the context's DNS server, and the echo server's host
RUN_SECONDS = 90              # the echo came at 15 s; a BTS that restarts first takes 20-30 s more
TICKS_PER_SECOND = 16384      # the trace's stamps
LOOKUP_TRIES_PER_SERVER = 4   # the module's resolver: tries at 0, 1, 2 and 4 s, given up at 7 s
WANTED = [r"demo: echo\.test is 10\.45\.0\.1", r"demo: TCP echo, 12 bytes back"]


def question(query):
    """(name, offset of its terminating zero) of a DNS query's question, None for what is no query."""
    if len(query) < 17:
        return None
    end, labels = 12, []
    while end < len(query) and query[end] != 0:
        size = query[end]
        if size > 63 or end + 1 + size >= len(query):
            return None
        labels.append(query[end + 1:end + 1 + size].decode("ascii", "replace").lower())
        end += 1 + size
    return (".".join(labels), end) if end < len(query) else None


def query_name(query):
    """The name a DNS query asks for, None for what is no query."""
    q = question(query)
    return q[0] if q else None


def dns_answer(query, names=("echo.test",)):
    """The answer to a query for one of `names` (A: the tun's address), "no such name" for any
    other; None for what is no query."""
    q = question(query)
    if q is None:
        return None
    name, end = q
    question_end = end + 5
    if question_end > len(query):
        return None
    qtype = int.from_bytes(query[end + 1:end + 3], "big")
    known = name in names
    answers = 1 if known and qtype == 1 else 0
    header = query[0:2] + bytes([0x81 | (query[2] & 0x01), 0x80 if known else 0x83]) + \
        b"\x00\x01" + answers.to_bytes(2, "big") + b"\x00\x00\x00\x00"
    answer = header + query[12:question_end]
    if answers:
        answer += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + socket.inet_aton(TUN)
    return answer


class Peers:
    """The DNS and echo servers on the tun's address, made in the GGSN's namespace by a thread
    that entered it (sockets keep the namespace they were made in)."""

    def __init__(self, names=("echo.test",), unanswered=0):
        self.names = names
        self.unanswered = unanswered   # so many first queries get no answer, as if lost on the way
        self.error = None
        self.echoed = 0
        self.queries = 0
        self.asked = []   # (time.monotonic(), query) of each query
        self.stop = threading.Event()
        ready = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(ready,), daemon=True)
        self.thread.start()
        ready.wait(10)

    def serve(self, ready):
        try:
            hxnet.enter_netns(NAMESPACE)
            dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            dns.bind((TUN, 53))
            echo = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            echo.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            echo.bind((TUN, 7))
            echo.listen(4)
        except OSError as e:
            self.error = "the servers in the GGSN's namespace: %s" % e
            ready.set()
            return
        ready.set()
        dns.settimeout(0.2)
        echo.settimeout(0.2)
        with dns, echo:
            while not self.stop.is_set():
                try:
                    query, peer = dns.recvfrom(512)
                    self.queries += 1
                    self.asked.append((time.monotonic(), query))
                    answer = dns_answer(query, self.names)
                    if answer and self.queries > self.unanswered:
                        dns.sendto(answer, peer)
                except socket.timeout:
                    pass
                try:
                    conn, _ = echo.accept()
                    threading.Thread(target=self.echo_one, args=(conn,), daemon=True).start()
                except socket.timeout:
                    pass

    def echo_one(self, conn):
        conn.settimeout(30)
        with conn:
            try:
                while True:
                    data = conn.recv(4096)
                    if not data:
                        return
                    self.echoed += len(data)
                    conn.sendall(data)
            except OSError:
                return

    def close(self):
        self.stop.set()
        self.thread.join(5)


def start_image(sim_program, flash, seconds, *options, show=None):
    """The booted image paced as the cell's transceiver for `seconds`, with the card in slot 0,
    started: its output is read line by line (the process's `trace`); with `show`, the simulator
    prints each line as it comes (--trace-live) and `show` is given each, else its trace comes
    when the run ends. An MM context of the card that an earlier boot left
    in osmo-sgsn (its switch-off's detach lost) is ended first, so that each run attaches
    afresh; the soak and the registration check count such left-overs. With the option
    --do-from-stdin the simulator's input is the returned process's stdin, for actions while it
    runs."""
    try:
        if hxnet.sgsn_forget(IMSI):
            print("note: osmo-sgsn still held the MM context of %s from an earlier boot: ended it" % IMSI, flush=True)
    except RuntimeError as e:   # the run shows what the context left does
        print("note: %s" % e, flush=True)
    sim = subprocess.Popen(["chrt", "--rr", "1", sim_program, "--flash", flash, "--time", str(seconds), "--paced",
                            "--trx", "127.0.0.1:5700", "--trace-live" if show else "--trace", "--sim", "0:" + CARD, *options],
                           stdin=subprocess.PIPE if "--do-from-stdin" in options else None,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    sim.trace = Trace(sim.stdout, show)
    return sim


class Trace:
    """A process's output, read by a thread line by line as it comes."""

    def __init__(self, stream, show=None):
        self.lines = []
        self.show = show
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            self.lines.append(line)
            if self.show:
                try:
                    self.show(line.rstrip("\n"))
                except Exception:   # what is shown fails, the reading goes on: a full pipe would stall the run
                    self.show = None

    def text(self, seconds=10):
        """All of it, once the stream ended (or as far as it came within `seconds`)."""
        self.thread.join(seconds)
        return "".join(self.lines)


def finish_image(sim, seconds):
    """The started image's output and exit status once its run of `seconds` is over. The
    simulator never outlives the call, also when the caller is interrupted."""
    try:
        if sim.stdin:
            try:
                sim.stdin.close()
            except OSError:   # it ended meanwhile
                pass
        sim.wait(timeout=seconds + 60)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()
    finally:
        if sim.poll() is None:   # interrupted: no transceiver is left on the BTS's ports
            sim.kill()
            sim.wait()
    return sim.trace.text(), sim.returncode


def run_image(sim_program, flash, seconds, *options):
    """start_image and finish_image: the run's output and exit status."""
    return finish_image(start_image(sim_program, flash, seconds, *options), seconds)


def run_with_peers(sim_program, flash, seconds, *options, unanswered=0):
    """run_image with the DNS and echo servers on the GGSN's tun, the first `unanswered` queries
    left without an answer: its output, its exit status and the peers; no output when the servers
    could not start (peers.error says why)."""
    peers = Peers(unanswered=unanswered)
    if peers.error:
        return None, None, peers
    try:
        out, status = run_image(sim_program, flash, seconds, *options)
    finally:
        peers.close()
    return out, status, peers


def check(a, flash):
    # The first lookup's four tries go unanswered, as when the context's first packets wait out an
    # uplink TBF the network gave up on: the application asks once more and goes on.
    out, _, peers = run_with_peers(a.sim, flash, RUN_SECONDS, unanswered=LOOKUP_TRIES_PER_SERVER)
    if out is None:
        print("FAIL: " + peers.error)
        return 1
    lines = out.splitlines()
    shown, failures = hxnet.application_lines(out, r"demo: echo\.test not found, asking again", *WANTED)
    if peers.queries <= LOOKUP_TRIES_PER_SERVER:
        failures.append("the DNS server was asked %d times, not again after the first lookup's %d"
                        % (peers.queries, LOOKUP_TRIES_PER_SERVER))
    elif peers.echoed != 12:
        failures.append("the echo server saw %d bytes, not the 12 of the line" % peers.echoed)
    echoed_at = next((int(l.split()[0]) for l in lines if "demo: TCP echo" in l and l.split()[0].isdigit()), None)
    if echoed_at is not None:
        print("the echo's line at %.1f s of simulated time" % (echoed_at / TICKS_PER_SECOND))
    return report(shown, lines, failures)


def report(shown, lines, failures):
    """Prints the application's lines, the simulator's summary and the failures; the exit status."""
    print("the application printed:\n  " + "\n  ".join(l for l in shown if "timer tick" not in l))
    print("\n".join(l for l in lines if l.startswith(("trx:", "stopped", "simulated"))))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(hxnet.run_image_check(check, "hx-demo-echo-"))
