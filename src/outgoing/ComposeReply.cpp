#include <optional>
#include <string>
#include <string_view>

#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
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

std::string QuotedBody(std::string_view message) {
    std::string quoted;
    size_t pos = BodyStart(message);
    while (pos < message.size()) {
        size_t lf = message.find('\n', pos);
        size_t end = lf == std::string_view::npos ? message.size() : lf;
        std::string_view line = message.substr(pos, end - pos);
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
    std::string_view subject = SkipBlanks(repliedTo->subject);
    toList.subject = StartsWithRe(subject) ? std::string(subject) : "Re: " + std::string(subject);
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
    std::string text = "In the message dated " + std::string(SkipBlanks(repliedTo->date)) + ", " +
                       DisplayName(repliedTo->from) + " writes:\r\n";
    text += QuotedBody(*message);
    m_text.Insert(text);
}

}  // namespace tolva
