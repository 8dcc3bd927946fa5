// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// The text a reader of an HTML document sees, roughly as a browser lays it out: tags dropped,
// block elements and <br> as line breaks, what style, script, head and comments hold left
// out, character references decoded (UTF-8 in, UTF-8 out). Searching goes by it, so words the
// reader never sees are never found, and what the reader sees is.
std::string HtmlVisibleText(std::string_view html);

}  // namespace tolva
