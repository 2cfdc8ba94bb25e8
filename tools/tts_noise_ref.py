#!/usr/bin/python3
"""Reference for the speech synthesis noise, written from the algorithm's description alone.

Usage: tts_noise_ref.py SEED COUNT [normal|uniform|raw]
Prints COUNT values, one per line: the bits of each double as 16 hex digits (normal, uniform)
or each 64-bit draw in hex (raw).
"""
import math
import struct
import sys

MASK = (1 << 64) - 1


def splitmix64(state):
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


class Xoshiro256pp:
    def __init__(self, seed):
        sm = splitmix64(seed)
        self.s = [next(sm) for _ in range(4)]

    def next(self):
        s = self.s
        result = (rotl((s[0] + s[3]) & MASK, 23) + s[0]) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result


def leading_zeros(w):
    return 64 - w.bit_length()


def bits_to_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def double_bits(d):
    return struct.unpack("<Q", struct.pack("<d", d))[0]


def uniform(rng):
    w = rng.next()
    z = leading_zeros(w)
    if z >= 12:
        z = 12
        while True:
            extra = leading_zeros(rng.next())
            z += extra
            if extra != 64:
                break
            if z >= 1022:
                break
        z = min(z, 1022)
    return bits_to_double(((1022 - z) << 52) | (w & ((1 << 52) - 1)))


R = 3.6541528853610088
V = 0.00492867323399


def f(x):
    return math.exp(-x * x / 2.0)


X = [0.0] * 257
X[0] = V / f(R)
X[1] = R
for i in range(2, 256):
    X[i] = math.sqrt(-2.0 * math.log(V / X[i - 1] + f(X[i - 1])))
X[256] = 0.0
F = [f(x) for x in X]


def normal(rng):
    while True:
        w = rng.next()
        i = w & 0xFF
        u = bits_to_double((0x400 << 52) | (w >> 12)) - 3.0
        x = u * X[i]
        if abs(x) < X[i + 1]:
            return x
        if i == 0:
            while True:
                a = math.log(uniform(rng)) / R
                b = math.log(uniform(rng))
                if not (-2.0 * b < a * a):
                    break
            return a - R if u < 0 else R - a
        if F[i + 1] + (F[i] - F[i + 1]) * uniform(rng) < f(x):
            return x


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    mode = sys.argv[3] if len(sys.argv) > 3 else "normal"
    rng = Xoshiro256pp(seed)
    out = []
    for _ in range(count):
        if mode == "raw":
            out.append("%016x" % rng.next())
        elif mode == "uniform":
            out.append("%016x" % double_bits(uniform(rng)))
        else:
            out.append("%016x" % double_bits(normal(rng)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
