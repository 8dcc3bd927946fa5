// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva {

// A fast 64-bit hash of bytes (XXH3), to tell whether bytes are still the ones seen before (not
// a defence against forgery). Journals store it: it must never change.
class ContentHash {
  public:
    static uint64_t Of(const void* data, size_t n);
};

}  // namespace tolva
