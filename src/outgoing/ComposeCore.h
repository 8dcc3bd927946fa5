// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/MailMsg.h"
#include "mime/MessageRendering.h"
#include "outgoing/MessageBody.h"
#include "outgoing/ToList.h"
#include "platform/Prompter.h"
#include "platform/TextBuffer.h"

namespace tolva {

// What a reply needs of the answered message, copied when the reply window opens: the main
// window may save or close its mail file while the reply is still being written.
struct RepliedMessage {
    uint64_t offset = 0;
    uint64_t size = 0;
    std::string date;
    std::string from;
    std::string subject;
    std::string replyTo;
    // The answered message's bytes when the reply was made from them (a view window holds
    // them); empty: they are read from the mail file when needed.
    std::string stored;

    static RepliedMessage Of(const MailMsg& msg);
    static RepliedMessage OfStored(std::string storedBytes);
};

// How a reply chooses its recipients.
enum class ReplyTo { Sender, All };

// The part of a compose window that needs no window: its recipients, the queue number drawn
// for it, the answered message of a reply, and its text through a TextBuffer. Boxes go
// through the Prompter, owned by the window given as owner.
class ComposeCore {
  public:
    ComposeCore(TextBuffer& text, Prompter& prompter, OwnerWindow owner = nullptr);
    virtual ~ComposeCore() = default;
    ComposeCore(const ComposeCore&) = delete;
    ComposeCore& operator=(const ComposeCore&) = delete;

    TextBuffer& Text() const { return m_text; }
    Prompter& GetPrompter() const { return m_prompter; }
    OwnerWindow Owner() const { return m_owner; }
    bool IsReply() const { return repliedTo.has_value(); }

    // Queues the message and tells the user how it went; true (and sent set) when queued.
    // whenQueued runs as soon as the entries are in the queue, before any box.
    bool Send(std::time_t now = std::time(nullptr));
    std::function<void(const std::vector<int32_t>& entries)> whenQueued;

    // For a reply: the answered message's sender becomes the recipient and its subject the
    // subject, with "Re: " ahead unless it starts with one already. To all: its To and Cc
    // recipients are added (in To and Cc), the user's own address and repeats left out.
    void PrepareReply(ReplyTo who = ReplyTo::Sender);
    // For a reply: puts the quoted answered message at the start of the text, the caret on an
    // empty line below it. False (nothing inserted, no box) when the message cannot be read.
    bool QuoteReply();
    // A forward of the message of storedBytes: subject "Fwd: ...", and the message either
    // in a "Forwarded message" block at the end of the text or attached whole
    // (message/rfc822). The caret goes to the start.
    void PrepareForward(std::string_view storedBytes, bool asAttachment);
    // For a reply: inserts at the caret an attribution line and the answered message's body,
    // every line marked with ">": the decoded text of a MIME message with its attachments
    // named, the stored lines of any other. A mail file that no longer holds that message at
    // its place inserts nothing and says "Cannot reopen mail file".
    void CMIncludeOrig();

    ToList toList;
    int32_t sequenceNumber = 0;
    bool sent = false;
    std::optional<RepliedMessage> repliedTo;
    std::string mailFilePath;
    // Files sent with the message as parts of their own, in this order.
    std::vector<Attachment> attachments;
    // The queue entries the last successful Send wrote.
    std::vector<int32_t> lastQueued;
    // How an HTML-only answered message becomes text; the window gives its own.
    HtmlToText htmlToText;

  protected:
    // Inserts the attribution and the quoted answered message at the caret; false when it
    // cannot be read (with "Cannot reopen mail file" when asked to say so).
    bool InsertQuotedOriginal(bool sayWhenUnreadable);
    void SetOwner(OwnerWindow owner) { m_owner = owner; }

  private:
    TextBuffer& m_text;
    Prompter& m_prompter;
    OwnerWindow m_owner;
};

}  // namespace tolva
