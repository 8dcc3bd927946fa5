// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "outgoing/LineReader.h"

namespace tolva {

// The reader of the alias file (profile key AliasFile): lines of a name followed by its
// addresses, separated by white space or commas; lines that begin with white space continue
// the entry above, "#" lines are comments. The file is read as bytes.
class AliasFileReader : public LineReader {
  public:
    // Opens the file the profile names now; false when none is named or it cannot be opened.
    bool OpenAliasFile();
    // Whether the last open met a link, FIFO or device that is not a regular file, rather
    // than a file that is missing or unreadable.
    bool Refused() const { return m_refused; }
    // The next entry: a line that starts one, with its continuation lines appended unchanged.
    bool ReadLogicalLine(std::string& entry);
    // Finds the first entry named name (ASCII case ignored) and keeps its addresses. The file
    // is opened and closed within the call. When nothing matches, what was kept stays.
    bool LookupAlias(std::string_view name);
    // The next kept token, or none when they are used up.
    std::optional<std::string> NextAddress();
    // Keeps the whole next entry: the first NextAddress then gives its name.
    bool ReadNextEntry();

    // From pos, past the token there and the separators after it.
    static size_t SkipToken(std::string_view text, size_t pos);
    static bool IsSeparator(char c);

  private:
    void Keep(std::string value);

    std::optional<std::string> m_kept;
    size_t m_cursor = 0;
    bool m_refused = false;
};

}  // namespace tolva
