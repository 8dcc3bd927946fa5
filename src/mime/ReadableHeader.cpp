#include "mime/ReadableHeader.h"

#include "mailstore/ListLine.h"
#include "mime/MessageRendering.h"

namespace tolva {

namespace {

// Every encoded word starts with "=?"; texts without one are left alone, which keeps the list
// cheap to draw and plain headers byte for byte.
std::string Readable(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.find("=?") == std::string_view::npos) {
        return std::string(text);
    }
    return DecodeHeaderText(text);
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
