#!/usr/bin/python3
# The equaliser's response measured on decoded PCM against scipy's freqz of the words written to
# the decoder. Arguments: rate, the filtered PCM, the unfiltered PCM (both mono, 16-bit), the 42
# equaliser words (7 bands x num 0-2, den 0-2), then the tone frequencies. Prints one line per
# tone: frequency, measured dB, freqz dB.
import sys

import numpy as np
from scipy import signal

rate = int(sys.argv[1])
ours = np.fromfile(sys.argv[2], np.int16).astype(np.float64)
plain = np.fromfile(sys.argv[3], np.int16).astype(np.float64)
words = [int(w) for w in sys.argv[4].split(",")]
tones = [float(f) for f in sys.argv[5:]]
n = min(len(ours), len(plain))
start = 8192   # past the filters' settling
ours, plain = ours[start:n], plain[start:n]
t = np.arange(len(ours)) / rate


def amplitude(x, f):
    basis = np.column_stack([np.cos(2 * np.pi * f * t), np.sin(2 * np.pi * f * t)])
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    return np.hypot(coef[0], coef[1])


response = np.ones(len(tones), dtype=complex)
w = 2 * np.pi * np.array(tones) / rate
for b in range(7):
    num = np.array(words[6 * b:6 * b + 3]) / 16384.0
    den = np.array([1.0, -words[6 * b + 4] / 16384.0, -words[6 * b + 5] / 16384.0])
    _, h = signal.freqz(num, den, worN=w)
    response *= h
for f, h in zip(tones, response):
    measured = 20 * np.log10(amplitude(ours, f) / amplitude(plain, f))
    print(f"{f:.0f} {measured:.3f} {20 * np.log10(abs(h)):.3f}")
