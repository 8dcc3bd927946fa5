#include <gmime/gmime.h>

#include <string>
#include <string_view>

#include "mime/MessageRendering.h"
#include "mime/MimeDocument.h"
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

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Encoded words in a charset nobody here knows would come out as question marks; read as
// Latin-1 their text at least survives.
std::string UnknownCharsetsAsLatin1(std::string text) {
    size_t pos = 0;
    while ((pos = text.find("=?", pos)) != std::string::npos) {
        const size_t start = pos + 2;
        const size_t end = text.find('?', start);
        if (end == std::string::npos) {
            break;
        }
        std::string charset = text.substr(start, end - start);
        const size_t language = charset.find('*');
        if (language != std::string::npos) {
            charset.resize(language);
        }
        if (!charset.empty() && charset.find_first_of(" \t\r\n") == std::string::npos &&
            !IsKnownCharset(charset)) {
            text.replace(start, end - start, "ISO-8859-1");
            pos = start + std::string_view("ISO-8859-1").size();
        } else {
            pos = end;
        }
    }
    return text;
}

}  // namespace

std::string DecodeHeaderText(std::string_view raw) {
    if (PlainAscii(raw)) {
        return std::string(TrimBlanks(raw));
    }
    std::string text(raw);
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';  // the decoder reads C strings: a NUL would end the text there
        }
    }
    text = UnknownCharsetsAsLatin1(std::move(text));
    char* unfolded = g_mime_utils_header_unfold(text.c_str());
    char* decoded = g_mime_utils_header_decode_text(MimeParserOptions(), unfolded);
    std::string result = Utf8OrLatin1(decoded ? decoded : unfolded);
    g_free(decoded);
    g_free(unfolded);
    for (char& c : result) {
        // An encoded line break must not start a line of its own: it could pass for a header.
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return std::string(TrimBlanks(result));
}

}  // namespace tolva
