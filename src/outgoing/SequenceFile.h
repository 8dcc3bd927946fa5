// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolva {

class Prompter;

// The queue's "sequence.seq": the last entry number handed out, as bare decimal digits.
namespace SequenceFile {

// The highest number before the count starts again at 0.
constexpr int32_t kLastNumber = 99'999'999;

// How long a lock held by another sender is waited for before the user is asked.
constexpr std::chrono::milliseconds kQuietWait{2000};

// Draws the next entry number under an exclusive lock of the file, created empty when
// missing; the new number is on disk before it is returned. While another program holds the
// lock past quietWait the user may retry or cancel. A name that is a link, a FIFO or a device
// is refused with a box. -1 when cancelled or the file cannot be used.
int32_t Next(const std::string& path, Prompter& prompter,
             std::chrono::milliseconds quietWait = kQuietWait);

// Draws count numbers at once, as count calls of Next would in a row, with one write of the
// file: for a message to many hosts. Empty when cancelled or the file cannot be used.
std::vector<int32_t> NextNumbers(const std::string& path, Prompter& prompter, size_t count,
                                 std::chrono::milliseconds quietWait = kQuietWait);

}  // namespace SequenceFile

}  // namespace tolva
