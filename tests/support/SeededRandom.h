// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva::testing {

// A small, fully specified generator (splitmix64), so a seed gives the same sequence with every
// library: corpora and randomized tests replay from their seed.
class SeededRandom {
  public:
    explicit SeededRandom(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (0 when n is 0).
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
    bool Percent(int p) { return Below(100) < static_cast<size_t>(p); }

  private:
    uint64_t m_state;
};

}  // namespace tolva::testing
