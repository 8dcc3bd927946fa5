// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace tolva {

// Reads and edits one entry of an INI-style profile file in the usual conventions:
// "[Section]" lines, "key=value" entries, ';' comments, section and key names matched
// without regard to ASCII case, blanks around names and values ignored, a value wrapped in
// double quotes unwrapped, the first of duplicate keys winning.

// The value of key in section, or nullopt when the file, section or key is missing.
std::optional<std::string> ReadIniValue(const std::string& contents, const std::string& section,
                                        const std::string& key);

// The contents with key of section set to value: the first existing entry is changed in place,
// else the entry is added at the end of the section (the section at the end of the file).
// Every other line, comment and the order stay as they were.
std::string WithIniValue(const std::string& contents, const std::string& section,
                         const std::string& key, const std::string& value);

}  // namespace tolva
