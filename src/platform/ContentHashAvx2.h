// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva::ContentHashAvx2 {

// The same results as ContentHash's own, for an XXH3 state; only where the processor has AVX2.
void Update(void* state, const void* data, size_t n);
uint64_t Digest(const void* state);
uint64_t Of(const void* data, size_t n);

}  // namespace tolva::ContentHashAvx2
