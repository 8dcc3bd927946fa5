// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ContentHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/ContentHashAvx2.h"

namespace tolva {

namespace {

#if defined(TOLVA_CONTENT_HASH_AVX2)
// Tested once at start-up; the AVX2 path is used only where it is built in and the processor has
// it.
const bool kAvx2 = __builtin_cpu_supports("avx2");
#else
constexpr bool kAvx2 = false;
#endif

}  // namespace

uint64_t ContentHash::Of(const void* data, size_t n) {
    // Both paths compute XXH3, so a stored hash matches on every machine.
    return kAvx2 ? ContentHashAvx2::Of(data, n) : XXH3_64bits(data, n);
}

}  // namespace tolva
