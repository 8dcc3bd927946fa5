#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// One part of a message that is not shown as text: named in the rendering, saved on request.
struct AttachmentInfo {
    std::string name;      // file name as sent, decoded to UTF-8; "part N" when it has none
    std::string type;      // lower-case MIME type, e.g. "application/pdf"
    uint64_t size = 0;     // decoded size in bytes
    size_t partIndex = 0;  // what AttachmentBytes takes to fetch it
};

// A message made readable: the main headers and the text body decoded to UTF-8, the other
// parts only named.
struct RenderedMessage {
    bool isMime = false;  // false: Text() is the stored bytes, unchanged
    std::string headers;  // decoded From/To/Cc/Date/Subject/Reply-To lines, UTF-8, LF ends
    std::string body;     // decoded text body, UTF-8, LF ends (the stored bytes when !isMime)
    std::vector<AttachmentInfo> attachments;
    bool bodyCut = false;  // a part or header over the size limit was cut (a note says so)

    // What the view window shows: headers, a blank line, the body, then AttachmentLines().
    // The stored bytes themselves for a message that is not MIME.
    std::string Text() const;
    // One "[attachment] NAME (TYPE, SIZE bytes)" line per attachment, LF ends.
    std::string AttachmentLines() const;
};

// Turns HTML into readable plain text (UTF-8 in, UTF-8 out). The windows supply one; without
// it an HTML-only body is shown as HTML source.
using HtmlToText = std::function<std::string(std::string_view html)>;

// Renders a message's stored bytes (as MailFile::MessageText returns them, "From " line
// included). Never fails: what cannot be decoded is shown as it stands.
RenderedMessage RenderMessage(std::string_view storedBytes, const HtmlToText& htmlToText = {});

// Whether stored bytes declare MIME (a MIME-Version header): only such a message renders as
// anything but its stored bytes.
bool DeclaresMime(std::string_view storedBytes);

// A header value with RFC 2047 encoded words decoded and its charset converted to UTF-8;
// bytes that are not UTF-8 are taken as Latin-1, so no text is ever dropped.
std::string DecodeHeaderText(std::string_view raw);

// The decoded bytes of the attachment at partIndex (AttachmentInfo::partIndex), or nullopt
// when the message has no such part.
std::optional<std::string> AttachmentBytes(std::string_view storedBytes, size_t partIndex);

}  // namespace tolva
