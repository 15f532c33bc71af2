#!/usr/bin/env python3
"""The test network's helpers, started by network.sh (stdlib only).

  hxnet.py vty PORT [--enable] COMMAND...     run commands at an element's VTY, print the answers
  hxnet.py provision PORT FILE [--wait S]     create the subscribers of FILE in the HLR (idempotent)
  hxnet.py supervise --log FILE --children FILE [--kill-on TEXT] --duration S -- CMD...
                                              keep CMD running; restart it when it exits, or kill
                                              it first when its output shows TEXT
  hxnet.py relay --netns NAME --duration S    carry GTP between 127.0.0.2 of the host and of NAME
  hxnet.py watchdog SECONDS CMD...            after SECONDS, run CMD (the network's stop)
  hxnet.py smpp DESTINATION SENDER HEX...     submit each HEX as a short message over osmo-msc's SMPP
                                              interface, as the ESME hx-test (store and forward,
                                              default alphabet, one character an octet); a message
                                              that begins "udh:" carries a user-data header, one
                                              that begins "ucs2:" (before any "udh:") is UCS-2,
                                              two octets a character, high octet first
  hxnet.py sms-held DESTINATION               the messages osmo-msc's SMS centre holds for
                                              DESTINATION, one a line: id, DCS, header indicator,
                                              user data in hex
  hxnet.py bts-outage SECONDS                 kill osmo-bts-trx and hold its supervisor SECONDS
                                              before it starts a new one; prints the pid killed
  hxnet.py bts-spent [bts|bts1]...            kill the cell's osmo-bts-trx (the first cell's by
                                              default) if it served a transceiver, so that its
                                              supervisor starts the next one now; prints the pids
  hxnet.py element-stop NAME                  stop a core element network.sh started (msc)
  hxnet.py element-start NAME                 start it again as network.sh did, its log appended

Every long-running helper ends by itself after its --duration.
"""
import ctypes
import os
import re
import select
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import threading
import time

PROMPT = re.compile(rb"\n[^\n]*[>#] ?$")


def vty_session(port, commands, enable=False, timeout=10.0):
    """The answers to COMMANDS at the VTY on 127.0.0.1:PORT (a telnet line without options)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    out = []

    def read_to_prompt():
        buf = b""
        end = time.monotonic() + timeout
        while not PROMPT.search(buf):
            if time.monotonic() > end:
                raise TimeoutError("no VTY prompt on port %d" % port)
            chunk = s.recv(65536)
            if not chunk:
                raise ConnectionError("VTY on port %d closed" % port)
            buf += chunk.replace(b"\xff\xfb\x01", b"").replace(b"\xff\xfb\x03", b"").replace(b"\xff\xfd\x03", b"")
        return buf.decode(errors="replace")

    try:
        read_to_prompt()
        for c in (["enable"] if enable else []) + list(commands):
            s.sendall(c.encode() + b"\r\n")
            out.append(read_to_prompt())
        s.sendall(b"exit\r\n")
    finally:
        s.close()
    return out


def vty_await(port, command, texts, seconds, enable=False):
    """Runs COMMAND at the VTY on 127.0.0.1:PORT and keeps the session open until the element
    prints one of TEXTS on it (an asynchronous answer, as a silent call's outcome) or SECONDS
    pass. Returns everything the session showed."""
    s = socket.create_connection(("127.0.0.1", port), timeout=1.0)
    buf = b""
    try:
        for c in (["enable"] if enable else []) + [command]:
            s.sendall(c.encode() + b"\r\n")
        end = time.monotonic() + seconds
        while time.monotonic() < end and not any(t.lower().encode() in buf.lower() for t in texts):
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break   # the element closed the session
            buf += chunk
        s.sendall(b"exit\r\n")
    finally:
        s.close()
    return buf.decode(errors="replace")


def run_image_check(check, prefix, *options):
    """main() of a check of the booted image: parses --sim, --flash-tool, --app and the check's
    own `options` (each required, with a value), writes the flash file with the application and
    returns check(args, flash)'s exit status. The flash file lives in memory: a loaded disk
    cannot stall the paced simulator on it."""
    import argparse
    import shutil
    import tempfile
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    for option in options:
        p.add_argument(option, required=True)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix=prefix, dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        flash = os.path.join(work, "flash.bin")
        subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
        return check(a, flash)
    finally:
        shutil.rmtree(work, ignore_errors=True)


class LiveImage:
    """A simulator run whose trace the check reads as it comes (--trace-live) and whose run it ends
    with the live action "end" (--do-from-stdin) once it has judged what it waited for: the run
    lasts as long as its verdict takes, its --time only the bound. COMMAND is the simulator's
    command line (with --trace); its lines are kept, decoded with a stated replacement, and written
    to LOG (a text file open for writing) as they come when given. The reader never stops reading:
    a full pipe would hold the paced chip."""

    def __init__(self, command, log=None):
        self.proc = subprocess.Popen(list(command) + ["--trace-live", "--do-from-stdin"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._lines = []
        self._guard = threading.Lock()
        self._log = log
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            with self._guard:
                self._lines.append(line)
            if self._log is not None:
                self._log.write(line + "\n")
                self._log.flush()

    def lines(self):
        """The lines so far."""
        with self._guard:
            return list(self._lines)

    def ended(self):
        return self.proc.poll() is not None

    def wait_for(self, done, seconds):
        """Polls done(lines) until it holds, the run ends or SECONDS pass; whether it holds."""
        end = time.monotonic() + seconds
        while not done(self.lines()):
            if self.ended() or time.monotonic() > end:
                return done(self.lines())
            time.sleep(0.2)
        return True

    def end(self, timeout):
        """Ends the run (if it still goes) and returns its whole output once the simulator has
        printed its report; kills it when it has not ended TIMEOUT seconds later."""
        try:
            self.proc.stdin.write(b"end\n")
            self.proc.stdin.close()
        except (BrokenPipeError, ValueError):
            pass   # it had ended already
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self._reader.join()
        return "\n".join(self.lines()) + "\n"


def application_lines(trace, *wanted):
    """The sample application's lines of a booted image's trace ("demo: ..."), and a failure for
    each pattern of `wanted` that none of them matches whole."""
    lines = [l[l.index("demo: "):] for l in trace.splitlines() if " M15 " in l and "demo: " in l]
    missing = ["the application printed no line matching %r" % w for w in wanted
               if not any(re.fullmatch(w, l) for l in lines)]
    return lines, missing


def cmd_vty(args):
    enable = "--enable" in args
    args = [a for a in args if a != "--enable"]
    for answer in vty_session(int(args[0]), args[1:], enable):
        sys.stdout.write(answer + "\n")
    return 0


def cmd_provision(args):
    port, path = int(args[0]), args[1]
    wait = float(args[args.index("--wait") + 1]) if "--wait" in args else 15.0
    subscribers = []
    with open(path, errors="replace") as f:
        for line in f:
            fields = line.split("#")[0].split()
            if fields:
                subscribers.append(fields)   # IMSI MSISDN [ALGO KI | milenage K OPC]
    commands = []
    for fields in subscribers:
        imsi, msisdn = fields[0], fields[1]
        commands += ["subscriber imsi %s create" % imsi, "subscriber imsi %s update msisdn %s" % (imsi, msisdn)]
        if len(fields) >= 5 and fields[2] == "milenage":
            commands.append("subscriber imsi %s update aud3g milenage k %s opc %s" % (imsi, fields[3], fields[4]))
        elif len(fields) >= 4:
            commands.append("subscriber imsi %s update aud2g %s ki %s" % (imsi, fields[2], fields[3]))
        commands.append("subscriber imsi %s update network-access-mode cs+ps" % imsi)
    commands += ["show subscriber imsi %s" % f[0] for f in subscribers]
    end = time.monotonic() + wait
    while True:
        try:
            answers = vty_session(port, commands, enable=True)
            break
        except OSError:
            if time.monotonic() > end:
                print("provision: no HLR VTY on port %d within %.0f s" % (port, wait), file=sys.stderr)
                return 1
            time.sleep(0.5)
    shown = answers[-len(subscribers):]
    missing = [f[0] for f, a in zip(subscribers, shown) if ("IMSI: %s" % f[0]) not in a]
    for f in subscribers:
        print("%s %s%s" % (f[0], f[1], " MISSING" if f[0] in missing else ""))
    return 1 if missing else 0


RESTART_PAUSE = 0.1   # seconds between a supervised program's exit and its next start


def udp_bound(address):
    """True when a UDP socket of this network namespace is bound to ADDRESS ("IP:PORT")."""
    ip, port = address.rsplit(":", 1)
    wanted = "%s:%04X" % ("".join("%02X" % int(b) for b in reversed(ip.split("."))), int(port))
    try:
        with open("/proc/net/udp", errors="replace") as f:
            return any(line.split()[1] == wanted for line in list(f)[1:])
    except OSError:
        return False


def cmd_supervise(args):
    sep = args.index("--")
    opts, cmd = args[:sep], args[sep + 1:]
    opt = lambda name, default=None: opts[opts.index(name) + 1] if name in opts else default
    log_path, children, kill_on = opt("--log"), opt("--children"), opt("--kill-on")
    wait_udp = opt("--wait-udp")
    deadline = time.monotonic() + float(opt("--duration", "10800"))
    state = {"stop": False, "child": None}

    def on_signal(signum, _frame):
        state["stop"] = True
        child = state["child"]
        if child is not None and child.poll() is None:
            child.kill()   # the BTS without a transceiver would wait long for its ramp-down

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    with open(log_path, "ab", buffering=0) as log:
        starts = 0
        while not state["stop"] and time.monotonic() < deadline and starts < 1000:
            # A BTS started before its transceiver listens sends its first commands to nobody and
            # provisions the transceiver only when it repeats them, seconds later: it starts once
            # the transceiver's control socket is bound.
            if wait_udp and not udp_bound(wait_udp):
                log.write(b"supervise: waiting for a transceiver at %s\n" % wait_udp.encode())
                while not state["stop"] and time.monotonic() < deadline and not udp_bound(wait_udp):
                    time.sleep(0.05)
                continue
            starts += 1
            child = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            state["child"] = child
            with open(children, "a") as f:
                f.write("%s %d\n" % (os.path.basename(cmd[0]), child.pid))
            log.write(b"supervise: started %s (pid %d, start %d)\n" % (cmd[0].encode(), child.pid, starts))
            for line in child.stdout:
                log.write(line)
                if kill_on and kill_on.encode() in line:
                    log.write(b"supervise: killing it (it will wait for a transceiver that is gone)\n")
                    child.kill()
                if time.monotonic() > deadline:
                    child.kill()
            child.wait()
            log.write(b"supervise: %s exited (%d)\n" % (cmd[0].encode(), child.returncode))
            # A short pause, so that a program that cannot start does not spin: each test with a
            # transceiver waits for the BTS that follows, so the pause stays short.
            end = time.monotonic() + RESTART_PAUSE
            while not state["stop"] and time.monotonic() < end:
                time.sleep(0.1)
    return 0


def enter_netns(name):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/run/netns/" + name, os.O_RDONLY)
    if libc.setns(fd, 0x40000000) != 0:   # CLONE_NEWNET
        raise OSError(ctypes.get_errno(), "setns " + name)
    os.close(fd)


def cmd_relay(args):
    """GTP-C and GTP-U between the host's 127.0.0.2 and the namespace's: the SGSN (host 127.0.0.1)
    reaches the GGSN at 127.0.0.2, and the GGSN's answers to 127.0.0.1 come back to the SGSN."""
    netns = args[args.index("--netns") + 1]
    deadline = time.monotonic() + float(args[args.index("--duration") + 1]) if "--duration" in args else 10800
    ports = (2123, 2152)
    host = {}
    for p in ports:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.2", p))
        host[p] = s
    enter_netns(netns)   # sockets opened from here on live in the namespace
    inner = {}
    for p in ports:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", p))
        inner[p] = s
    route = {}
    for p in ports:
        route[host[p]] = (inner[p], ("127.0.0.2", p))
        route[inner[p]] = (host[p], ("127.0.0.1", p))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while time.monotonic() < deadline:
        ready, _, _ = select.select(list(route), [], [], 1.0)
        for s in ready:
            data = s.recv(65535)
            out, to = route[s]
            out.sendto(data, to)
    return 0


SMPP_PORT = 2775
SMPP_SYSTEM_ID, SMPP_PASSWORD = b"hx-test", b"hx-test"
SMPP_UDH_INDICATOR = 0x40   # esm_class: the short message begins with a user-data header
SMPP_UCS2 = 0x08            # data_coding: UCS-2 (0: the centre's default alphabet)


def smpp_pdu(command, sequence, body=b""):
    return struct.pack(">IIII", 16 + len(body), command, 0, sequence) + body


def smpp_read(s):
    """(command, status, sequence) of the next PDU; its body is read and dropped."""
    def read(n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise ConnectionError("osmo-msc closed the SMPP link")
            data += chunk
        return data
    length, command, status, sequence = struct.unpack(">IIII", read(16))
    read(length - 16)
    return command, status, sequence


def smpp_submit(destination, sender, messages):
    """Binds as a transmitter and submits each (esm_class, short_message[, data_coding]) to DESTINATION."""
    bind, submit, unbind = 0x00000002, 0x00000004, 0x00000006
    with socket.create_connection(("127.0.0.1", SMPP_PORT), timeout=10) as s:
        s.sendall(smpp_pdu(bind, 1, SMPP_SYSTEM_ID + b"\0" + SMPP_PASSWORD + b"\0" + b"\0" + bytes([0x34, 0, 0]) + b"\0"))
        command, status, _ = smpp_read(s)
        if command != 0x80000000 | bind or status != 0:
            raise RuntimeError("SMPP bind refused: command 0x%08x status %u" % (command, status))
        for n, (esm_class, short_message, *coding) in enumerate(messages, start=2):
            data_coding = coding[0] if coding else 0
            body = (b"\0" + bytes([0, 1]) + sender.encode() + b"\0" + bytes([0, 1]) + destination.encode() + b"\0"
                    + bytes([esm_class, 0, 0]) + b"\0" + b"\0" + bytes([0, 0, data_coding, 0, len(short_message)])
                    + short_message)
            s.sendall(smpp_pdu(submit, n, body))
            command, status, _ = smpp_read(s)
            if command != 0x80000000 | submit or status != 0:
                raise RuntimeError("SMPP submit of part %d refused: status %u" % (n - 1, status))
        s.sendall(smpp_pdu(unbind, len(messages) + 2))
        smpp_read(s)


def cmd_smpp(args):
    destination, sender = args[0], args[1]
    messages = []
    for m in args[2:]:
        ucs2 = m.startswith("ucs2:")
        m = m[5:] if ucs2 else m
        udh = m.startswith("udh:")
        messages.append((SMPP_UDH_INDICATOR if udh else 0, bytes.fromhex(m[4:] if udh else m), SMPP_UCS2 if ucs2 else 0))
    smpp_submit(destination, sender, messages)
    print("submitted %d" % len(messages))
    return 0


class SmsStoreMissing(RuntimeError):
    """osmo-msc's SMS store is not where the network keeps it: no network runs there."""


def sms_rows(query, msisdn):
    """The rows of osmo-msc's SMS store that QUERY selects for MSISDN (read only)."""
    path = os.path.join(run_dir(), "sms.db")
    if not os.path.exists(path):
        raise SmsStoreMissing("osmo-msc's SMS store %s does not exist: is the network running there "
                              "(scripts/network/network.sh start)?" % path)
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10) as db:
        return db.execute(query, (msisdn,)).fetchall()


def sms_unsent(msisdn):
    """How many messages to MSISDN osmo-msc still holds undelivered."""
    return sms_rows("SELECT count(*) FROM SMS WHERE dest_addr = ? AND sent IS NULL", msisdn)[0][0]


def cmd_sms_held(args):
    try:
        rows = sms_rows("SELECT id, data_coding_scheme, ud_hdr_ind, hex(user_data) FROM SMS "
                        "WHERE dest_addr = ? ORDER BY id", args[0])
    except SmsStoreMissing as e:
        print("hxnet: %s" % e, file=sys.stderr)
        return 1
    for row in rows:
        print("%d %d %d %s" % (row[0], row[1], row[2], row[3] or "-"))
    return 0


def run_dir():
    return os.environ.get("HX_NET_RUN", "/tmp/hx-net")


def _runs(pid, program):
    """Whether PID still runs PROGRAM: a recorded pid reused since is left alone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return program.encode() in f.read().replace(b"\0", b" ")
    except OSError:
        return False


def _last_pid(path, name):
    pid = None
    try:
        with open(path, errors="replace") as f:
            for line in f:
                fields = line.split()
                if len(fields) == 2 and fields[0] == name:
                    pid = int(fields[1])
    except FileNotFoundError:
        pass
    return pid


def bts_outage(seconds):
    """Takes the cell off the air for SECONDS as a crash and reboot of the BTS would: the BTS's
    supervisor is held (SIGSTOP), osmo-bts-trx killed (SIGKILL, no ramp-down), and after SECONDS
    the supervisor goes on and starts a new BTS half a second later, which provisions the
    transceiver afresh. Returns the pid killed."""
    run = run_dir()
    supervisor = _last_pid(os.path.join(run, "pids"), "bts")
    pid = _last_pid(os.path.join(run, "children"), "osmo-bts-trx")
    if supervisor is None or not _runs(supervisor, "hxnet.py supervise"):
        raise RuntimeError("no BTS supervisor recorded in %s/pids" % run)
    if pid is None or not _runs(pid, "osmo-bts-trx"):
        raise RuntimeError("no running osmo-bts-trx recorded in %s/children" % run)
    os.kill(supervisor, signal.SIGSTOP)
    try:
        os.kill(pid, signal.SIGKILL)
        time.sleep(seconds)
    finally:
        os.kill(supervisor, signal.SIGCONT)
    return pid


STARTED = re.compile(rb"supervise: started osmo-bts-trx \(pid (\d+),")


def bts_spent(names=("bts",)):
    """Kills each BTS of `names` (the first cell's "bts", the second's "bts1") that powered a
    transceiver on and still runs, as its supervisor does once the BTS reports its clock gone:
    called as a new link of that cell opens, the next BTS starts and provisions it at once rather
    than after the 400 frames the old one waits for the clock of a transceiver that is gone. A BTS
    that has not served a transceiver yet is left alone. Returns the pids killed."""
    killed = []
    for name in names:
        try:
            with open(os.path.join(run_dir(), "logs", name + ".log"), "rb") as f:
                log = f.read()
        except FileNotFoundError:
            continue
        starts = list(STARTED.finditer(log))
        if not starts:
            continue
        pid = int(starts[-1].group(1))
        since = log[starts[-1].end():]
        if b"RSP POWERON 0" in since and b"supervise: osmo-bts-trx exited" not in since and _runs(pid, "osmo-bts-trx"):
            try:
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)
            except ProcessLookupError:
                pass
    return killed


def cmd_bts_spent(args):
    for pid in bts_spent(args or ("bts",)):
        print(pid)
    return 0


# The core elements the fault checks stop and start, as network.sh starts them (in the run
# directory, with the loopback shim).
ELEMENTS = {"msc": ["osmo-msc", "-c", "osmo-msc.cfg"]}


def element_stop(name, grace=5.0):
    """Stops the element NAME that network.sh (or element_start) started: SIGTERM, SIGKILL after
    GRACE seconds. Returns the pid stopped."""
    run = run_dir()
    pid = _last_pid(os.path.join(run, "pids"), name)
    if pid is None or not _runs(pid, ELEMENTS[name][0]):
        raise RuntimeError("no running %s recorded in %s/pids" % (name, run))
    os.kill(pid, signal.SIGTERM)
    end = time.monotonic() + grace
    while _runs(pid, ELEMENTS[name][0]) and time.monotonic() < end:
        time.sleep(0.1)
    if _runs(pid, ELEMENTS[name][0]):
        os.kill(pid, signal.SIGKILL)
    return pid


def element_start(name):
    """Starts the element NAME again as network.sh does, its output appended to its log and its
    pid recorded, so that network.sh's stop ends it. Returns the pid."""
    run = run_dir()
    env = dict(os.environ, LD_PRELOAD=os.path.join(run, "netshim.so"))
    with open(os.path.join(run, "logs", name + ".log"), "ab") as log:
        child = subprocess.Popen(ELEMENTS[name], cwd=run, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
    with open(os.path.join(run, "pids"), "a") as f:
        f.write("%s %d\n" % (name, child.pid))
    return child.pid


SGSN_VTY = 4245
MSC_VTY = 4254


def msc_attached(imsi):
    """Whether osmo-msc's VLR holds IMSI as attached: it knows the subscriber and has not seen
    its IMSI detach (the VLR lets a detached subscriber go once nothing refers to it)."""
    answer = "\n".join(vty_session(MSC_VTY, ["show subscriber imsi %s" % imsi]))
    return "IMSI: %s" % imsi in answer and re.search(r"IMSI detached:\s+false", answer) is not None


def sgsn_context(imsi):
    """osmo-sgsn's MM context of IMSI as its VTY shows it, or None when it holds none."""
    answer = "\n".join(vty_session(SGSN_VTY, ["show mm-context imsi %s" % imsi]))
    return answer if "MM Context for IMSI %s" % imsi in answer else None


def sgsn_forget(imsi):
    """Ends osmo-sgsn's MM context of IMSI as the HLR's cancel of the subscription would (its
    contexts at the GGSN are deleted too). A context left by a module that switched off without
    its detach reaching the SGSN would otherwise take the next boot's attach and context for
    the same card: osmo-sgsn then keeps the old context and carries no user data. A context whose
    procedure waits for the module's answer (a routing area update's accept repeated on T3350, as
    a run ended in the middle of one leaves it) goes only when that timer gives up, five times
    6 s after its start. Returns whether there was one."""
    if sgsn_context(imsi) is None:
        return False
    vty_session(SGSN_VTY, ["update-subscriber imsi %s cancel subscription-withdraw" % imsi], enable=True)
    end = time.monotonic() + 40
    while sgsn_context(imsi) is not None:
        if time.monotonic() > end:
            raise RuntimeError("osmo-sgsn kept the MM context of %s after its cancel" % imsi)
        time.sleep(0.2)
    return True


def cmd_bts_outage(args):
    print(bts_outage(float(args[0])))
    return 0


def cmd_element_stop(args):
    print(element_stop(args[0]))
    return 0


def cmd_element_start(args):
    print(element_start(args[0]))
    return 0


def cmd_watchdog(args):
    time.sleep(float(args[0]))
    os.execvp(args[1], args[1:])


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    commands = {"vty": cmd_vty, "provision": cmd_provision, "supervise": cmd_supervise,
                "relay": cmd_relay, "watchdog": cmd_watchdog, "smpp": cmd_smpp, "sms-held": cmd_sms_held,
                "bts-outage": cmd_bts_outage, "bts-spent": cmd_bts_spent,
                "element-stop": cmd_element_stop, "element-start": cmd_element_start}
    if sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
