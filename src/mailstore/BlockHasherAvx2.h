// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "mailstore/BlockHasher.h"

namespace tolva::BlockHasherAvx2 {

// Whether this processor can run the functions below.
bool Available();
// The same as BlockHashing::AddStripes.
void AddStripes(BlockHasher::Lanes& lanes, const char* data, size_t stripes);
// Adds whole stripes of data that have a byte after them to the lanes, and stores in marks[found..]
// the offsets of the bytes after each LF in them that are 'F' or CR, in one pass; stops where
// `room` marks might not hold the next stripe's. Returns the bytes taken (whole stripes).
// (No standard container here: code built for AVX2 must not be shared with the rest.)
size_t AddStripesFindingLineStarts(BlockHasher::Lanes& lanes, const char* data, size_t size,
                                   uint32_t* marks, size_t room, size_t& found);

}  // namespace tolva::BlockHasherAvx2
