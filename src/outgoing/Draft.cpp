// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/Draft.h"
#include "outgoing/AsciiText.h"

#include <cstdio>

#include "mime/MessageRendering.h"
#include "outgoing/AnsweredHeader.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/Recipients.h"

namespace tolva {

namespace {

// DraftStore matches copies in the Drafts file by this same field name.
constexpr const char* kIdField = "X-Tolva-Draft";
// DraftMessage numbers these from 1; ParseDraft reads the numbers upward and stops at the first
// one that is missing.
constexpr const char* kAttachmentField = "X-Tolva-Attachment-";

std::string Percent(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, control bytes, bytes from 0x7f up, the percent sign and the semicolon that
        // separates an attachment's fields become %XX, so that each field stays one piece on one
        // header line: a name "a;b" is written "a%3Bb".
        if (byte <= ' ' || byte >= 0x7f || c == '%' || c == ';') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string Unpercent(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a percent sign followed by two hex digits is decoded; any other percent sign is
        // kept as it is. Example: "%3B" gives 3*16+11 = 59, a semicolon.
        if (text[i] == '%' && i + 2 < text.size() + 0 && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Line(std::string_view name, const std::string& value) {
    // An empty value writes no field, and a value holding a line break is left out whole rather
    // than splitting the header.
    return value.empty() || HoldsLineBreak(value) ? std::string()
                                                  : std::string(name) + ": " + value + "\r\n";
}

std::string MailboxLine(std::string_view name, const ToList& toList, RecipientField field) {
    std::string value;
    for (const ToEntry& entry : toList) {
        if (entry.field == field) {
            // All recipients of one field go in one header field, separated by commas and folded
            // onto continuation lines that start with a space.
            value += (value.empty() ? "" : ",\r\n ") +
                     HeaderComposer::MailboxText(entry.name, entry.Address());
        }
    }
    return value.empty() ? std::string() : std::string(name) + ": " + value + "\r\n";
}

}  // namespace

std::string NewDraftId(std::time_t now) {
    char text[64];
    // Only lowercase hex digits, digits and dots, which is what DraftStore accepts as an id in
    // file names.
    std::snprintf(text, sizeof text, "draft.%lld.%016llx", static_cast<long long>(now),
                  static_cast<unsigned long long>(HeaderComposer::RandomBits()));
    return text;
}

std::string DraftMessage(const Draft& draft, std::time_t now) {
    const ToList& list = draft.toList;
    std::string header = "Date: " + HeaderComposer::DateText(now) + "\r\n";
    header += MailboxLine("To", list, RecipientField::To);
    header += MailboxLine("Cc", list, RecipientField::Cc);
    header += MailboxLine("Bcc", list, RecipientField::Bcc);
    if (!list.subject.empty() && !HoldsLineBreak(list.subject)) {
        header += UnstructuredField("Subject", list.subject);
    }
    if (!list.replyTo.empty() && !HoldsLineBreak(list.replyTo)) {
        header += UnstructuredField("Reply-To", list.replyTo);
    }
    header += Line("In-Reply-To", list.inReplyTo);
    header += Line("References", list.references);
    header += Line(kIdField, draft.id);
    int number = 1;
    for (const Attachment& attachment : draft.attachments) {
        // Fields in the order type, name, path, charset, each percent-encoded; the content itself
        // is not written, only the path it can be read back from.
        header += std::string(kAttachmentField) + std::to_string(number++) + ": " +
                  Percent(attachment.type) + "; " + Percent(attachment.name) + "; " +
                  Percent(attachment.path) + "; " + Percent(attachment.charset) + "\r\n";
    }
    header +=
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // The body ends on CR LF unless it is empty.
    std::string body = WithCrLf(draft.body);
    if (!body.empty() && !body.ends_with("\r\n")) {
        body += "\r\n";
    }
    return header + body;
}

Draft ParseDraft(std::string_view stored) {
    std::string bytes =
        stored.starts_with("From ") ? std::string(stored) : "From draft\r\n" + std::string(stored);
    auto field = [&](std::string_view name) { return HeaderFieldValue(bytes, name); };
    Draft draft;
    draft.id = field(kIdField);
    for (const auto& [name, kind] :
         {std::pair{"To", RecipientField::To}, std::pair{"Cc", RecipientField::Cc},
          std::pair{"Bcc", RecipientField::Bcc}}) {
        // Split before decoding: a decoded name may hold a comma.
        for (const std::string& piece : SplitRecipients(field(name))) {
            draft.toList.Add(ToEntry(DecodeHeaderText(piece), kind));
        }
    }
    draft.toList.subject = DecodeHeaderText(field("Subject"));
    draft.toList.replyTo = DecodeHeaderText(field("Reply-To"));
    draft.toList.inReplyTo = field("In-Reply-To");
    draft.toList.references = field("References");
    for (int number = 1;; ++number) {
        const std::string value = field(kAttachmentField + std::to_string(number));
        if (value.empty()) {
            break;
        }
        std::vector<std::string> parts;
        size_t pos = 0;
        // The split comes before decoding, so an encoded %3B inside a field stays part of it.
        for (size_t semi; (semi = value.find(';', pos)) != std::string::npos; pos = semi + 1) {
            parts.push_back(value.substr(pos, semi - pos));
        }
        parts.push_back(value.substr(pos));
        for (std::string& part : parts) {
            const size_t first = part.find_first_not_of(' ');
            // Spaces after each separator are dropped; a field of spaces only becomes empty.
            part = Unpercent(first == std::string::npos ? std::string() : part.substr(first));
        }
        // Fewer than four fields are filled with empty strings; any more are cut off.
        parts.resize(4);
        // The size stays 0 and the content empty here; DraftStore::Leftovers rereads the forwarded
        // messages kept in its folder.
        draft.attachments.push_back({.path = parts[2],
                                     .name = parts[1],
                                     .type = parts[0],
                                     .size = 0,
                                     .charset = parts[3],
                                     .content = {}});
    }
    // The text after the header; a mail file's copy has LF ends and an empty line after it.
    size_t start = bytes.find("\n\n");
    const size_t crlf = bytes.find("\r\n\r\n");
    // The header ends at whichever empty line comes first: CR LF CR LF, or LF LF in a copy with LF
    // ends. For "Subject: x\r\n\r\nHi" the body starts after those four bytes, at "Hi".
    if (crlf != std::string::npos && (start == std::string::npos || crlf < start)) {
        start = crlf + 4;
    } else if (start != std::string::npos) {
        start += 2;
    }
    if (start != std::string::npos && start <= bytes.size()) {
        std::string body = WithCrLf(std::string_view(bytes).substr(start));
        // A mail file's copy ends with one more empty line than DraftMessage wrote; "Hi\r\n\r\n"
        // is cut back to "Hi\r\n".
        if (stored.starts_with("From ") && body.ends_with("\r\n\r\n")) {
            body.resize(body.size() - 2);
        }
        draft.body = std::move(body);
    }
    return draft;
}

}  // namespace tolva
