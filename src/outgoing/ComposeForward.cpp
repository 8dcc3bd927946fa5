// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <string_view>

#include "mime/MessageRendering.h"
#include "mime/ReadableHeader.h"
#include "outgoing/AnsweredHeader.h"
#include "outgoing/AsciiText.h"
#include "outgoing/ComposeCore.h"
#include "outgoing/Recipients.h"

namespace tolva {

namespace {

// The message itself, without the mail file's "From " line, CR LF ended.
std::string MessageWithoutSeparator(std::string_view stored) {
    // A mail file's copy starts with a "From " separator line that is not part of the message; the
    // message/rfc822 part must hold only the message itself.
    if (stored.starts_with("From ")) {
        const size_t lf = stored.find('\n');
        // Without any line feed the whole text was the separator line, so nothing of a message is
        // left.
        stored = lf == std::string_view::npos ? std::string_view() : stored.substr(lf + 1);
    }
    std::string message = WithCrLf(stored);
    // Attached content ends on CR LF; an empty message stays empty rather than becoming a lone
    // line break.
    if (!message.empty() && !message.ends_with("\r\n")) {
        message += "\r\n";
    }
    return message;
}

// A file name for the attached message: its subject without the bytes file names avoid.
std::string FileNameFor(const std::string& subject) {
    std::string name;
    for (char c : subject) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL, slashes and double quotes are dropped; bytes from 0x80 up are kept,
        // so UTF-8 text passes. For example "Re: a/b" gives "Re: ab.eml".
        if (byte >= 0x20 && c != '/' && c != '\\' && c != '"' && byte != 0x7f) {
            name += c;
        }
        // The name keeps at most 60 bytes of the subject before ".eml" is added.
        if (name.size() >= 60) {
            break;
        }
    }
    return (name.empty() ? std::string("message") : name) + ".eml";
}

// Either forward mark counts, in any letter case: "FW: x" stays as it is, "x" becomes "Fwd: x".
bool StartsWithFwd(std::string_view subject) {
    return (subject.size() >= 4 && EqualsIgnoringAsciiCase(subject.substr(0, 4), "fwd:")) ||
           (subject.size() >= 3 && EqualsIgnoringAsciiCase(subject.substr(0, 3), "fw:"));
}

std::string ForwardedBlock(std::string_view stored, const AnsweredHeader& header,
                           const HtmlToText& htmlToText) {
    // The two leading line breaks set the block off from the text already in the window, which it
    // follows.
    std::string block = "\r\n\r\n---------- Forwarded message ----------\r\n";
    auto line = [&](const char* name, const std::string& value) {
        // Absent fields get no line; encoded words are decoded and only a value's first line is
        // shown.
        if (!value.empty()) {
            block +=
                std::string(name) + ": " + std::string(FirstLine(DecodeHeaderText(value))) + "\r\n";
        }
    };
    line("From", header.from);
    line("Date", header.date);
    line("Subject", header.subject);
    line("To", header.to);
    line("Cc", header.cc);
    block += "\r\n";
    const RenderedMessage rendering = RenderMessage(stored, htmlToText);
    block += WithCrLf(rendering.body + rendering.AttachmentLines());
    return block;
}

}  // namespace

void ComposeCore::PrepareForward(std::string_view storedBytes, bool asAttachment) {
    const AnsweredHeader header = AnsweredHeader::Parse(storedBytes);
    const std::string subject(FirstLine(ReadableSubject(header.subject)));
    toList.subject = StartsWithFwd(subject) ? subject : "Fwd: " + subject;
    if (asAttachment) {
        Attachment attachment;
        attachment.name = FileNameFor(subject);
        attachment.type = "message/rfc822";
        attachment.content = MessageWithoutSeparator(storedBytes);
        attachment.size = attachment.content.size();
        attachments.push_back(std::move(attachment));
        // An attached forward leaves the text and the caret as they are.
        return;
    }
    // Below what is there already (the signature); the user writes above it all.
    m_text.SetSelection(m_text.Length(), m_text.Length());
    m_text.Insert(ForwardedBlock(storedBytes, header, htmlToText));
    m_text.SetSelection(0, 0);
}

}  // namespace tolva
