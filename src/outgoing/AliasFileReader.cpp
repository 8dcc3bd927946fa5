// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/AliasFileReader.h"

#include <cstring>

#include "outgoing/AsciiText.h"
#include "platform/File.h"
#include "settings/ProfileSettings.h"

namespace tolva {

namespace {

bool StartsEntry(const std::string& line) {
    // Blank lines, "#" comments and continuation lines all fail this test, so ReadLogicalLine
    // skips any of them met before an entry.
    return !line.empty() && line[0] != '#' && !IsWhiteSpace(line[0]);
}

// A NUL ends the text of a line, as it always has for this file.
void CutAtNul(std::string& line) {
    // strnlen gives the offset of the first NUL, or the whole size when there is none.
    line.resize(::strnlen(line.c_str(), line.size()));
}

bool NamesEntry(std::string_view entry, std::string_view name) {
    // The byte after the name must be a separator. So "bob" does not match an entry "bobby a@x",
    // and a name alone on its line, with nothing after it, never matches.
    return entry.size() > name.size() && AliasFileReader::IsSeparator(entry[name.size()]) &&
           EqualsIgnoringAsciiCase(entry.substr(0, name.size()), name);
}

}  // namespace

bool AliasFileReader::IsSeparator(char c) {
    return IsWhiteSpace(c) || c == ',';
}

size_t AliasFileReader::SkipToken(std::string_view text, size_t pos) {
    while (pos < text.size() && !IsSeparator(text[pos])) {
        ++pos;
    }
    while (pos < text.size() && IsSeparator(text[pos])) {
        ++pos;
    }
    return pos;
}

bool AliasFileReader::OpenAliasFile() {
    std::string path = ProfileSettings::ReadSetting("AliasFile");
    // This is reset on every open, so Refused tells only about this attempt.
    m_refused = false;
    if (path.empty()) {
        // When no file is named, any file still open from before is closed as well.
        Close();
        return false;
    }
    if (Open(WithForwardSlashes(path))) {
        return true;
    }
    m_refused = IsNotRegularFileError(LastError());
    return false;
}

bool AliasFileReader::ReadLogicalLine(std::string& entry) {
    entry.clear();
    std::string line;
    do {
        if (!ReadLine(line)) {
            return false;
        }
        CutAtNul(line);
    } while (!StartsEntry(line));
    entry = line;
    char next;
    // A continuation is appended with its leading white space, which then separates it from the
    // text before. Peeking first leaves a line that starts the next entry unread.
    while (PeekChar(next) && IsWhiteSpace(next) && ReadLine(line)) {
        CutAtNul(line);
        entry += line;
    }
    return true;
}

bool AliasFileReader::LookupAlias(std::string_view name) {
    if (!OpenAliasFile()) {
        return false;
    }
    // Seek(0) reads from the top, wherever an earlier read stopped.
    if (!Seek(0)) {
        Close();
        return false;
    }
    std::string entry;
    bool found = false;
    while (!found && ReadLogicalLine(entry)) {
        found = NamesEntry(entry, name);
    }
    Close();
    if (!found) {
        return false;
    }
    // Past the name itself (which may hold separators of its own) and the separators after it.
    size_t values = name.size();
    // Counting from name.size() rather than calling SkipToken keeps a name that holds separators
    // from being cut short.
    while (values < entry.size() && IsSeparator(entry[values])) {
        ++values;
    }
    Keep(entry.substr(values));
    return true;
}

std::optional<std::string> AliasFileReader::NextAddress() {
    if (!m_kept || m_cursor >= m_kept->size()) {
        return std::nullopt;
    }
    size_t start = m_cursor;
    // The cursor moves past the token and its trailing separators, so the next call starts on a
    // token.
    m_cursor = SkipToken(*m_kept, start);
    size_t end = start;
    while (end < m_kept->size() && !IsSeparator((*m_kept)[end])) {
        ++end;
    }
    return m_kept->substr(start, end - start);
}

bool AliasFileReader::ReadNextEntry() {
    std::string entry;
    if (!ReadLogicalLine(entry)) {
        return false;
    }
    // The whole entry is kept with its name first, unlike LookupAlias, which keeps only the
    // addresses.
    Keep(std::move(entry));
    return true;
}

void AliasFileReader::Keep(std::string value) {
    m_kept = std::move(value);
    m_cursor = 0;
}

}  // namespace tolva
