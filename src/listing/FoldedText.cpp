// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/FoldedText.h"

namespace tolva {

// Bytes A to Z become lower case by adding 32, and two-byte UTF-8 letters led by 0xC3 with a
// second byte of 0x80..0x9E, except 0x97, gain 0x20. "É" (C3 89) becomes "é" (C3 A9). A lone 0xC3
// at the end and every other byte are copied unchanged.
void AppendFolded(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < text.size()) {
            // U+00C0..U+00DE but the multiplication sign: the small letter is 0x20 further.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            out += text[i];
            out += static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20
                                                                                  : next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendFolded(out, text);
    return out;
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Drops one "re:", "fwd:" (with an optional "[n]" or "^n") or one "[tag]" from the start.
bool DropPrefix(std::string_view& text, bool& replied) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close != std::string_view::npos && close + 1 < text.size()) {
            text.remove_prefix(close + 1);
            return true;
        }
        return false;
    }
    static constexpr std::string_view kPrefixes[] = {"re", "fwd", "fw", "aw", "sv", "vs"};
    for (std::string_view prefix : kPrefixes) {
        // A prefix must be followed by at least one character, so a bare "re" is kept.
        if (text.size() <= prefix.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < prefix.size() && same; ++i) {
            // The OR with 0x20 turns ASCII capitals into small letters, so "RE", "Re" and "re" all
            // match the lower-case table.
            same = (text[i] | 0x20) == prefix[i];
        }
        if (!same) {
            continue;
        }
        size_t pos = prefix.size();
        // "Re[2]:" and "Re^3:" skip to their colon. A space stops the scan, so "Re[2] x" is not
        // dropped.
        if (pos < text.size() && (text[pos] == '[' || text[pos] == '^')) {
            while (pos < text.size() && text[pos] != ':' && text[pos] != ' ') {
                ++pos;
            }
        }
        if (pos < text.size() && text[pos] == ':') {
            text.remove_prefix(pos + 1);
            replied = true;
            return true;
        }
    }
    return false;
}

}  // namespace

// "Re: [list]  Fwd:  Big   News " loses "Re:", "[list]" and "Fwd:". Inner blanks then shrink to
// one space, and leading and trailing blanks go, giving "big news" with replied set.
std::string SubjectKey(std::string_view subject, bool* replied) {
    bool wasReply = false;
    while (DropPrefix(subject, wasReply)) {
    }
    std::string key;
    key.reserve(subject.size());
    bool blank = false;
    for (char c : subject) {
        if (IsBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !key.empty()) {
            key += ' ';
        }
        blank = false;
        key += c;
    }
    if (replied != nullptr) {
        *replied = wasReply;
    }
    return FoldCase(key);
}

}  // namespace tolva
