// One random draw for the players' shuffle: xoshiro256++ seeded through splitmix64, and an
// unbiased multiply-and-reject reduction to the bound.
#pragma once
#include <cstdint>

namespace orrindal {

// A number in [0, bound) from a generator freshly seeded with `seed`; bound must be above 0.
std::uint64_t drawBelow(std::uint64_t seed, std::uint64_t bound);

}  // namespace orrindal
