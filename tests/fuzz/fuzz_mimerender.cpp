// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds any bytes to the readable rendering, as they stand and as a MIME message, and checks
// what must always hold: a rendering is UTF-8, its headers and attachment names hold no bidi
// control, and every attachment can be fetched with the size the rendering listed for it.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/MessageRendering.h"

using namespace tolva;

namespace {

#define CHECK(condition)                                                        \
    do {                                                                        \
        if (!(condition)) {                                                     \
            std::fprintf(stderr, "line %d: %s failed\n", __LINE__, #condition); \
            std::abort();                                                       \
        }                                                                       \
    } while (false)

// Valid UTF-8; a NUL of the message is a character like any other.
bool IsUtf8(std::string text) {
    for (char& c : text) {
        c = c == '\0' ? ' ' : c;
    }
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

bool HasBidiControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsBidiControlAt(text, i)) {
            return true;
        }
    }
    return false;
}

void Check(const std::string& stored) {
    const HtmlToText html = [](std::string_view text) { return "<" + std::string(text) + ">"; };
    const RenderedMessage rendered = RenderMessage(stored, html);
    const std::string text = rendered.Text();
    CHECK(IsUtf8(text));
    CHECK(!HasBidiControl(rendered.headers));
    for (const AttachmentInfo& attachment : rendered.attachments) {
        CHECK(IsUtf8(attachment.name) && IsUtf8(attachment.type));
        CHECK(!HasBidiControl(attachment.name));
        const std::optional<std::string> bytes = AttachmentBytes(stored, attachment.partIndex);
        CHECK(bytes.has_value());
        CHECK(bytes->size() == attachment.size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Check(input);
    Check("MIME-Version: 1.0\n" + input);
    CHECK(IsUtf8(DecodeHeaderText(input)));
    return 0;
}
