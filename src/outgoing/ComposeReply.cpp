// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"
#include "outgoing/AnsweredHeader.h"
#include "outgoing/AsciiText.h"
#include "outgoing/ComposeCore.h"
#include "outgoing/Recipients.h"

namespace tolva {

namespace {

// The answered message's bytes, when the mail file still holds that very message at its
// place: mail appended since is fine, a file rewritten or cut since is not.
std::optional<std::string> ReadAnsweredMessage(const std::string& path,
                                               const RepliedMessage& answered, Prompter& prompter) {
    MailFile file;
    auto progress = [&](uint64_t done, uint64_t total) {
        prompter.Progress(static_cast<long long>(done), static_cast<long long>(total));
        return true;
    };
    if (!file.Open(path, progress)) {
        return std::nullopt;
    }
    for (size_t i = 0; i < file.Count(); ++i) {
        MailMsg& msg = file.MessageAt(i);
        if (msg.offset != answered.offset) {
            continue;
        }
        if (msg.size != answered.size || msg.From() != answered.from ||
            msg.Date() != answered.date || msg.Subject() != answered.subject ||
            msg.ReplyTo() != answered.replyTo) {
            return std::nullopt;
        }
        return file.MessageText(msg);
    }
    return std::nullopt;
}

// Where the body starts: after the first empty line (CR dropped), npos without one.
size_t BodyStart(std::string_view message) {
    for (size_t pos = 0; pos < message.size();) {
        size_t lf = message.find('\n', pos);
        if (lf == std::string_view::npos) {
            return std::string_view::npos;
        }
        std::string_view line = message.substr(pos, lf - pos);
        if (line.empty() || line == "\r") {
            return lf + 1;
        }
        pos = lf + 1;
    }
    return std::string_view::npos;
}

// Every line of text from pos on, marked with ">" and ended with CR LF.
std::string QuotedLines(std::string_view text, size_t pos) {
    std::string quoted;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        quoted += ">";
        quoted += line;
        quoted += "\r\n";
        pos = end + 1;
    }
    return quoted;
}

// The answered body as quoted: a MIME message's decoded text and the names of its attachments
// (never their contents), any other message's stored lines.
std::string QuotedBody(std::string_view message, const HtmlToText& htmlToText) {
    const RenderedMessage rendering = RenderMessage(message, htmlToText);
    if (!rendering.isMime) {
        return QuotedLines(message, BodyStart(message));
    }
    return QuotedLines(rendering.body + rendering.AttachmentLines(), 0);
}

// The answered message's header as the mail file holds it now, when its sender and subject
// still start as the record's do: a file rewritten since may hold another message there.
std::optional<AnsweredHeader> ReadAnsweredHeader(const std::string& path,
                                                 const RepliedMessage& answered) {
    if (path.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = ReadHeaderAt(path, answered.offset, answered.size);
    if (!bytes) {
        return std::nullopt;
    }
    AnsweredHeader header = AnsweredHeader::Parse(*bytes);
    const bool same = std::string_view(header.subject).starts_with(SkipBlanks(answered.subject)) &&
                      std::string_view(header.from).starts_with(SkipBlanks(answered.from));
    return same ? std::optional<AnsweredHeader>(std::move(header)) : std::nullopt;
}

bool StartsWithRe(std::string_view subject) {
    return subject.size() >= 3 && EqualsIgnoringAsciiCase(subject.substr(0, 3), "re:");
}

}  // namespace

void ComposeCore::PrepareReply() {
    if (!repliedTo) {
        return;
    }
    const std::string& address = repliedTo->replyTo.empty() ? repliedTo->from : repliedTo->replyTo;
    // A Reply-To may name several addresses. Pieces without an "@" are taken for parts of a
    // name (an encoded name may hold a comma); with no address at all the text is one
    // recipient, as a local name.
    std::vector<std::string> recipients;
    for (std::string& piece : SplitRecipients(FirstLine(address))) {
        if (BareAddress(piece).find('@') != std::string::npos) {
            recipients.push_back(std::move(piece));
        }
    }
    if (recipients.empty()) {
        recipients.emplace_back(FirstLine(address));
    }
    for (const std::string& recipient : recipients) {
        toList.Add(ToEntry(recipient));
    }
    std::string stored = repliedTo->subject;
    if (std::optional<AnsweredHeader> header = ReadAnsweredHeader(mailFilePath, *repliedTo)) {
        stored = header->subject;
        toList.inReplyTo = header->messageId;
        toList.references = header->ReplyReferences();
    }
    const std::string subject(FirstLine(ReadableSubject(stored)));
    toList.subject = StartsWithRe(subject) ? subject : "Re: " + subject;
}

void ComposeCore::CMIncludeOrig() {
    if (!repliedTo) {
        return;
    }
    std::optional<std::string> message;
    {
        WaitCursor wait(m_prompter);
        message = ReadAnsweredMessage(mailFilePath, *repliedTo, m_prompter);
    }
    if (!message) {
        m_prompter.MessageBox(nullptr, "Cannot reopen mail file", "Error", BoxIcon::Stop,
                              BoxButtons::Ok);
        return;
    }
    // Two inserts, so that a decoded (UTF-8) name never decides how stored Latin-1 lines read.
    m_text.Insert("In the message dated " + std::string(SkipBlanks(repliedTo->date)) + ", " +
                  ReadableDisplayName(repliedTo->from) + " writes:\r\n");
    m_text.Insert(QuotedBody(*message, htmlToText));
}

}  // namespace tolva
