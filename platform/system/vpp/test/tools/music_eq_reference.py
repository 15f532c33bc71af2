#!/usr/bin/python3
# The music equaliser's words written again with numpy from the Audio EQ Cookbook: one case per
# input line "type gain param freq fs", six words per output line (num 0-2, den 0-2), or "keep"
# where the band's slot is left as it was.
import sys

import numpy as np


def words(kind, gain, param, freq, fs):
    passthrough = [16384, 0, 0, 16384, 0, 0]
    if fs <= 0 or fs < 2 * freq:
        return passthrough
    if kind == 0:
        return passthrough
    if kind not in (1, 2, 3, 4, 5):
        return None
    g = np.int8(np.uint8(gain & 0xFF))
    q = np.float64(param) / 7.0 * np.sqrt(2.0) * 0.5
    w0 = 2.0 * np.pi * np.float64(freq) / np.float64(fs)
    cs, sn = np.cos(w0), np.sin(w0)
    A = np.power(10.0, np.float64(g) / 40.0)
    with np.errstate(all="ignore"):
        alpha = sn / (2.0 * q) if q != 0 else np.inf
        if kind == 1:
            b = [(1 - cs) / 2, 1 - cs, (1 - cs) / 2]
            a = [1 + alpha, -2 * cs, 1 - alpha]
        elif kind == 2:
            b = [(1 + cs) / 2, -(1 + cs), (1 + cs) / 2]
            a = [1 + alpha, -2 * cs, 1 - alpha]
        elif kind == 3:
            b = [1 + alpha * A, -2 * cs, 1 - alpha * A]
            a = [1 + alpha / A, -2 * cs, 1 - alpha / A]
        else:
            if kind == 4:
                slope = q / 10.0
                root = (A + 1 / A) * (1 / slope - 1) + 2 if q != 0 else -1.0
                alpha = sn / 2 * np.sqrt(root) if root >= 0 else np.nan
            sa = 2 * np.sqrt(A) * alpha
            if kind == 4:
                b = [A * ((A + 1) - (A - 1) * cs + sa), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - sa)]
                a = [(A + 1) + (A - 1) * cs + sa, -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - sa]
            else:
                b = [A * ((A + 1) + (A - 1) * cs + sa), -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - sa)]
                a = [(A + 1) - (A - 1) * cs + sa, 2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - sa]
        v = np.array(b + a, dtype=np.float64)
        if not np.all(np.isfinite(v)) or a[0] == 0:
            return passthrough
        w = np.clip(np.trunc(v / a[0] * 16384.0 + 0.5), -32767, 32767).astype(np.int64)
    return [int(w[0]), int(w[1]), int(w[2]), int(w[3]), int(-w[4]), int(-w[5])]


for line in sys.stdin:
    kind, gain, param, freq, fs = (int(x) for x in line.split())
    w = words(kind, gain, param, freq, fs)
    print("keep" if w is None else " ".join(str(x) for x in w))
