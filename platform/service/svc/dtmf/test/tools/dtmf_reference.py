#!/usr/bin/python3
"""The detector's analysis written again in numpy float32, every operation rounded to single
precision in the detector's order, for the tests to compare block by block.

Reads 16-bit little-endian PCM blocks of 205 samples from the file given; writes one line per
block: the eight key energies as float32 bit patterns in hex, then the search's result for each
of the modes 0, 1 and 2 (a character's code or the negative code)."""
import sys

import numpy as np

F = np.float32
FS = 8000.0
BLOCK = 205
CHARS = "123A456B789C*0#DEFG"


def coeff(hz):
    return F(2.0 * np.cos(2.0 * np.pi * np.asarray(hz, dtype=np.float64) / FS))


DTMF = coeff([697, 770, 852, 941, 1209, 1336, 1477, 1633])
HARM = coeff([1394, 1540, 1704, 1882, 2418, 2672, 2954, 3266])
PITCH = coeff([200, 250, 300, 350])
TONE = coeff([1400, 2300, 1900])
REF = coeff([2200, 2400])
CROSS = coeff([2800, 1150, 950])


def energy(blocks, c):
    """Goertzel over every block at once for coefficient c: (blocks,) float32."""
    s1 = np.zeros(blocks.shape[0], dtype=F)
    s2 = np.zeros(blocks.shape[0], dtype=F)
    c = F(c)
    for n in range(blocks.shape[1]):
        s = (c * s1 - s2) + blocks[:, n]
        s2 = s1
        s1 = s
    return s1 * s1 + s2 * (s2 - c * s1)


def fsum(values):
    total = F(0.0)
    for v in values:
        total = F(total + F(v))
    return total


def dominant(e, presence):
    peak = int(np.argmax(e))
    if e[peak] <= presence:
        return -1
    for i in range(len(e)):
        if i != peak and e[peak] < F(10.2) * e[i]:
            return -2
    return peak


def tone_search(block_energy, mags):
    tone = [block_energy(c) for c in TONE]
    winner = int(np.argmax(tone))
    if tone[winner] <= F(2050000000.0):
        return -9
    ref = [block_energy(c) for c in REF]
    total = F(F(fsum(mags) + fsum(tone)) + fsum(ref))
    if tone[winner] < F(0.9) * total:
        return -8
    if block_energy(CROSS[winner]) >= F(0.001) * tone[winner]:
        return -7
    return ord(CHARS[16 + winner])


def search(block_energy, mags, mode):
    if mode in (0, 2):
        t = tone_search(block_energy, mags)
        if t > 0:
            return t
        if mode == 2:
            return -7
    rows, cols = mags[:4], mags[4:]
    row = dominant(rows, F(205000000.0))
    if row < 0:
        return -15 if row == -1 else -14
    col = dominant(cols, F(205000000.0))
    if col < 0:
        return -12 if col == -1 else -11
    if F(rows[row] + cols[col]) <= F(0.9) * fsum(mags):
        return -10
    ce = cols[col]
    if block_energy(HARM[4 + col]) >= F(0.01) * ce:
        return -9
    pitch = max(block_energy(c) for c in PITCH)
    if pitch >= F(0.01) * ce:
        return -9
    return ord(CHARS[row * 4 + col])


def main():
    pcm = np.fromfile(sys.argv[1], dtype="<i2")
    blocks = pcm[: len(pcm) // BLOCK * BLOCK].reshape(-1, BLOCK).astype(F)
    cache = {}

    def all_blocks(c):
        key = F(c).tobytes()
        if key not in cache:
            cache[key] = energy(blocks, c)
        return cache[key]

    mags = np.stack([all_blocks(c) for c in DTMF], axis=1)
    out = []
    for b in range(blocks.shape[0]):
        def block_energy(c, b=b):
            return all_blocks(c)[b]
        results = [search(block_energy, mags[b], mode) for mode in (0, 1, 2)]
        bits = " ".join("%08x" % v for v in mags[b].view(np.uint32))
        out.append(bits + " " + " ".join(str(r) for r in results))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
