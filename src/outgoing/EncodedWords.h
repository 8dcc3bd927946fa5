// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// Bytes as base64 in one run, without line ends.
std::string Base64(std::string_view bytes);

// True when every byte is below 128.
bool IsAscii(std::string_view text);

// Text for a header as RFC 2047 encoded words ("=?utf-8?B?...?="), folded onto continuation
// lines so that no line of the header grows past 78 characters when the field's name takes
// at most 12 of them. Bytes that are not UTF-8 are read as Latin-1.
std::string EncodeWords(std::string_view text);

}  // namespace tolva
