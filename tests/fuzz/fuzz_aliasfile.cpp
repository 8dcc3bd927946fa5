// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes as the alias file and checks the reader against a plain reading of
// the format: split into lines, group the indented ones under the line above, split at
// blanks and commas.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "outgoing/AliasFileReader.h"
#include "settings/ProfileSettings.h"

using namespace tolva;

namespace {

// The six bytes isspace treats as white in the C locale; the model's whole idea of a blank.
bool White(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool Separator(char c) {
    return White(c) || c == ',';
}

// ASCII only: bytes outside a to z, high bytes included, come back unchanged, so "é" in either
// case never matches the other.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// firstByte matters because a line "\r x" has text " x" but firstByte '\r', which is white and so
// still continues an entry.
struct PhysicalLine {
    std::string text;  // CR dropped, cut at a NUL
    char firstByte;    // as stored, before any CR was dropped; 0 for none
};

// Cuts after each LF and keeps a last line without one, then drops every CR and LF anywhere in the
// line, not only at its end.
std::vector<PhysicalLine> Lines(const std::string& data) {
    std::vector<PhysicalLine> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t lf = data.find('\n', pos);
        size_t end = lf == std::string::npos ? data.size() : lf + 1;
        std::string raw = data.substr(pos, end - pos);
        // raw is never empty, since end > pos inside the loop, so raw[0] is a real byte.
        PhysicalLine line{{}, raw[0]};
        for (char c : raw) {
            if (c != '\r' && c != '\n') {
                line.text += c;
            }
        }
        // Going through c_str cuts the text at its first NUL: "a\0b\r\n" gives text "a" and
        // firstByte 'a'.
        line.text = line.text.c_str();
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

// A line whose first stored byte is white is glued onto the open entry; any other line closes it
// and opens a new one only if its text is non-empty, not '#' and not blank-led. A bare "\n" line
// has firstByte '\n', so an empty line continues an entry rather than ending it. For "a b\n
// c\n#x\n d\n" the result is one entry "a b c": "#x" closes it and " d" finds none open.
std::vector<std::string> Entries(const std::string& data) {
    std::vector<std::string> entries;
    bool inEntry = false;
    for (const PhysicalLine& line : Lines(data)) {
        if (inEntry && White(line.firstByte)) {
            entries.back() += line.text;
            continue;
        }
        const std::string& t = line.text;
        inEntry = !t.empty() && t[0] != '#' && !White(t[0]);
        if (inEntry) {
            entries.push_back(t);
        }
    }
    return entries;
}

// Empty tokens are dropped; the pass at i == size flushes the last one. Tokens("ab, c", 0) gives
// {"ab", "c"}.
std::vector<std::string> Tokens(const std::string& text, size_t from) {
    std::vector<std::string> tokens;
    std::string token;
    for (size_t i = from; i <= text.size(); ++i) {
        if (i == text.size() || Separator(text[i])) {
            if (!token.empty()) {
                tokens.push_back(token);
            }
            token.clear();
        } else {
            token += text[i];
        }
    }
    return tokens;
}

// Stops at the first empty optional from NextAddress.
std::vector<std::string> Drain(AliasFileReader& reader) {
    std::vector<std::string> all;
    while (auto address = reader.NextAddress()) {
        all.push_back(*address);
    }
    return all;
}

// Empty until SetUp has run, so it doubles as the flag for the first input.
std::string g_aliasPath;

// Sets TOLVAMAIL_HOME to a fresh folder before WriteSetting runs, and points the AliasFile setting
// at a file in that folder.
void SetUp() {
    char dir[] = "/tmp/fuzz-aliasfile-XXXXXX";
    if (!::mkdtemp(dir)) {
        ::abort();
    }
    ::setenv("TOLVAMAIL_HOME", dir, 1);
    g_aliasPath = std::string(dir) + "/aliases";
    ProfileSettings::WriteSetting("AliasFile", g_aliasPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (g_aliasPath.empty()) {
        SetUp();
    }
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    // "wb" truncates, so each input fully replaces the last; a failed write or close aborts rather
    // than testing a file that differs from data.
    FILE* file = std::fopen(g_aliasPath.c_str(), "wb");
    if (!file || std::fwrite(data.data(), 1, data.size(), file) != data.size() ||
        std::fclose(file) != 0) {
        ::abort();
    }
    const std::vector<std::string> expected = Entries(data);

    // Listing every entry, as the header dialog does.
    AliasFileReader reader;
    if (!reader.OpenAliasFile()) {
        ::abort();
    }
    size_t count = 0;
    std::string entry;
    // The reader may not report more entries than the model found.
    while (reader.ReadNextEntry()) {
        if (count >= expected.size()) {
            ::abort();
        }
        std::vector<std::string> tokens = Drain(reader);
        const std::string& e = expected[count];
        // An entry that starts with a comma lists an empty name first.
        std::vector<std::string> want = Tokens(e, 0);
        // e is non-empty and never starts with white, so only ',' gets here: ",x" expects {"",
        // "x"}.
        if (Separator(e[0])) {
            want.insert(want.begin(), "");
        }
        if (tokens != want) {
            ::abort();
        }
        ++count;
    }
    if (count != expected.size()) {
        ::abort();
    }
    reader.Close();

    // Looking up the first names, in capitals: the first entry named so wins.
    for (size_t i = 0; i < expected.size() && i < 4; ++i) {
        // An entry of only commas has no tokens and gives the empty name.
        std::string name = Tokens(expected[i], 0).empty() ? "" : Tokens(expected[i], 0)[0];
        for (char& c : name) {
            c = Upper(c);
        }
        const std::string* match = nullptr;
        for (const std::string& e : expected) {
            // A case-blind prefix match that must be followed by a separator, so "BOB" matches
            // "bob, x" but not "bobby x".
            bool same = e.size() > name.size() && Separator(e[name.size()]);
            for (size_t k = 0; same && k < name.size(); ++k) {
                same = Upper(e[k]) == name[k];
            }
            if (same) {
                match = &e;
                break;
            }
        }
        AliasFileReader lookup;
        // A lookup must agree with the model and must not leave the reader open.
        if (lookup.LookupAlias(name) != (match != nullptr) || lookup.IsOpen()) {
            ::abort();
        }
        // What follows the name, split the same way, is the expected list of addresses.
        if (match && Drain(lookup) != Tokens(*match, name.size())) {
            ::abort();
        }
    }
    return 0;
}
