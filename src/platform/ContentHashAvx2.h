// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva::ContentHashAvx2 {

// The same result as ContentHash's own; only where the processor has AVX2.
uint64_t Of(const void* data, size_t n);

}  // namespace tolva::ContentHashAvx2
