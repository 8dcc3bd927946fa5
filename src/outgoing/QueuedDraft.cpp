// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/QueuedDraft.h"

#include <strings.h>

#include <cstring>

#include "mime/MessageRendering.h"
#include "outgoing/AsciiText.h"
#include "outgoing/Recipients.h"

namespace tolva {

namespace {

// The unfolded value of the first header field name ("To"), or empty.
std::string Field(const std::string& header, const char* name) {
    // Finds the first line whose name matches, then appends its folded continuation lines. For
    // example, "To: a@b\r\n c@d" gives "a@b c@d": the CRLF is dropped, the continuation's leading
    // space is kept, and the space after the colon is trimmed.
    const size_t length = std::strlen(name);
    size_t start = 0;
    while (start < header.size()) {
        // A last line without a CRLF still counts: npos is clamped to the size, and start then
        // passes the end.
        size_t end = std::min(header.find("\r\n", start), header.size());
        const std::string line = header.substr(start, end - start);
        // The colon must follow the name directly, so "To" does not match "Topic:". The name is
        // compared without letter case.
        if (line.size() > length && line[length] == ':' &&
            strncasecmp(line.c_str(), name, length) == 0) {
            std::string value = line.substr(length + 1);
            while (end + 2 < header.size() && (header[end + 2] == ' ' || header[end + 2] == '\t')) {
                const size_t next = std::min(header.find("\r\n", end + 2), header.size());
                value += header.substr(end + 2, next - end - 2);
                end = next;
            }
            const size_t first = value.find_first_not_of(" \t");
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        start = end + 2;
    }
    return {};
}

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb".
std::string CrLf(const std::string& lf) {
    std::string text;
    for (char c : lf) {
        if (c == '\n') {
            text += '\r';
        }
        text += c;
    }
    return text;
}

// The user part must match exactly and the host without letter case. An address with no "@" never
// matches.
bool SameAddress(const ToEntry& entry, const std::string& address) {
    const size_t at = address.find('@');
    return at != std::string::npos && entry.user == address.substr(0, at) &&
           EqualsIgnoringAsciiCase(entry.host, address.substr(at + 1));
}

}  // namespace

QueuedDraft DraftOfQueuedMessage(const std::string& text,
                                 const std::vector<std::string>& recipients) {
    QueuedDraft draft;
    const size_t headerEnd = text.find("\r\n\r\n");
    // Without an empty line there is no header, and the draft comes back before editable is set.
    if (headerEnd == std::string::npos) {
        return draft;
    }
    // Keeps the CRLF of the last header line, so Field sees every line ended.
    const std::string header = text.substr(0, headerEnd + 2);
    // Each recipient is claimed at most once, so an address named in both To and Cc lands only in
    // To.
    std::vector<bool> listed(recipients.size(), false);
    for (const auto& [name, field] :
         {std::pair{"To", RecipientField::To}, std::pair{"Cc", RecipientField::Cc}}) {
        for (const std::string& piece : SplitRecipients(DecodeHeaderText(Field(header, name)))) {
            ToEntry entry(piece, field);
            for (size_t i = 0; i < recipients.size(); ++i) {
                // Only this entry's recipients: the others went in entries of their own.
                if (!listed[i] && SameAddress(entry, recipients[i])) {
                    listed[i] = true;
                    draft.toList.Add(std::move(entry));
                    break;
                }
            }
        }
    }
    // Recipients that To and Cc never name become Bcc entries.
    for (size_t i = 0; i < recipients.size(); ++i) {
        if (!listed[i]) {
            draft.toList.Add(ToEntry(recipients[i], RecipientField::Bcc));
        }
    }
    draft.toList.subject = DecodeHeaderText(Field(header, "Subject"));
    draft.toList.replyTo = DecodeHeaderText(Field(header, "Reply-To"));
    // These two are kept as stored, without decoding.
    draft.toList.inReplyTo = Field(header, "In-Reply-To");
    draft.toList.references = Field(header, "References");
    if (Field(header, "MIME-Version").empty()) {
        // The offset of 4 skips the CRLF CRLF.
        draft.body = text.substr(headerEnd + 4);
    } else {
        // The same prefixed string goes to both RenderMessage and AttachmentBytes, so each
        // partIndex refers to the same part.
        const std::string stored = "From queue\r\n" + text;
        const RenderedMessage rendering = RenderMessage(stored);
        draft.body = CrLf(rendering.body);
        for (const AttachmentInfo& info : rendering.attachments) {
            std::optional<std::string> bytes = AttachmentBytes(stored, info.partIndex);
            if (!bytes) {
                // A part that cannot be read returns the draft before editable is set.
                return draft;
            }
            Attachment attachment;
            attachment.name = info.name;
            attachment.type = info.type;
            attachment.size = bytes->size();
            attachment.content = std::move(*bytes);
            draft.attachments.push_back(std::move(attachment));
        }
    }
    draft.editable = true;
    return draft;
}

}  // namespace tolva
