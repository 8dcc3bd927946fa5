#include "mime/MessageRendering.h"

namespace tolva {

std::string RenderedMessage::AttachmentLines() const {
    std::string lines;
    for (const AttachmentInfo& a : attachments) {
        lines +=
            "[attachment] " + a.name + " (" + a.type + ", " + std::to_string(a.size) + " bytes)\n";
    }
    return lines;
}

std::string RenderedMessage::Text() const {
    if (!isMime) {
        return body;
    }
    return headers + "\n" + body + AttachmentLines();
}

RenderedMessage RenderMessage(std::string_view storedBytes, const HtmlToText&) {
    RenderedMessage rendered;
    rendered.body = std::string(storedBytes);
    return rendered;
}

std::string DecodeHeaderText(std::string_view raw) {
    return std::string(raw);
}

std::optional<std::string> AttachmentBytes(std::string_view, size_t) {
    return std::nullopt;
}

}  // namespace tolva
