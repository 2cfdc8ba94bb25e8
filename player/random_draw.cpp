/*
 * Draws one number below `bound` from a generator seeded afresh on each call: four SplitMix64
 * outputs of the seed fill the state, and the multiply-and-reject step maps one 64-bit output onto
 * [0, bound) without bias.
 */
#include "player/random_draw.h"

namespace orrindal {

std::uint64_t drawBelow(std::uint64_t seed, std::uint64_t bound) {
  std::uint64_t s[4];
  for (auto& word : s) {
    std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    word = z ^ (z >> 31);
  }
  auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  auto next = [&] {
    const std::uint64_t result = rotl(s[0] + s[3], 23) + s[0];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  };
  // The high half of output × bound is the draw; low halves under (2^64 mod bound) are redrawn,
  // e.g. bound 3 gives threshold 1.
  unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
  auto low = static_cast<std::uint64_t>(m);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(next()) * bound;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

}  // namespace orrindal
