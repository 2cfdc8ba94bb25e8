#!/usr/bin/python3
"""Reference log-mel features and greedy CTC decoding in numpy (float64), written from the formulas.

  features_ref.py features IN.f32 OUT.f32
      IN: little-endian float32 samples (16 kHz). OUT: the unnormalised log-mel matrix 80 x T,
      then the normalised one, both band-major float32.
  features_ref.py bench IN.f32 FRAMES VOCAB REPEATS
      Times features plus greedy decoding of a FRAMES x VOCAB score matrix built from the input,
      and prints the best wall time of REPEATS runs in seconds.
"""
import sys
import time

import numpy as np

N_FFT = 512
WIN = 400
HOP = 160
BANDS = 80


def mel_filters():
    top = 2595.0 * np.log10(1.0 + 8000.0 / 700.0)
    edges = 700.0 * (10.0 ** ((np.arange(BANDS + 2) * top / (BANDS + 1)) / 2595.0) - 1.0)
    g = np.arange(N_FFT // 2 + 1) * 16000.0 / N_FFT
    fb = np.zeros((BANDS, g.size))
    for m in range(BANDS):
        a, c, b = edges[m], edges[m + 1], edges[m + 2]
        up = (a <= g) & (g <= c)
        down = (c < g) & (g <= b)
        fb[m, up] = (g[up] - a) / (c - a)
        fb[m, down] = (b - g[down]) / (b - c)
    return fb


def log_mel(x):
    n = x.size
    frames = n // HOP + 1
    window = 0.5 * (1.0 - np.cos(2.0 * np.pi * np.arange(WIN) / WIN))
    y = x.astype(np.float64).copy()
    y[1:] = x[1:] - 0.97 * x[:-1]
    # Sample j of frame t is y[160 t - 200 + j]; pad 200 zeros on the left and enough on the right.
    padded = np.concatenate([np.zeros(WIN // 2), y, np.zeros(WIN)])
    idx = (np.arange(frames) * HOP)[:, None] + np.arange(WIN)[None, :]
    buf = np.zeros((frames, N_FFT))
    start = (N_FFT - WIN) // 2
    buf[:, start:start + WIN] = padded[idx] * window
    power = np.abs(np.fft.rfft(buf, axis=1)) ** 2
    energy = power @ mel_filters().T
    return np.log(energy + 2.0 ** -24).T  # bands x frames


def normalise(feat, n):
    frames = feat.shape[1]
    valid = max(1, n // HOP)
    v = feat[:, :valid]
    mean = v.mean(axis=1, keepdims=True)
    denom = valid - 1 if valid > 1 else 1
    sigma = np.sqrt(((v - mean) ** 2).sum(axis=1, keepdims=True) / denom) + 1e-5
    out = np.zeros_like(feat)
    out[:, :valid] = (v - mean) / sigma
    assert out.shape[1] == frames
    return out


def ctc_greedy(scores, tokens, blank):
    ids = scores.argmax(axis=1)
    prev = np.concatenate([[blank], ids[:-1]])
    keep = (ids != prev) & (ids != blank) & (ids < len(tokens))
    return "".join(tokens[i] for i in ids[keep]).replace("\u2581", " ")


def main():
    mode = sys.argv[1]
    x = np.fromfile(sys.argv[2], dtype="<f4")
    if mode == "features":
        raw = log_mel(x)
        both = np.concatenate([raw.ravel(), normalise(raw, x.size).ravel()]).astype("<f4")
        both.tofile(sys.argv[3])
    elif mode == "bench":
        frames, vocab, repeats = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        tokens = ["\u2581t%d" % i for i in range(vocab)]
        scores = np.resize(x, frames * vocab).reshape(frames, vocab).astype(np.float32)
        best = None
        for _ in range(repeats):
            t0 = time.perf_counter()
            normalise(log_mel(x), x.size)
            ctc_greedy(scores, tokens, vocab - 1)
            took = time.perf_counter() - t0
            best = took if best is None else min(best, took)
        print("%.6f" % best)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
