#!/usr/bin/env python3
"""The sample application's HTTPS page, MQTT session over TLS and firmware download from the
booted image on the live network, nothing in between faked.

The simulator boots the firmware with the sample application from reset, as osmo-bts-trx's
transceiver, with a card of the HLR's subscriber 1004 in slot 0; the flash is built with the
check's own test CA as "/demo_ca.pem" in the module's file system (hx41-flash-image --file).
In the GGSN's network namespace, on the tun's address (the context's DNS server), the check
runs: a DNS server that answers echo.test, web.test, mqtt.test and update.test with that address,
the TCP echo server, openssl s_server -WWW on port 443 with a server key and certificate the
check's CA signed, mosquitto with a TLS listener on 8883 (and a plain one on 1883 for the
check's own clients), mosquitto_sub waiting for the application's publish, a message the check
published retained before (delivered when the application subscribes), and an HTTP server on
port 80 serving a firmware package made for the flash the module runs (its boot area's CRC).
Passes when the application prints the page's status and length, its MQTT lines (its publish
seen by mosquitto_sub, the check's message printed), the download's size, and the module then
restarts and powers on again.
"""
import http.server
import os
import struct
import subprocess
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
sys.path.insert(0, HERE)
import hxnet  # noqa: E402
import image_demo_echo_check as echo  # noqa: E402
from image_demo_echo_check import NAMESPACE, TUN, TICKS_PER_SECOND, Peers, report, run_image  # noqa: E402

NAMES = ("echo.test", "web.test", "mqtt.test", "update.test")
RUN_SECONDS = 120          # echo at ~15 s, the TLS steps, the download a second after them, the restart
PAGE = b"<html><body>hello from web.test</body></html>\n"
HOST_MESSAGE = "hello from the host"
MODULE_MESSAGE = "hello from the module"
PACKAGE_REGION = (0, 0x10000)   # the boot area, written by the flash tool and never by the module
PACKAGE_BODY = bytes((i * 37 + 9) & 0xFF for i in range(3000))
NETNS = ["ip", "netns", "exec", NAMESPACE]


def module_crc(data):
    """The update module's CRC: CRC-32's table, started at 0, with no final inversion."""
    return ~zlib.crc32(data, 0xFFFFFFFF) & 0xFFFFFFFF


def package_for(flash):
    start, length = PACKAGE_REGION
    header = b"QozOTA01" + struct.pack("<5I", module_crc(flash[start:start + length]), start, length,
                                       module_crc(PACKAGE_BODY), len(PACKAGE_BODY))
    return header + PACKAGE_BODY


def make_pki(work):
    """A test CA and a server key and certificate for web.test and mqtt.test, signed by it."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    steps = [
        ["openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=hx41 demo test CA"],
        ["openssl", "genrsa", "-out", "server.key", "2048"],
        ["openssl", "req", "-new", "-key", "server.key", "-out", "server.csr", "-subj", "/CN=web.test"],
        ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-out", "server.pem", "-days", "2", "-extfile", "san.cnf"],
    ]
    with open(os.path.join(work, "san.cnf"), "w") as f:
        f.write("subjectAltName=DNS:web.test,DNS:mqtt.test\n")
    for step in steps:
        subprocess.run(step, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in os.listdir(work):
        os.chmod(os.path.join(work, name), 0o644)   # mosquitto reads them as its own user


class PackageServer:
    """HTTP on the tun's port 80 in the GGSN's namespace, made by a thread that entered it."""

    def __init__(self, package):
        self.error = None
        self.requests = []
        self.asked_at = []   # time.monotonic() of each request
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                outer.asked_at.append(time.monotonic())
                if self.path != "/hx41_demo.pack":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(package)))
                self.end_headers()
                self.wfile.write(package)

            def log_message(self, *args):
                pass

        ready = threading.Event()

        def serve():
            try:
                hxnet.enter_netns(NAMESPACE)
                self.server = http.server.ThreadingHTTPServer((TUN, 80), Handler)
            except OSError as e:
                self.error = "the package server in the GGSN's namespace: %s" % e
                ready.set()
                return
            ready.set()
            self.server.serve_forever(poll_interval=0.2)

        self.thread = threading.Thread(target=serve, daemon=True)
        self.thread.start()
        ready.wait(10)

    def close(self):
        if not self.error:
            self.server.shutdown()
        self.thread.join(5)


def start(command, log, cwd=None):
    return subprocess.Popen(NETNS + command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def await_port(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if subprocess.run(NETNS + ["bash", "-c", "exec 3<>/dev/tcp/%s/%d" % (TUN, port)],
                          stderr=subprocess.DEVNULL).returncode == 0:
            return True
        time.sleep(0.2)
    return False


class PsPeers:
    """Every server of the sample application's packet-switched steps, in the GGSN's namespace,
    for one run of `seconds`: the DNS and echo servers, s_server, mosquitto with the check's
    retained message and mosquitto_sub for the application's, the package server. Writes the
    check's CA into the flash. `error` says what could not start."""

    def __init__(self, a, flash, seconds):
        self.error = None
        self.processes = []
        self.peers = self.web = self.sub = None
        try:
            self.start(a, flash, seconds)
        except BaseException:   # nothing started is left running
            self.close()
            raise

    def start(self, a, flash, seconds):
        work = os.path.dirname(flash)
        make_pki(work)
        www = os.path.join(work, "www")
        os.mkdir(www)
        with open(os.path.join(www, "index.html"), "wb") as f:
            f.write(PAGE)
        subprocess.run([a.flash_tool, flash, "--file", "/demo_ca.pem=" + os.path.join(work, "ca.pem")],
                       check=True, stdout=subprocess.DEVNULL)
        with open(flash, "rb") as f:
            self.package = package_for(f.read())
        with open(os.path.join(work, "mosquitto.conf"), "w") as f:
            f.write("per_listener_settings false\nallow_anonymous true\npersistence false\n"
                    "listener 1883 %s\nlistener 8883 %s\ncafile %s/ca.pem\ncertfile %s/server.pem\nkeyfile %s/server.key\n"
                    % (TUN, TUN, work, work, work))
        os.chmod(work, 0o755)
        self.peers = Peers(NAMES)
        self.web = PackageServer(self.package)
        self.logs = {name: open(os.path.join(work, name + ".log"), "w+", errors="replace") for name in ("s_server", "mosquitto", "sub")}
        self.error = self.peers.error or self.web.error
        if self.error:
            return
        self.processes.append(start(["openssl", "s_server", "-WWW", "-accept", "%s:443" % TUN, "-cert",
                                     os.path.join(work, "server.pem"), "-key", os.path.join(work, "server.key")],
                                    self.logs["s_server"], cwd=www))
        self.processes.append(start(["mosquitto", "-c", os.path.join(work, "mosquitto.conf")], self.logs["mosquitto"]))
        if not await_port(443) or not await_port(8883) or not await_port(1883):
            self.error = "s_server or mosquitto did not listen on the tun's address"
            return
        subprocess.run(NETNS + ["mosquitto_pub", "-h", TUN, "-p", "1883", "-t", "hx41/demo/in", "-q", "1", "-r",
                                "-m", HOST_MESSAGE], check=True, timeout=20)
        self.next_run(seconds)

    def next_run(self, seconds):
        """Ready for a run of `seconds`: mosquitto_sub waiting for the application's publish, and
        what the servers saw and when counted from now (the retained message stays with the
        broker, so a soak keeps the servers up from run to run)."""
        if self.sub is not None:
            stop(self.sub)
            self.processes.remove(self.sub)
        self.logs["sub"].seek(0)
        self.logs["sub"].truncate()
        self.sub = start(["mosquitto_sub", "-h", TUN, "-p", "1883", "-t", "hx41/demo/out", "-C", "1",
                          "-W", str(seconds + 30)], self.logs["sub"])
        self.processes.append(self.sub)
        self.peers.asked.clear()
        self.peers.queries = self.peers.echoed = 0
        self.web.requests.clear()
        self.web.asked_at.clear()
        self.began = time.monotonic()

    def run_over(self):
        """Prints when the download's lookup and request reached the servers, in seconds of the
        run, and gives mosquitto_sub its last seconds."""
        # Every query, so that a lookup the module gave up on shows whether its tries arrived.
        print("the DNS server was asked: %s" % (", ".join("%s at %.1f s" % (echo.query_name(q), t - self.began)
                                                          for t, q in self.peers.asked) or "nothing"))
        lookups = [t - self.began for t, q in self.peers.asked if echo.query_name(q) == "update.test"]
        print("update.test looked up at %s s, the package asked at %s s of the run"
              % (" ".join("%.1f" % t for t in lookups) or "-",
                 " ".join("%.1f" % (t - self.began) for t in self.web.asked_at) or "-"))
        try:
            self.sub.wait(10)
        except subprocess.TimeoutExpired:
            pass

    def close(self):
        for p in self.processes:
            stop(p)
        # The retained message goes with the broker; nothing of it outlives the check.
        for server in (self.web, self.peers):
            if server:
                server.close()

    def wanted(self):
        """The application's lines of the packet-switched steps."""
        return [r"demo: HTTPS HTTP/1\.0 200 ok, %d bytes" % len(PAGE),
                r"demo: MQTT connected to mqtt\.test",
                r"demo: MQTT published to hx41/demo/out",
                r"demo: MQTT message on hx41/demo/in, %d bytes: %s" % (len(HOST_MESSAGE), HOST_MESSAGE),
                r"demo: firmware download, %d bytes" % len(self.package)]

    def seen(self, out):
        """What the servers saw of the run and the restart after the download: a (step, failure)
        pair each, the failure None when the step passed."""
        self.logs["sub"].seek(0)
        seen = self.logs["sub"].read().strip()
        shown, _ = hxnet.application_lines(out)
        # The restart: the application powers on again after the download, and runs its steps
        # again, the download too: each download asks for the package once.
        after = shown[next((i for i, l in enumerate(shown) if l.startswith("demo: firmware download,")), len(shown)):]
        downloads = max(1, sum(1 for l in shown if l.startswith("demo: firmware download from ")))
        return [
            ("mosquitto_sub saw the application's message",
             None if seen == MODULE_MESSAGE else "mosquitto_sub saw %r, not the application's message" % seen),
            ("the package asked once a download", None if self.web.requests == ["/hx41_demo.pack"] * downloads
             else "the package server had the requests %r for %d downloads" % (self.web.requests, downloads)),
            ("powered on again after the download", None if any(l.startswith("demo: power on") for l in after)
             else "the module did not power on again after the download"),
        ]

    def verdict(self, out):
        """The application's lines of the trace `out` and what the packet-switched steps missed."""
        shown, failures = hxnet.application_lines(out, *self.wanted())
        failures += [failure for _, failure in self.seen(out) if failure]
        self.show_times(out)
        return shown, failures

    def show_times(self, out):
        """Prints the simulated time of the page, the MQTT message and the download."""
        lines = out.splitlines()
        for text in ("demo: HTTPS", "demo: MQTT message on hx41/demo/in", "demo: firmware download,"):
            at = next((int(l.split()[0]) for l in lines if text in l and l.split()[0].isdigit()), None)
            if at is not None:
                print("%s at %.1f s of simulated time" % (text, at / TICKS_PER_SECOND))


def check(a, flash):
    peers = PsPeers(a, flash, RUN_SECONDS)
    try:
        if peers.error:
            print("FAIL: " + peers.error)
            return 1
        began = time.monotonic()
        # HX_SIM_OPTIONS adds simulator options (trace levels, say); HX_KEEP_TRACE=FILE keeps the trace.
        out, _ = run_image(a.sim, flash, RUN_SECONDS, *os.environ.get("HX_SIM_OPTIONS", "").split())
        print("the run took %.0f s" % (time.monotonic() - began))
        if os.environ.get("HX_KEEP_TRACE"):
            with open(os.environ["HX_KEEP_TRACE"], "w") as f:
                f.write(out)
        peers.run_over()
    finally:
        peers.close()
    shown, failures = peers.verdict(out)
    return report(shown, out.splitlines(), failures)


if __name__ == "__main__":
    sys.exit(hxnet.run_image_check(check, "hx-demo-ps-"))
