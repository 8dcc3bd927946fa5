// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolva {

// The first byte in [p, end) that follows a LF and is 'F' or CR, or nullptr: the lines that may
// begin a message.
const char* FindLineStartingWithFOrCr(const char* p, const char* end);

// Appends to `marks` the offset of every such byte in data[0..size), in order.
void FindLinesStartingWithFOrCr(const char* data, size_t size, std::vector<uint32_t>& marks);

}  // namespace tolva
