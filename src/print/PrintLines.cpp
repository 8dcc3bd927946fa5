// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintLines.h"

namespace tolva {

// Splits only at LF, and drops a CR only when it sits just before that LF. For example,
// "a\r\nb\r\n" gives "a", "b" and "". An empty text gives one empty line, and a CR with no LF
// after it stays in the line.
std::vector<std::string> SplitEditLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        size_t length = stop - start;
        if (end != std::string::npos && length > 0 && text[stop - 1] == '\r') {
            --length;
        }
        lines.push_back(text.substr(start, length));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// Each round takes one lead byte plus the continuation bytes after it, so the cut never falls
// inside a character. For example, "é!" with count 1 gives the two bytes of "é". A count of 0
// gives an empty string.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t taken = 0; taken < count && at < text.size(); ++taken) {
        ++at;
        // Continuation bytes belong to the character before them.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return text.substr(0, at);
}

}  // namespace tolva
