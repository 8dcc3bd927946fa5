// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/TextDecoding.h"

#include "mime/MimeDocument.h"

#include <gmime/gmime.h>

#include <iconv.h>
#ifdef TOLVA_HAVE_UCHARDET
#include <uchardet.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tolva {

namespace {

void AppendLatin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252 in 0x80-0x9F; the five bytes it leaves undefined keep their Latin-1 code.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendWindows1252(std::string& out, unsigned char c) {
    const char16_t code = c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at the start of s, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) {
            return 0;
        }
        const bool overlong = c == 0xE0 && b(1) < 0xA0;
        const bool surrogate = c == 0xED && b(1) >= 0xA0;
        return overlong || surrogate ? 0 : 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) {
            return 0;
        }
        const bool overlong = c == 0xF0 && b(1) < 0x90;
        const bool tooHigh = c == 0xF4 && b(1) >= 0x90;
        return overlong || tooHigh ? 0 : 4;
    }
    return 0;
}

bool SameCharset(std::string_view a, std::string_view b) {
    return g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0 && a.size() == b.size();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Charsets of one byte a character, whose text is almost never valid UTF-8 by chance: UTF-8
// sent under such a label is read as UTF-8. Multi-byte and 7-bit charsets (UTF-16,
// ISO-2022-JP, UTF-7) are always read as declared, as their text may well pass for UTF-8.
bool IsSingleByteLabel(std::string_view charset) {
    return StartsWithNoCase(charset, "iso-8859-") || StartsWithNoCase(charset, "iso8859-") ||
           StartsWithNoCase(charset, "windows-125") || StartsWithNoCase(charset, "cp125") ||
           StartsWithNoCase(charset, "latin");
}

bool HasEightBit(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// A converter from the charset to UTF-8, or -1. GMime's own opener is not used: it takes
// names it does not know for the locale's charset, so their text would be lost to "?".
iconv_t OpenToUtf8(const std::string& charset) {
    MimeParserOptions();  // GMime's charset tables are made when it starts
    return iconv_open("UTF-8", g_mime_charset_iconv_name(charset.c_str()));
}

}  // namespace

bool IsKnownCharset(const std::string& charset) {
    iconv_t cd = OpenToUtf8(charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    return true;
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes.substr(pos));
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

namespace {

// Valid UTF-8 sequences as they are; every other byte through append.
std::string Utf8Or(std::string_view bytes, void (*append)(std::string&, unsigned char)) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t length = Utf8SequenceLength(bytes.substr(pos));
        if (length == 0) {
            append(out, static_cast<unsigned char>(bytes[pos]));
            ++pos;
        } else {
            out.append(bytes.data() + pos, length);
            pos += length;
        }
    }
    return out;
}

}  // namespace

std::string Utf8OrWindows1252(std::string_view bytes) {
    return Utf8Or(bytes, AppendWindows1252);
}

std::string Utf8OrLatin1(std::string_view bytes) {
    return Utf8Or(bytes, AppendLatin1);
}

std::string GuessedCharset(std::string_view bytes) {
#ifdef TOLVA_HAVE_UCHARDET
    // A few letters say too little; a long text says enough in its first part.
    const std::string_view sample = bytes.substr(0, 256 * 1024);
    if (std::count_if(sample.begin(), sample.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) < 8) {
        return {};
    }
    uchardet_t detector = uchardet_new();
    std::string name;
    if (uchardet_handle_data(detector, sample.data(), sample.size()) == 0) {
        uchardet_data_end(detector);
        name = uchardet_get_charset(detector);
    }
    uchardet_delete(detector);
    for (char& c : name) {
        c = g_ascii_tolower(c);
    }
    // Western text reads as Windows-1252 all the same.
    for (const char* western :
         {"", "ascii", "utf-8", "windows-1252", "iso-8859-1", "iso-8859-15"}) {
        if (name == western) {
            return {};
        }
    }
    return IsKnownCharset(name) ? name : std::string();
#else
    (void)bytes;
    return {};
#endif
}

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
    std::string guessed;
    if (charset.empty() && HasEightBit(bytes) && !IsValidUtf8(bytes)) {
        guessed = GuessedCharset(bytes);
        charset = guessed;
    }
    if (charset.empty() || SameCharset(charset, "utf-8") || SameCharset(charset, "utf8") ||
        SameCharset(charset, "us-ascii")) {
        return Utf8OrWindows1252(bytes);
    }
    if (IsSingleByteLabel(charset) && HasEightBit(bytes) && IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    // Mail marked ISO-8859-1 is so often Windows-1252 that reading it so only helps: the two
    // differ only in 0x80-0x9F, which are unused control codes in ISO-8859-1.
    const std::string name = SameCharset(charset, "iso-8859-1") || SameCharset(charset, "latin1")
                                 ? std::string("windows-1252")
                                 : std::string(charset);
    iconv_t cd = OpenToUtf8(name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return Utf8OrWindows1252(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte this charset has no character for, or a sequence cut at the end: keep
            // the byte as Windows-1252 and go on after it.
            AppendWindows1252(out, static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    // The system's UTF-8 converter, reached under odd names, lets bytes through that are not
    // UTF-8 (past U+10FFFF); the windows must never be given those.
    return Utf8OrWindows1252(out);
}

std::string LfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string UnflowText(std::string_view text, bool deleteSpace) {
    std::string out;
    out.reserve(text.size());
    bool joining = false;  // the line before was flowed: this one goes on in it
    size_t joinDepth = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        size_t depth = 0;
        while (depth < line.size() && line[depth] == '>') {
            ++depth;
        }
        std::string_view content = line.substr(depth);
        if (!content.empty() && content[0] == ' ') {
            content.remove_prefix(1);  // space stuffing
        }
        const bool signature = content == "-- ";
        const bool flowed = !signature && !content.empty() && content.back() == ' ';
        if (flowed && deleteSpace) {
            content.remove_suffix(1);
        }
        if (joining && depth != joinDepth) {
            out += '\n';  // a flowed line followed by another quote depth ends its paragraph
            joining = false;
        }
        if (!joining && depth > 0) {
            out.append(depth, '>');
            out += ' ';
        }
        out += content;
        joining = flowed;
        joinDepth = depth;
        if (!flowed && !lastLine) {
            out += '\n';
        }
    }
    if (joining) {
        out += '\n';
    }
    return out;
}

}  // namespace tolva
