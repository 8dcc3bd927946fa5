#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "outgoing/ToList.h"

namespace tolva {

class ComposeCore;

// The header block of an outgoing message, made at the moment it is sent.
namespace HeaderComposer {

// Date, Message-Id, From, To, Reply-To and Subject lines and the empty line that ends them,
// with CR LF line ends, from the profile's identity and the given number and recipients.
std::string HeaderBlock(int32_t sequenceNumber, const ToList& toList, std::time_t now);

// Puts the header block at the very start of the window's text, leaving the caret after it.
// Returns the block's length in the buffer, so that a failed send can take it out again.
size_t InsertHeader(ComposeCore& window, std::time_t now);

// "Thu, 10 Dec 92 17:53:42 +0100": local time, with the numeric offset of that local time.
std::string DateText(std::time_t time);

}  // namespace HeaderComposer

}  // namespace tolva
