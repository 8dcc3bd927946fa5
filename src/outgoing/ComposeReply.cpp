// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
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
#include "outgoing/OwnAddress.h"
#include "outgoing/Recipients.h"

namespace tolva {

namespace {

// The answered message's bytes, when the mail file still holds that very message at its
// place: mail appended since is fine, a file rewritten or cut since is not.
std::optional<std::string> ReadAnsweredMessage(const std::string& path,
                                               const RepliedMessage& answered, Prompter& prompter) {
    if (!answered.stored.empty()) {
        return answered.stored;
    }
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

// Every line of text from pos on, quoted one level deeper ("> ", or ">" before a line that is
// quoted already or empty) and ended with CR LF. The sender's signature, from the last "-- "
// line on, is left out.
std::string QuotedLines(std::string_view text, size_t pos) {
    std::vector<std::string_view> lines;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        pos = end + 1;
    }
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i] == "-- ") {
            lines.resize(i);
            break;
        }
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    std::string quoted;
    for (std::string_view line : lines) {
        quoted += line.empty() || line.front() == '>' ? ">" : "> ";
        quoted += line;
        quoted += "\r\n";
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
    if (!answered.stored.empty()) {
        return AnsweredHeader::Parse(answered.stored);
    }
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

// The addresses of a header value as recipients: pieces without an "@" are taken for parts of
// a name (an encoded name may hold a comma) or group syntax, and left out.
std::vector<std::string> AddressesOf(std::string_view value) {
    std::vector<std::string> recipients;
    for (std::string& piece : SplitRecipients(FirstLine(value))) {
        if (BareAddress(piece).find('@') != std::string::npos) {
            recipients.push_back(std::move(piece));
        }
    }
    return recipients;
}

bool SameAddress(const std::string& a, const std::string& b) {
    return EqualsIgnoringAsciiCase(a, b);
}

}  // namespace

void ComposeCore::PrepareReply(ReplyTo who) {
    if (!repliedTo) {
        return;
    }
    const std::optional<AnsweredHeader> header = ReadAnsweredHeader(mailFilePath, *repliedTo);
    const std::string& address = repliedTo->replyTo.empty() ? repliedTo->from : repliedTo->replyTo;
    // A Reply-To may name several addresses; with no address at all the text is one
    // recipient, as a local name.
    std::vector<std::pair<std::string, RecipientField>> wanted;
    for (std::string& recipient : AddressesOf(address)) {
        wanted.emplace_back(std::move(recipient), RecipientField::To);
    }
    if (who == ReplyTo::All && header) {
        for (std::string& recipient : AddressesOf(header->to)) {
            wanted.emplace_back(std::move(recipient), RecipientField::To);
        }
        for (std::string& recipient : AddressesOf(header->cc)) {
            wanted.emplace_back(std::move(recipient), RecipientField::Cc);
        }
    }
    const std::string own = OwnAddress();
    std::vector<std::string> added;
    for (const auto& [recipient, field] : wanted) {
        ToEntry entry(recipient, field);
        const std::string bare = entry.Address();
        const bool repeated = std::any_of(
            added.begin(), added.end(), [&](const std::string& a) { return SameAddress(a, bare); });
        // Replying to everyone never writes to oneself; a plain reply goes where it is asked.
        if (repeated || (who == ReplyTo::All && SameAddress(bare, own))) {
            continue;
        }
        added.push_back(bare);
        toList.Add(std::move(entry));
    }
    if (toList.IsEmpty()) {
        toList.Add(ToEntry(FirstLine(address)));
    }
    std::string stored = repliedTo->subject;
    if (header) {
        stored = header->subject;
        toList.inReplyTo = header->messageId;
        toList.references = header->ReplyReferences();
    }
    const std::string subject(FirstLine(ReadableSubject(stored)));
    toList.subject = StartsWithRe(subject) ? subject : "Re: " + subject;
}

bool ComposeCore::InsertQuotedOriginal(bool sayWhenUnreadable) {
    if (!repliedTo) {
        return false;
    }
    std::optional<std::string> message;
    {
        WaitCursor wait(m_prompter);
        message = ReadAnsweredMessage(mailFilePath, *repliedTo, m_prompter);
    }
    if (!message) {
        if (sayWhenUnreadable) {
            m_prompter.MessageBox(nullptr, "Cannot reopen mail file", "Error", BoxIcon::Stop,
                                  BoxButtons::Ok);
        }
        return false;
    }
    // Two inserts, so that a decoded (UTF-8) name never decides how stored Latin-1 lines read.
    m_text.Insert("In the message dated " + std::string(SkipBlanks(repliedTo->date)) + ", " +
                  ReadableDisplayName(repliedTo->from) + " writes:\r\n");
    m_text.Insert(QuotedBody(*message, htmlToText));
    return true;
}

void ComposeCore::CMIncludeOrig() {
    InsertQuotedOriginal(true);
}

bool ComposeCore::QuoteReply() {
    m_text.SetSelection(0, 0);
    if (!InsertQuotedOriginal(false)) {
        return false;
    }
    // The user writes on the empty line below the quote, above the signature.
    m_text.Insert("\r\n");
    const size_t caret = m_text.SelectionEnd();
    m_text.Insert("\r\n");
    m_text.SetSelection(caret, caret);
    return true;
}

}  // namespace tolva
