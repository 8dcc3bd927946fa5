// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// The charset a detector made for the purpose finds unlabelled 8-bit text to be in, when that
// is not UTF-8 or a Western one (which read as Windows-1252); "" when it finds none or is not
// built in.
std::string GuessedCharset(std::string_view bytes);

// Bytes in the named charset as UTF-8; unlabelled 8-bit text that is not UTF-8 in the charset
// GuessedCharset finds, else as Windows-1252. What the charset cannot explain (an unknown charset,
// a byte the charset lacks) is kept: valid UTF-8 stays, every other byte is read as
// Windows-1252. Valid UTF-8 under a one-byte label (ISO-8859-x, Windows-125x) is UTF-8.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// True when the system can convert text in this charset (its MIME name or an alias) to UTF-8.
bool IsKnownCharset(const std::string& charset);

// Valid UTF-8 sequences as they are, every other byte read as Latin-1.
std::string Utf8OrLatin1(std::string_view bytes);

// Valid UTF-8 sequences as they are, every other byte read as Windows-1252 (what unlabelled
// 8-bit mail nearly always is).
std::string Utf8OrWindows1252(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// CR LF line ends as LF; a lone CR stays.
std::string LfLineEnds(std::string_view text);

// Joins the soft line breaks of a format=flowed text (RFC 3676): a line ending in a space
// goes on in the next one of the same quote depth. deleteSpace: the delsp=yes variant.
std::string UnflowText(std::string_view text, bool deleteSpace);

}  // namespace tolva
