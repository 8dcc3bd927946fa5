#include <optional>
#include <string>
#include <string_view>

#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"
#include "outgoing/AsciiText.h"
#include "outgoing/ComposeCore.h"

namespace tolva {

namespace {

// The answered message's bytes, when the mail file still holds that very message at its
// place: mail appended since is fine, a file rewritten or cut since is not.
std::optional<std::string> ReadAnsweredMessage(const std::string& path,
                                               const RepliedMessage& answered, Prompter& prompter) {
    MailFile file;
    auto progress = [&](uint64_t done, uint64_t total) {
        prompter.Progress(static_cast<long long>(done), static_cast<long long>(total));
    };
    if (!file.Open(path, progress)) {
        return std::nullopt;
    }
    for (size_t i = 0; i < file.Count(); ++i) {
        MailMsg& msg = file.MessageAt(i);
        if (msg.offset != answered.offset) {
            continue;
        }
        if (msg.size != answered.size || msg.from != answered.from || msg.date != answered.date ||
            msg.subject != answered.subject || msg.replyTo != answered.replyTo) {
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

bool StartsWithRe(std::string_view subject) {
    return subject.size() >= 3 && EqualsIgnoringAsciiCase(subject.substr(0, 3), "re:");
}

}  // namespace

void ComposeCore::PrepareReply() {
    if (!repliedTo) {
        return;
    }
    const std::string& address = repliedTo->replyTo.empty() ? repliedTo->from : repliedTo->replyTo;
    toList.Add(ToEntry(AngleAddress(address)));
    const std::string subject = ReadableSubject(repliedTo->subject);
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
