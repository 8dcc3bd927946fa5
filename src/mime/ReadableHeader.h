#pragma once

#include <string>
#include <string_view>

namespace tolva {

// The sender's name as the list shows it and a reply names it: DisplayName of a From text,
// uncut, with its encoded words decoded to UTF-8. A name without encoded words stays as stored.
std::string ReadableDisplayName(std::string_view from);

// A subject after its leading blanks, its encoded words decoded to UTF-8; a subject without
// encoded words stays as stored.
std::string ReadableSubject(std::string_view subject);

}  // namespace tolva
