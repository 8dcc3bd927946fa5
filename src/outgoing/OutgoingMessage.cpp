// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/OutgoingMessage.h"

#include <cstdio>

#include "outgoing/HeaderComposer.h"
#include "platform/File.h"

namespace tolva {

namespace {

// 57 bytes make one 76-character line of base64.
constexpr size_t kSlice = 57 * 16 * 1024;

}  // namespace

OutgoingMessage::OutgoingMessage(const std::string& header, const std::string& body,
                                 const std::vector<Attachment>& attachments,
                                 const std::string& boundary) {
    // The same choice HeaderBlock makes from the body, so the header's transfer encoding matches
    // the body sent.
    const BodyEncoding encoding = ChooseBodyEncoding(body);
    if (boundary.empty()) {
        // Without a boundary the whole message is one text piece: header and encoded body.
        m_pieces.push_back({header + EncodeBody(body, encoding), {}});
        return;
    }
    const std::string dashes = "--" + boundary;
    // A text part's encoding is named even for plain ASCII: inside a multipart it says so.
    std::string text =
        header + "This is a message in MIME format.\r\n\r\n" + dashes + "\r\n" +
        TextPartLines(encoding == BodyEncoding::Plain ? BodyEncoding::EightBit : encoding) +
        "\r\n" + EncodeBody(body, encoding) +
        // The line end before a boundary belongs to the boundary.
        "\r\n";
    for (const Attachment& attachment : attachments) {
        text += dashes + "\r\n" + AttachmentPartLines(attachment) + "\r\n";
        if (!attachment.content.empty()) {
            // Base64Lines already ends in CR LF; the rfc822 content gets the CR LF that the next
            // boundary line claims.
            text += attachment.type == "message/rfc822" ? attachment.content + "\r\n"
                                                        : Base64Lines(attachment.content);
            continue;
        }
        // The text so far becomes a piece and the file follows as a piece of its own, read only in
        // Emit. The text is cleared so later parts start a new piece.
        m_pieces.push_back({std::move(text), {}});
        m_pieces.push_back({{}, attachment.path});
        text.clear();
    }
    // The closing delimiter "--boundary--" ends the multipart.
    m_pieces.push_back({text + dashes + "--\r\n", {}});
}

template <typename Sink>
bool OutgoingMessage::Emit(Sink sink) {
    for (const Piece& piece : m_pieces) {
        if (piece.file.empty()) {
            if (!sink(piece.text)) {
                return false;
            }
            continue;
        }
        File file = File::OpenReadNonBlocking(piece.file);
        if (!file.IsOpen() || !file.IsRegularFile()) {
            m_failedAttachment = piece.file;
            return false;
        }
        file.AdviseSequential();
        std::string slice(kSlice, '\0');
        for (;;) {
            size_t filled = 0;
            int64_t n = 0;
            // Short reads do not end a slice, so every slice but the last is kSlice bytes. That is
            // a multiple of 57, so every base64 line but the very last is 76 characters.
            while (filled < kSlice && (n = file.Read(slice.data() + filled, kSlice - filled)) > 0) {
                filled += static_cast<size_t>(n);
            }
            if (n < 0) {
                m_failedAttachment = piece.file;
                return false;
            }
            if (filled > 0 && !sink(Base64Lines(std::string_view(slice).substr(0, filled)))) {
                return false;
            }
            // A slice not filled means the file ended.
            if (filled < kSlice) {
                break;
            }
        }
    }
    return true;
}

bool OutgoingMessage::WriteTo(File& file) {
    return Emit([&file](const std::string& bytes) { return file.WriteAll(bytes); });
}

// Builds the whole message in memory, where WriteTo streams it to the file.
bool OutgoingMessage::Materialize(std::string& text) {
    text.clear();
    return Emit([&text](const std::string& bytes) {
        text += bytes;
        return true;
    });
}

std::string MakeBoundary() {
    char text[40];
    // Quoted-printable output from QuoteLine always hex-encodes '=', and base64 has no '_', so
    // "=_" never appears in a part encoded either way.
    std::snprintf(text, sizeof text, "=_tolva_%016llx",
                  static_cast<unsigned long long>(HeaderComposer::RandomBits()));
    return text;
}

}  // namespace tolva
