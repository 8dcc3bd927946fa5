// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <string_view>

#include "mime/MessageRendering.h"
#include "mime/TextDecoding.h"

namespace tolva {

namespace {

bool PlainAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u == '\r' || u == '\n' || u == 0) {
            return false;
        }
    }
    return text.find("=?") == std::string_view::npos;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsSpace(char c) {
    return IsBlank(c) || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Line breaks followed by a blank are folds: the break goes, the blank stays.
std::string Unfold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        size_t next = i;
        if (text[next] == '\r') {
            ++next;
        }
        if (next < text.size() && text[next] == '\n' && next + 1 < text.size() &&
            IsBlank(text[next + 1])) {
            i = next;
            continue;
        }
        out += text[i];
    }
    return out;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Padding ends a group: what follows starts afresh, as when senders glue padded words together.
std::string DecodeBase64(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') {
            bits = 0;
            count = 0;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0) {
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string DecodeQ(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct EncodedWord {
    size_t end = 0;  // just after the closing "?="
    std::string charset;
    std::string bytes;  // decoded, still in charset
};

// Finds encoded words ("=?charset?B|Q?text?=") at ever later places of one text. What it
// looked for last is remembered, so a text full of word starts costs no more than one pass.
class WordFinder {
  public:
    explicit WordFinder(std::string_view text) : m_text(text) {}

    std::optional<EncodedWord> At(size_t pos) {
        if (m_text.compare(pos, 2, "=?") != 0) {
            return std::nullopt;
        }
        const size_t charsetEnd = m_text.substr(0, pos + 2 + kMaxCharset).find('?', pos + 2);
        if (charsetEnd == std::string_view::npos || charsetEnd == pos + 2 ||
            charsetEnd + 2 >= m_text.size() || m_text[charsetEnd + 2] != '?') {
            return std::nullopt;
        }
        const char encoding = g_ascii_tolower(m_text[charsetEnd + 1]);
        const size_t start = charsetEnd + 3;
        const size_t close =
            NextAtOrAfter(m_close, start, [this](size_t from) { return m_text.find("?=", from); });
        const size_t space = NextAtOrAfter(m_space, pos, [this](size_t from) {
            return m_text.find_first_of(std::string_view(" \t\r\n\0", 5), from);
        });
        if ((encoding != 'b' && encoding != 'q') || close == std::string_view::npos ||
            space < close) {
            return std::nullopt;
        }
        std::string_view charset = m_text.substr(pos + 2, charsetEnd - pos - 2);
        charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
        const std::string_view payload = m_text.substr(start, close - start);
        return EncodedWord{close + 2, std::string(charset),
                           encoding == 'b' ? DecodeBase64(payload) : DecodeQ(payload)};
    }

  private:
    // Charset names are short; a longer one is no encoded word.
    static constexpr size_t kMaxCharset = 64;

    // The first place at or after from that find gives, reusing the last answer while it
    // still lies ahead.
    template <typename Find>
    static size_t NextAtOrAfter(size_t& cache, size_t from, Find find) {
        if (cache == kUnknown || (cache != std::string_view::npos && cache < from)) {
            cache = find(from);
        }
        return cache;
    }
    static constexpr size_t kUnknown = std::string_view::npos - 1;

    std::string_view m_text;
    size_t m_close = kUnknown;
    size_t m_space = kUnknown;
};

// Encoded words decoded. Adjacent words of one charset are joined before they are converted,
// as senders split characters across them; the blanks between adjacent words go.
std::string DecodeWords(std::string_view text) {
    WordFinder words(text);
    std::string out;
    std::string raw;  // text between words, converted as a whole
    // A plain member and a flag, not an optional: the compiler cannot see the optional kept
    // initialised through the lambdas.
    EncodedWord pending;
    bool hasPending = false;
    const auto flushRaw = [&] {
        out += Utf8OrWindows1252(raw);
        raw.clear();
    };
    const auto flushWord = [&] {
        if (hasPending) {
            out += CharsetToUtf8(pending.bytes, pending.charset);
            hasPending = false;
        }
    };
    size_t pos = 0;
    while (pos < text.size()) {
        if (std::optional<EncodedWord> word = words.At(pos)) {
            pos = word->end;
            if (hasPending &&
                g_ascii_strcasecmp(pending.charset.c_str(), word->charset.c_str()) == 0) {
                pending.bytes += word->bytes;
                continue;
            }
            flushRaw();
            flushWord();
            pending = std::move(*word);
            hasPending = true;
            continue;
        }
        if (hasPending && IsSpace(text[pos])) {
            size_t next = pos;
            while (next < text.size() && IsSpace(text[next])) {
                ++next;
            }
            if (next < text.size() && words.At(next)) {
                pos = next;  // only blanks between two words: they go
                continue;
            }
        }
        flushWord();
        raw += text[pos];
        ++pos;
    }
    flushWord();
    flushRaw();
    return out;
}

// Bidi overrides and isolates reorder what follows them ("invoice\u202Efdp.exe" reads as a
// PDF); each is shown as a replacement mark instead.
std::string NeutraliseBidi(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsBidiControlAt(text, i)) {
            out += kBidiMark;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool IsBidiControlAt(std::string_view text, size_t pos) {
    if (pos + 2 >= text.size() || text[pos] != '\xE2') {
        return false;
    }
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const auto third = static_cast<unsigned char>(text[pos + 2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) ||  // U+202A-U+202E
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);    // U+2066-U+2069
}

std::string DecodeHeaderText(std::string_view raw) {
    if (PlainAscii(raw)) {
        return std::string(TrimBlanks(raw));
    }
    std::string result = NeutraliseBidi(DecodeWords(Unfold(raw)));
    for (char& c : result) {
        // An encoded line break must not start a line of its own: it could pass for a header.
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    return std::string(TrimBlanks(result));
}

}  // namespace tolva
