// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/ComposeCore.h"

#include "outgoing/AnsweredHeader.h"
#include "outgoing/QueueWriter.h"

namespace tolva {

RepliedMessage RepliedMessage::Of(const MailMsg& msg) {
    // The record's fields are copied, and stored stays empty.
    return {msg.offset,
            msg.size,
            std::string(msg.Date()),
            std::string(msg.From()),
            std::string(msg.Subject()),
            std::string(msg.ReplyTo()),
            {}};
}

RepliedMessage RepliedMessage::OfStored(std::string storedBytes) {
    const AnsweredHeader header = AnsweredHeader::Parse(storedBytes);
    RepliedMessage answered;
    // size is taken and Parse is run before storedBytes is moved from, since the move leaves it
    // unspecified. No offset is set here.
    answered.size = storedBytes.size();
    answered.date = header.date;
    answered.from = header.from;
    answered.subject = header.subject;
    answered.replyTo = header.replyTo;
    answered.stored = std::move(storedBytes);
    return answered;
}

ComposeCore::ComposeCore(TextBuffer& text, Prompter& prompter, OwnerWindow owner)
    : m_text(text), m_prompter(prompter), m_owner(owner) {}

bool ComposeCore::Send(std::time_t now) {
    const QueueResult result = QueueWriter::QueueMessage(*this, now);
    // whenQueued runs only on success, and before any box is shown.
    if (result.status == QueueResult::Status::Queued && whenQueued) {
        whenQueued(result.entries);
    }
    // Every result is reported, a failure then also gets an error box.
    ReportQueueResult(m_prompter, m_owner, result);
    if (result.status != QueueResult::Status::Queued) {
        m_prompter.MessageBox(m_owner, "Queuing of mail failed", "Error", BoxIcon::Stop,
                              BoxButtons::Ok);
        return false;
    }
    m_prompter.MessageBox(m_owner, "Message(s) queued", "Information", BoxIcon::None,
                          BoxButtons::Ok);
    // sent and lastQueued change only on success, so a failed send leaves them as they were.
    sent = true;
    lastQueued = result.entries;
    return true;
}

}  // namespace tolva
