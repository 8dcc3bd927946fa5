#pragma once

#include <cstdint>
#include <string>

namespace tolva {

class Prompter;

// The queue's "sequence.seq": the last entry number handed out, as bare decimal digits.
namespace SequenceFile {

// The highest number before the count starts again at 0.
constexpr int32_t kLastNumber = 99'999'999;

// Draws the next entry number under an exclusive lock of the file, created empty when
// missing; the new number is on disk before it is returned. While another program holds the
// lock the user may retry or cancel. -1 when cancelled or the file cannot be used.
int32_t Next(const std::string& path, Prompter& prompter);

}  // namespace SequenceFile

}  // namespace tolva
