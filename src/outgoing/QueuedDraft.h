// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "outgoing/ToList.h"

namespace tolva {

// A queued message taken back for editing: its recipients (those of its queue entry, each in
// the field its header lists it in, with its name; one in no header was a Bcc), subject, reply
// address and thread ids, and its text as typed.
struct QueuedDraft {
    bool editable = false;  // false: it has attachments, or no text to edit
    ToList toList;
    std::string body;  // CR LF line ends, UTF-8
};

// text: the entry's N.txt; recipients: those of its N.wrk.
QueuedDraft DraftOfQueuedMessage(const std::string& text,
                                 const std::vector<std::string>& recipients);

}  // namespace tolva
