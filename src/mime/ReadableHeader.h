// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// The sender's name as the list shows it and a reply names it: DisplayName of a From text,
// uncut, decoded to UTF-8 as DecodeHeaderText does. A plain ASCII name stays as stored.
std::string ReadableDisplayName(std::string_view from);

// A subject after its leading blanks, decoded to UTF-8 as DecodeHeaderText does; a plain
// ASCII subject stays as stored.
std::string ReadableSubject(std::string_view subject);

}  // namespace tolva
