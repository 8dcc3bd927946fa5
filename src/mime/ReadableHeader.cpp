// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/ReadableHeader.h"

#include "mailstore/ListLine.h"
#include "mime/MessageRendering.h"

namespace tolva {

namespace {

// Plain ASCII without an encoded word ("=?") is left alone, which keeps the list cheap to
// draw and plain headers byte for byte; the rest goes through the view's own decoder.
std::string Readable(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    bool plain = text.find("=?") == std::string_view::npos;
    for (size_t i = 0; plain && i < text.size(); ++i) {
        plain = static_cast<unsigned char>(text[i]) < 0x80;
    }
    return plain ? std::string(text) : DecodeHeaderText(text);
}

}  // namespace

std::string ReadableDisplayName(std::string_view from) {
    // The name is taken before decoding: a decoded name may hold "<", "@" or quotes itself.
    return Readable(WholeDisplayName(from));
}

std::string ReadableSubject(std::string_view subject) {
    return Readable(SkipBlanks(subject));
}

}  // namespace tolva
