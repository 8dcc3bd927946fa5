// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// HTML as the plain text a reader sees of it (UTF-8 in and out): tags, styles and scripts
// gone, entities resolved, blocks on lines of their own.
std::string HtmlToPlainText(std::string_view html);

}  // namespace tolva
