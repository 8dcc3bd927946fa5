// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mailstore/MailMsg.h"

namespace tolva {

// The text from its first character that is neither a blank nor a tab.
std::string_view SkipBlanks(std::string_view text);

// The sender's name for display (at most 99 characters).
std::string DisplayName(std::string_view address);
// The same name uncut, as a view of address.
std::string_view WholeDisplayName(std::string_view address);

// The bare mail address: what stands between < and >, else the text less leading blanks.
std::string AngleAddress(std::string_view address);

// The list line of message record msg at 0-based index: "%3.3d:\t%s\t%-11.11s\t%-25.25s\t%-40.40s".
std::string FormatListLine(const MailMsg& msg, size_t index);

}  // namespace tolva
