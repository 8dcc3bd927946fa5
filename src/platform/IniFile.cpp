// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IniFile.h"

#include <string_view>
#include <vector>

namespace tolva {

namespace {

// One line as byte offsets into the original text, so callers can cut views from it and splice
// edits without copying lines. next exceeds end by the length of the line end: 0 at end of text, 1
// for LF, 2 for CR LF.
struct Line {
    size_t start;  // offset of the first byte
    size_t end;    // offset of the line end (LF, or CR LF), or of the end of text
    size_t next;   // offset of the next line
};

// Cuts at each LF and leaves a CR just before it out of [start, end). A final LF gives no empty
// last line, and empty text gives no lines. E.g. "a\r\nb" gives {0,1,3} and {3,4,4}.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t next = lf == std::string::npos ? text.size() : lf + 1;
        size_t end = lf == std::string::npos ? text.size() : lf;
        if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// Drops only spaces and tabs, and only at the two ends; all-blank input gives an empty view.
std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Folds only ASCII A to Z, so every other byte, including UTF-8 sequences, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    // Anything after the first ']' is ignored, so "[Mail] ; note" names Mail, and "[]" gives an
    // empty name.
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(line.substr(1, close - 1));
}

// Blank lines, ';' lines and lines without '=' never match. The name is everything before the
// first '=', trimmed.
bool IsEntryFor(std::string_view line, const std::string& key) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') {
        return false;
    }
    size_t eq = line.find('=');
    return eq != std::string_view::npos && SameName(Trim(line.substr(0, eq)), key);
}

std::string ValueOf(std::string_view line) {
    // Called only on lines IsEntryFor accepted, so a '=' is there. Everything after the first '='
    // is the value, so "k=a=b" gives "a=b". One pair of enclosing double quotes is removed, with
    // no unescaping inside.
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// Where section's lines are: [first, last) indexes into lines, past its header line.
struct SectionSpan {
    // The "[name]" line itself; an entry is added after it when the section has no non-blank line.
    size_t header;
    size_t first;
    // The next section's header, or lines.size() when the section runs to the end of the text.
    size_t last;
};

std::optional<SectionSpan> FindSection(const std::string& text, const std::vector<Line>& lines,
                                       const std::string& section) {
    // Only the first matching header counts, so a later section of the same name is never read or
    // edited. Lines before any header belong to no section.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line(text.data() + lines[i].start, lines[i].end - lines[i].start);
        auto name = SectionName(line);
        if (!name || !SameName(*name, section)) {
            continue;
        }
        size_t j = i + 1;
        while (j < lines.size() && !SectionName(std::string_view(text.data() + lines[j].start,
                                                                 lines[j].end - lines[j].start))) {
            ++j;
        }
        return SectionSpan{i, i + 1, j};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadIniValue(const std::string& contents, const std::string& section,
                                        const std::string& key) {
    std::vector<Line> lines = SplitLines(contents);
    auto span = FindSection(contents, lines, section);
    if (!span) {
        return std::nullopt;
    }
    // The first matching entry wins, and later duplicates are ignored.
    for (size_t i = span->first; i < span->last; ++i) {
        std::string_view line(contents.data() + lines[i].start, lines[i].end - lines[i].start);
        if (IsEntryFor(line, key)) {
            return ValueOf(line);
        }
    }
    return std::nullopt;
}

std::string WithIniValue(const std::string& contents, const std::string& section,
                         const std::string& key, const std::string& value) {
    std::vector<Line> lines = SplitLines(contents);
    // Profiles are CR LF files; one written with LF alone stays so.
    const bool crlf =
        contents.find('\n') == std::string::npos || contents.find("\r\n") != std::string::npos;
    const std::string eol = crlf ? "\r\n" : "\n";
    // Written with no blanks around '=', whatever style the file's other entries use.
    const std::string entry = key + "=" + value;

    // Text that must precede an appended line so that it starts a line of its own.
    auto lineBreakBefore = [&](size_t offset) {
        // E.g. for contents "a", which lacks a final line end, appending at offset 1 puts eol
        // first. At offset 0, or right after an LF, it adds nothing.
        return offset > 0 && contents[offset - 1] != '\n' ? eol : std::string();
    };

    auto span = FindSection(contents, lines, section);
    if (!span) {
        // No such section: a new header and entry go at the end of the file.
        return contents + lineBreakBefore(contents.size()) + "[" + section + "]" + eol + entry +
               eol;
    }
    for (size_t i = span->first; i < span->last; ++i) {
        std::string_view line(contents.data() + lines[i].start, lines[i].end - lines[i].start);
        if (IsEntryFor(line, key)) {
            // Only [start, end) is replaced, so the line's own line end stays. Leading blanks and
            // the old spelling of the key give way to entry.
            return contents.substr(0, lines[i].start) + entry + contents.substr(lines[i].end);
        }
    }
    // Add after the section's last non-blank line, so blank separators stay between sections.
    size_t insertAfter = span->header;
    for (size_t i = span->first; i < span->last; ++i) {
        if (!Trim(std::string_view(contents.data() + lines[i].start, lines[i].end - lines[i].start))
                 .empty()) {
            insertAfter = i;
        }
    }
    // E.g. "[S]\r\na=1\r\n\r\n[T]" with key b and value x: insertAfter is the "a=1" line, so at=10
    // and the result is "[S]\r\na=1\r\nb=x\r\n\r\n[T]". When that line is the last and has no line
    // end, next is the end of the text and lineBreakBefore supplies one.
    size_t at = lines[insertAfter].next;
    return contents.substr(0, at) + lineBreakBefore(at) + entry + eol + contents.substr(at);
}

}  // namespace tolva
