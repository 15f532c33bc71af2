#!/usr/bin/python3
"""A call between two booted images on the live network, speech and DTMF end to end.

The network runs with two cells under one osmo-bsc (network.sh with HX_NET_CELLS=2, which
run_network_test.sh's "cells 2" starts when the running one has another setting). Two simulators boot
the firmware, paced, each the transceiver of its own cell: the caller with a card of the HLR's
subscriber 1004 on the first cell (127.0.0.1:5700), the answerer with one of 1005 on the second
(127.0.0.1:5710), each with its application of scripts/network/two_module_app. The caller dials 1005
through osmo-msc's internal switch and the answerer takes the call. The caller's microphone plays a
file made with sox: silence while the call is set up, a 1 kHz tone, then DTMF digits at the
timing of TS 23.014 (tones of 70 ms or more, pauses of 65 ms or more); the caller clears the call,
and once both applications have printed the clearing the check ends both runs (their --time only
bounds them).

Passes when both applications print the call's steps (connected; presented, answered; cleared by
the caller, seen as cleared by the far end at the answerer), the answerer's speaker file carries
the tone (a stretch of at least TONE_MIN_SECONDS whose strongest component is within
FREQUENCY_TOLERANCE_HZ of 1 kHz, holding most of the stretch's energy, and no more than
LEVEL_TOLERANCE_DB from the level the microphone played), and the answerer's detector reported the
digits, each once and in order. Prints what it measured and how long the check took.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CARDS = os.path.join(HERE, "..", "..", "scripts", "network")
sys.path.insert(0, CARDS)
import hxnet  # noqa: E402
CALLER = {"number": "1004", "card": os.path.join(CARDS, "subscriber_1004_card.json"), "trx": "127.0.0.1:5700"}
ANSWERER = {"number": "1005", "card": os.path.join(CARDS, "subscriber_1005_card.json"), "trx": "127.0.0.1:5710"}
RUN_SECONDS = 150        # bounds the runs: registration 20-60 s (a BTS may restart first), the call about 40 s more

RATE = 8000
LEAD_SECONDS = 12.0      # the microphone runs from the caller's channel, before the answer
TONE_HZ = 1000
TONE_SECONDS = 3.0
TONE_DBFS = -12.0
DIGITS = "159*#0"
DIGIT_SECONDS = 0.1      # each digit's tone and the pause after it
DIGIT_DBFS = -9.0        # the two frequencies together
TAIL_SECONDS = 3.0

TONE_MIN_SECONDS = 2.0
FREQUENCY_TOLERANCE_HZ = 15.0
PURITY = 0.8             # the share of a window's energy within 50 Hz of the strongest component
# The caller's in-call microphone gains (its calibration) take about 12 dB off the tone before the
# encoder (the uplink RTP already carries it at about -27 dBFS); the bound guards against a path
# that carries only leakage or the codec's noise, not against the calibrated gain.
LEVEL_TOLERANCE_DB = 20.0
WINDOW_SECONDS = 0.1

AT = r"at \d+\.\d s"


def wanted_caller():
    return [r"two: call to %s connected %s" % (ANSWERER["number"], AT),
            r"two: call to %s cleared by the module %s, held \d+\.\d s" % (ANSWERER["number"], AT)]


def wanted_answerer():
    return [r"two: incoming call from %s %s" % (CALLER["number"], AT),
            r"two: call answered %s" % AT,
            r"two: call cleared by the far end %s" % AT]


def sox(args):
    subprocess.run(["sox"] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


DTMF_FREQUENCIES = {"1": (697, 1209), "2": (697, 1336), "3": (697, 1477), "4": (770, 1209), "5": (770, 1336),
                    "6": (770, 1477), "7": (852, 1209), "8": (852, 1336), "9": (852, 1477), "*": (941, 1209),
                    "0": (941, 1336), "#": (941, 1477)}


def microphone_file(work):
    """The caller's microphone: silence, the tone, silence, the digits, silence; made by sox."""
    parts = []

    def part(name, *synth):
        path = os.path.join(work, "%02d-%s.wav" % (len(parts), name))
        sox(["-n", "-r", str(RATE), "-b", "16", "-c", "1", path] + list(synth))
        parts.append(path)

    part("lead", "trim", "0", str(LEAD_SECONDS))
    part("tone", "synth", str(TONE_SECONDS), "sine", str(TONE_HZ), "gain", "-n", str(TONE_DBFS))
    part("gap", "trim", "0", "1")
    for d in DIGITS:
        low, high = DTMF_FREQUENCIES[d]
        part("digit", "synth", str(DIGIT_SECONDS), "sine", str(low), "sine", str(high), "channels", "1",
             "gain", "-n", str(DIGIT_DBFS))
        part("pause", "trim", "0", str(DIGIT_SECONDS))
    part("tail", "trim", "0", str(TAIL_SECONDS))
    path = os.path.join(work, "microphone.wav")
    sox(parts + [path])
    return path


def samples(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise ValueError("%s: 16-bit mono expected" % path)
        return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def dbfs(x):
    rms = np.sqrt(np.mean(x * x)) if len(x) else 0.0
    return 20 * np.log10(max(rms, 1e-9) / 32768.0)


def tone_stretch(path):
    """The longest stretch of the file whose windows are each dominated by one component near
    TONE_HZ: (start s, length s, frequency Hz, level dBFS), or None."""
    rate, x = samples(path)
    n = int(rate * WINDOW_SECONDS)
    hann = np.hanning(n)
    freqs = np.fft.rfftfreq(n, 1.0 / rate)
    best, run = None, []
    for i in range(0, len(x) - n + 1, n):
        w = x[i:i + n]
        spectrum = np.abs(np.fft.rfft(w * hann)) ** 2
        k = int(np.argmax(spectrum))
        # The peak between bins, from the log spectrum's parabola through its neighbours.
        if 0 < k < len(spectrum) - 1:
            a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
            k_exact = k + 0.5 * (a - c) / (a - 2 * b + c)
        else:
            k_exact = k
        f = k_exact * rate / n
        near = spectrum[np.abs(freqs - f) <= 50].sum() / max(spectrum.sum(), 1e-12)
        ok = abs(f - TONE_HZ) <= FREQUENCY_TOLERANCE_HZ and near >= PURITY and dbfs(w) > -50
        if ok:
            run.append((i, f, w))
        if run and (not ok or i + 2 * n > len(x)):
            if best is None or len(run) > len(best):
                best = run
            run = []
    if not best:
        return None
    joined = np.concatenate([w for _, _, w in best])
    return (best[0][0] / rate, len(best) * WINDOW_SECONDS, float(np.mean([f for _, f, _ in best])), dbfs(joined))


def network_cells():
    """How many cells the running network has ("1" when its start did not say), None when none runs."""
    run = os.environ.get("HX_NET_RUN", "/tmp/hx-net")
    if not os.path.exists(os.path.join(run, "pids")):
        return None
    try:
        with open(os.path.join(run, "cells"), errors="replace") as f:
            return f.read().strip()
    except OSError:
        return "1"


def boot(a, work, who, app, extra):
    flash = os.path.join(work, who + "-flash.bin")
    subprocess.run([a.flash_tool, flash, "--app", app], check=True, stdout=subprocess.DEVNULL)
    out = open(os.path.join(work, who + ".log"), "w")
    # Real-time priority, as the BTS has: a wake-up delayed by others' time slices makes frames late.
    sim = hxnet.LiveImage(["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(RUN_SECONDS), "--paced",
                           "--trx", who_of(who)["trx"], "--trace", "--sim", "0:" + who_of(who)["card"]]
                          + [x for level in a.trace_level for x in ("--trace-level", level)] + extra, log=out)
    return sim, out


def printed(wanted):
    """A test of a run's lines: whether its application printed a line matching WANTED."""
    return lambda lines: any(re.fullmatch(wanted, l[l.index("two: "):]) for l in lines if " M15 " in l and "two: " in l)


def who_of(who):
    return CALLER if who == "caller" else ANSWERER


def lines_of(path):
    with open(path, errors="replace") as f:
        trace = f.read()
    return [l[l.index("two: "):] for l in trace.splitlines() if " M15 " in l and "two: " in l], trace


def missing(lines, wanted, who):
    return ["the %s printed no line matching %r" % (who, w) for w in wanted if not any(re.fullmatch(w, l) for l in lines)]


def run_call(a, work):
    failures = []
    mic = microphone_file(work)
    _, sent = samples(mic)
    tone_sent = dbfs(sent[int(LEAD_SECONDS * RATE):int((LEAD_SECONDS + TONE_SECONDS) * RATE)])
    speaker = os.path.join(work, "answerer-speaker.wav")
    sims = []
    try:
        sims.append(boot(a, work, "answerer", a.answerer_app, ["--speaker-wav", speaker]))
        sims.append(boot(a, work, "caller", a.caller_app, ["--mic-wav", mic]))
        # Both ends have printed the clearing: the call is over and each run has said all it will
        # (the answerer's speaker file is written as its run ends).
        end = time.monotonic() + RUN_SECONDS + 60
        for (sim, _), cleared in zip(sims, (wanted_answerer()[-1], wanted_caller()[-1])):
            sim.wait_for(printed(cleared), max(0, end - time.monotonic()))
    finally:
        for sim, out in sims:
            sim.end(60)
            out.close()
    caller, caller_trace = lines_of(os.path.join(work, "caller.log"))
    answerer, answerer_trace = lines_of(os.path.join(work, "answerer.log"))
    print("the caller printed:\n  " + "\n  ".join(caller))
    print("the answerer printed:\n  " + "\n  ".join(answerer))
    for name, trace in (("caller", caller_trace), ("answerer", answerer_trace)):
        tail = [l for l in trace.splitlines() if " M15 " not in l][-12:]
        print("the %s's simulator ended with:\n  %s" % (name, "\n  ".join(tail)))
    failures += missing(caller, wanted_caller(), "caller")
    failures += missing(answerer, wanted_answerer(), "answerer")
    digits = "".join(m.group(1) for l in answerer for m in [re.fullmatch(r"two: DTMF (.) %s" % AT, l)] if m)
    print("the answerer's detector reported %r, the caller's microphone sent %r" % (digits, DIGITS))
    if digits != DIGITS:
        failures.append("the answerer's detector reported %r, not %r" % (digits, DIGITS))
    if not os.path.exists(speaker):
        failures.append("the answerer's simulator wrote no speaker file")
    else:
        found = tone_stretch(speaker)
        if found is None:
            failures.append("no stretch of the answerer's speaker file is a %d Hz tone" % TONE_HZ)
        else:
            start, length, freq, level = found
            print("the answerer's speaker: %.1f s of a %.1f Hz tone from %.1f s, %.1f dBFS (%.1f dBFS sent)"
                  % (length, freq, start, level, tone_sent))
            if length < TONE_MIN_SECONDS:
                failures.append("the tone lasted %.1f s at the answerer's speaker, less than %.1f s" % (length, TONE_MIN_SECONDS))
            if abs(level - tone_sent) > LEVEL_TOLERANCE_DB:
                failures.append("the tone came out at %.1f dBFS, %.1f dBFS sent" % (level, tone_sent))
    return failures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--caller-app", required=True)
    p.add_argument("--answerer-app", required=True)
    p.add_argument("--keep", help="a directory to keep the traces, the microphone and speaker files and the "
                                  "network's logs in")
    p.add_argument("--trace-level", action="append", default=[], help="MODULE:MAP for both simulators")
    a = p.parse_args()
    started = time.monotonic()
    if network_cells() != "2":
        print("FAIL: no network with two cells runs (scripts/network/network.sh start with HX_NET_CELLS=2, "
              "or tests/network/run_network_test.sh cells 2 ...)")
        return 1
    # In memory, the flash files cannot stall the paced simulators on a loaded disk.
    work = tempfile.mkdtemp(prefix="hx-two-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    failures = ["the check stopped early"]
    try:
        failures = run_call(a, work)
    finally:
        if a.keep:
            shutil.copytree(work, a.keep, dirs_exist_ok=True)
            logs = os.path.join(os.environ.get("HX_NET_RUN", "/tmp/hx-net"), "logs")
            shutil.copytree(logs, os.path.join(a.keep, "network-logs"), dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)
    print("the check took %.0f s" % (time.monotonic() - started))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
