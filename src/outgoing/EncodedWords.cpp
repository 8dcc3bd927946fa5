// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/EncodedWords.h"

#include <algorithm>
#include <cstdint>

#include "mime/TextDecoding.h"

namespace tolva {

namespace {

// 42 bytes make 56 characters of base64, 68 with the word's frame.
constexpr size_t kBytesPerWord = 42;

// The mask keeps the top two bits, so exactly the bytes 0x80 to 0xBF (bit pattern 10xxxxxx) count
// as the middle of a UTF-8 character.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string Base64(std::string_view bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Up to three bytes make a 24-bit group, and bytes past the end count as zero. Their
        // digits become '=', so "hi" gives three digits and one '='.
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string EncodeWords(std::string_view text) {
    const std::string utf8 = Utf8OrLatin1(text);
    std::string_view rest = utf8;
    std::string encoded;
    while (!rest.empty()) {
        // A word holds whole characters only: decoders take each word on its own.
        size_t cut = std::min(kBytesPerWord, rest.size());
        // Moves the cut back while the byte after it continues a character, so a character
        // straddling byte 42 goes whole into the next word.
        while (cut < rest.size() && cut > 0 && IsContinuationByte(rest[cut])) {
            --cut;
        }
        // cut reaches 0 only when every byte from rest[1] to rest[42] is a continuation byte;
        // taking 42 bytes anyway keeps the loop moving.
        if (cut == 0) {  // not UTF-8 after all: never stall
            cut = std::min(kBytesPerWord, rest.size());
        }
        if (!encoded.empty()) {
            // CR LF and a space fold the header, so each later word begins a continuation line;
            // decoders ignore the blank between adjacent encoded words.
            encoded += "\r\n ";
        }
        encoded += "=?utf-8?B?" + Base64(rest.substr(0, cut)) + "?=";
        rest.remove_prefix(cut);
    }
    return encoded;
}

}  // namespace tolva
