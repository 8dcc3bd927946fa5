// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/HtmlVisibleText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tolva {

namespace {

struct NamedReference {
    const char* name;
    char32_t code;
};

// The references mail writers use; Latin-1's letters by their names.
constexpr NamedReference kNamed[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122},  {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bull", 0x2022},  {"euro", 0x20AC},  {"pound", 0xA3},    {"yen", 0xA5},
    {"cent", 0xA2},    {"sect", 0xA7},    {"deg", 0xB0},     {"middot", 0xB7},   {"laquo", 0xAB},
    {"raquo", 0xBB},   {"iexcl", 0xA1},   {"iquest", 0xBF},  {"times", 0xD7},    {"divide", 0xF7},
    {"shy", 0xAD},     {"zwnj", 0x200C},  {"zwj", 0x200D},   {"thinsp", 0x2009}, {"ensp", 0x2002},
    {"emsp", 0x2003},  {"Agrave", 0xC0},  {"Aacute", 0xC1},  {"Acirc", 0xC2},    {"Atilde", 0xC3},
    {"Auml", 0xC4},    {"Aring", 0xC5},   {"AElig", 0xC6},   {"Ccedil", 0xC7},   {"Egrave", 0xC8},
    {"Eacute", 0xC9},  {"Ecirc", 0xCA},   {"Euml", 0xCB},    {"Igrave", 0xCC},   {"Iacute", 0xCD},
    {"Icirc", 0xCE},   {"Iuml", 0xCF},    {"ETH", 0xD0},     {"Ntilde", 0xD1},   {"Ograve", 0xD2},
    {"Oacute", 0xD3},  {"Ocirc", 0xD4},   {"Otilde", 0xD5},  {"Ouml", 0xD6},     {"Oslash", 0xD8},
    {"Ugrave", 0xD9},  {"Uacute", 0xDA},  {"Ucirc", 0xDB},   {"Uuml", 0xDC},     {"Yacute", 0xDD},
    {"THORN", 0xDE},   {"szlig", 0xDF},   {"agrave", 0xE0},  {"aacute", 0xE1},   {"acirc", 0xE2},
    {"atilde", 0xE3},  {"auml", 0xE4},    {"aring", 0xE5},   {"aelig", 0xE6},    {"ccedil", 0xE7},
    {"egrave", 0xE8},  {"eacute", 0xE9},  {"ecirc", 0xEA},   {"euml", 0xEB},     {"igrave", 0xEC},
    {"iacute", 0xED},  {"icirc", 0xEE},   {"iuml", 0xEF},    {"eth", 0xF0},      {"ntilde", 0xF1},
    {"ograve", 0xF2},  {"oacute", 0xF3},  {"ocirc", 0xF4},   {"otilde", 0xF5},   {"ouml", 0xF6},
    {"oslash", 0xF8},  {"ugrave", 0xF9},  {"uacute", 0xFA},  {"ucirc", 0xFB},    {"uuml", 0xFC},
    {"yacute", 0xFD},  {"thorn", 0xFE},   {"yuml", 0xFF},    {"OElig", 0x152},   {"oelig", 0x153},
    {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178},   {"Zcaron", 0x17D},  {"zcaron", 0x17E},
};

// Elements whose start and end are line breaks.
constexpr const char* kBlocks[] = {
    "p",  "div", "br",      "tr",      "li",         "h1",     "h2",     "h3", "h4",
    "h5", "h6",  "ul",      "ol",      "blockquote", "pre",    "table",  "hr", "dl",
    "dt", "dd",  "section", "article", "header",     "footer", "address"};

// Elements whose whole contents are never shown.
constexpr const char* kHidden[] = {"style", "script", "head", "title", "template", "noscript"};

// Writes one code point as UTF-8. A zero, a surrogate (U+D800 to U+DFFF) or anything above
// U+10FFFF becomes U+FFFD. For example, 0xE9 takes the two-byte branch: 0xC0|(0xE9>>6) gives 0xC3,
// then 0x80|0x29 gives 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters are left unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The lower-case element name of a tag's text (after '<' and an optional '/').
std::string TagName(std::string_view tag) {
    std::string name;
    for (char c : tag) {
        if (!IsNameChar(c)) {
            break;
        }
        name += Lower(c);
    }
    return name;
}

// Matches exactly. The names come from TagName, which has already lower-cased them, and the lists
// are all lower case.
bool IsOneOf(const std::string& name, const auto& names) {
    return std::any_of(std::begin(names), std::end(names),
                       [&name](const char* n) { return name == n; });
}

// Decodes the character reference at text[pos] ('&'); answers how many bytes it took (0 when
// it is none, and the '&' then stands for itself).
size_t DecodeReference(std::string_view text, size_t pos, std::string& out) {
    // The reference body ends at a ';' or at a character that could not belong to it. The body is
    // then capped at 32 bytes, so a long run of letters costs little to match.
    const size_t end = text.find_first_of(";<& \t\r\n", pos + 1);
    // Here 0 means no semicolon. A ';' that is found always lies after pos, so it can never be at
    // 0.
    const size_t semicolon = end != std::string_view::npos && text[end] == ';' ? end : 0;
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    const std::string_view body = text.substr(pos + 1, std::min<size_t>(stop - pos - 1, 32));
    if (body.starts_with('#')) {
        // Without an 'x', "&#x" is decimal with no digits, and no digits means it is not a
        // reference.
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        uint32_t code = 0;
        size_t digits = 0;
        for (size_t i = hex ? 2 : 1; i < body.size(); ++i) {
            const char c = Lower(body[i]);
            const int value = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                            : -1;
            if (value < 0) {
                break;
            }
            // Clamping at 0x110000 keeps a long digit run from overflowing. AppendUtf8 then turns
            // that value into U+FFFD.
            code =
                std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(value), 0x110000);
            ++digits;
        }
        if (digits == 0) {
            return 0;
        }
        AppendUtf8(out, code);
        // This counts '&', '#', an optional 'x' and the digits. For "&#x41;" that is 2+2+1 = 5,
        // and the ';' sits at pos+5, so 6 bytes are taken and "A" is written.
        const size_t length = (hex ? 2 : 1) + digits + 1;
        return length + (semicolon == pos + length ? 1 : 0);
    }
    // The first entry of the table whose name is a prefix of the body wins.
    for (const NamedReference& named : kNamed) {
        const size_t length = std::strlen(named.name);
        // A name counts if it is the whole body, or if a ';' closed the scan. For "&ampx;", "amp"
        // matches and 4 bytes are taken, so "x;" stays as text.
        if (body.substr(0, length) == named.name && (body.size() == length || semicolon != 0)) {
            // A no-break space becomes a plain blank. It skips the blank folding, so
            // "&nbsp;&nbsp;" yields two blanks.
            AppendUtf8(out, named.code == 0xA0 ? ' ' : named.code);
            return 1 + length + (semicolon == pos + 1 + length ? 1 : 0);
        }
    }
    return 0;
}

// A line break, unless the text just had one.
void Break(std::string& out) {
    // Blanks are trimmed before the break, so no line ends in a blank.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    // No break at the very start, and none after a break. Nested blocks such as "<div><p>"
    // therefore give one line end, not several.
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
}

}  // namespace

std::string HtmlVisibleText(std::string_view html) {
    std::string out;
    // This is a starting capacity only; the string grows as needed.
    out.reserve(html.size() / 2);
    // This is one flag, not a depth, so the first </pre> ends it whatever the nesting.
    bool pre = false;
    for (size_t pos = 0; pos < html.size();) {
        const char c = html[pos];
        if (c == '<') {
            // A comment with no end hides everything after it.
            if (html.substr(pos, 4) == "<!--") {
                const size_t end = html.find("-->", pos + 4);
                pos = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            const size_t end = html.find('>', pos + 1);
            if (end == std::string_view::npos) {
                break;  // a tag cut off: nothing of it is shown
            }
            const std::string_view tag = html.substr(pos + 1, end - pos - 1);
            const bool closing = tag.starts_with('/');
            // Declarations and odd tags such as "<!DOCTYPE html>" or "</ p>" give an empty name
            // and are dropped.
            const std::string name = TagName(closing ? tag.substr(1) : tag);
            pos = end + 1;
            if (name.empty()) {
                continue;
            }
            // Only start tags open a hidden region. A stray "</script>" is handled as an ordinary
            // inline tag and simply dropped.
            if (!closing && IsOneOf(name, kHidden)) {
                // Everything up to the matching end tag is left out.
                const std::string close = "</" + name;
                size_t at = pos;
                for (;; ++at) {
                    // Each "</" is compared with the name after lower-casing, so "</SCRIPT>" also
                    // ends a script.
                    at = html.find("</", at);
                    if (at == std::string_view::npos) {
                        break;
                    }
                    std::string candidate(html.substr(at, close.size()));
                    std::transform(candidate.begin(), candidate.end(), candidate.begin(), Lower);
                    if (candidate == close) {
                        break;
                    }
                }
                // For head, only the tag itself is skipped. Its contents are read as usual, and
                // title, style and script inside it are hidden by their own start tags.
                if (name == "head") {
                    continue;  // a head's end may be missing: only its parts are left out
                }
                // The end tag is consumed up to its '>'. If there is no end tag, or it has no '>',
                // the rest of the input is left out.
                const size_t after =
                    at == std::string_view::npos ? html.size() : html.find('>', at);
                pos = after == std::string_view::npos ? html.size() : after + 1;
                continue;
            }
            // The pre flag changes before the break is written, so the pre element's own line ends
            // follow the usual rules.
            if (name == "pre") {
                pre = !closing;
            }
            if (IsOneOf(name, kBlocks)) {
                Break(out);
            } else if (name == "td" || name == "th") {
                if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
                    out += ' ';
                }
            }
            continue;
        }
        if (c == '&') {
            // A reference that does not decode leaves its '&' as literal text, and the scan
            // carries on at the next byte.
            if (const size_t taken = DecodeReference(html, pos, out); taken > 0) {
                pos += taken;
                continue;
            }
            out += '&';
            ++pos;
            continue;
        }
        // Blanks and line ends of the source are one blank, except in <pre>.
        if (!pre && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            // Blanks at the start of the output or of a line are dropped. "a \n\t b" gives "a b".
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
                out += ' ';
            }
            ++pos;
            continue;
        }
        // Other bytes, including each byte of UTF-8 sequences, are copied as they are.
        out += c;
        ++pos;
    }
    // Trailing blanks are trimmed and non-empty output ends with '\n'. Input with nothing visible
    // yields "".
    Break(out);
    return out;
}

}  // namespace tolva
