// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "outgoing/MessageBody.h"
#include "outgoing/ToList.h"

namespace tolva {

// A queued message taken back for editing: its recipients (those of its queue entry, each in
// the field its header lists it in, with its name; one in no header was a Bcc), subject, reply
// address and thread ids, and its text as typed.
struct QueuedDraft {
    bool editable = false;  // false: no text to edit, or an attached part that cannot be read
    ToList toList;
    std::string body;  // CR LF line ends, UTF-8
    // The attached parts, their decoded bytes held as content.
    std::vector<Attachment> attachments;
};

// text: the entry's N.txt; recipients: those of its N.wrk.
QueuedDraft DraftOfQueuedMessage(const std::string& text,
                                 const std::vector<std::string>& recipients);

}  // namespace tolva
