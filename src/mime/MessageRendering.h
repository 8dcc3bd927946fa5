// SPDX-License-Identifier: GPL-3.0-or-later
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
    bool isMime = false;     // the message declares MIME; else its body is one text as stored
    std::string headers;     // decoded From/To/Cc/Date/Subject/Reply-To lines, UTF-8, LF ends
    std::string allHeaders;  // every field of the message, in order, decoded likewise
    std::string body;        // decoded text body, UTF-8, LF ends
    std::vector<AttachmentInfo> attachments;
    bool bodyCut = false;      // a part or header over the size limit was cut (a note says so)
    size_t partsNotShown = 0;  // parts beyond the number read (a line after the attachments)

    // What the view window shows: headers (all of them when asked), a blank line, the body,
    // then AttachmentLines().
    std::string Text(bool withAllHeaders = false) const;
    // One "[attachment] NAME (TYPE, SIZE bytes)" line per attachment, then one line for the
    // parts not shown, LF ends.
    std::string AttachmentLines() const;
};

// Turns HTML into readable plain text (UTF-8 in, UTF-8 out). The windows supply one; without
// it an HTML-only body is shown as HTML source.
using HtmlToText = std::function<std::string(std::string_view html)>;

// Renders a message's stored bytes (as MailFile::MessageText returns them, "From " line
// included). Never fails: what cannot be decoded is shown as it stands. A message without MIME
// shows its main headers decoded and its body as text (UTF-8 when it is, else its declared
// charset, else Windows-1252).
RenderedMessage RenderMessage(std::string_view storedBytes, const HtmlToText& htmlToText = {});

// A header value unfolded, its RFC 2047 encoded words decoded and converted to UTF-8, bidi
// controls shown as kBidiMark; 8-bit bytes that are not UTF-8 are taken as Windows-1252, so
// no text is ever dropped. The list and the view both read headers through it.
std::string DecodeHeaderText(std::string_view raw);

// What a bidi override or isolate (U+202A-U+202E, U+2066-U+2069) in a header or a file name
// is shown as, so it cannot turn the text around.
constexpr std::string_view kBidiMark = "\xEF\xBF\xBD";  // U+FFFD
// Whether one of those controls starts at pos of UTF-8 text.
bool IsBidiControlAt(std::string_view text, size_t pos);

// The decoded bytes of the attachment at partIndex (AttachmentInfo::partIndex), or nullopt
// when the message has no such part.
std::optional<std::string> AttachmentBytes(std::string_view storedBytes, size_t partIndex);

}  // namespace tolva
