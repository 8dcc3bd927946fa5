// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "outgoing/MessageBody.h"
#include "outgoing/ToList.h"

namespace tolva {

// A message being written, kept so that nothing typed is lost: its recipients (Bcc too), its
// subject, reply address, thread ids, text and attachments. Stored as a mail message of its
// own, which the Drafts mail file holds and a mail reader can show.
struct Draft {
    // Names the message across its saves: a newer save of it replaces the older one.
    std::string id;
    ToList toList;
    std::string body;  // CR LF line ends, UTF-8
    // Attached files by their path; a forwarded message (content set) by the file given in
    // its path when it was written (see DraftStore).
    std::vector<Attachment> attachments;
};

// "draft.SECONDS.RANDOM": unique enough for one user's drafts.
std::string NewDraftId(std::time_t now);

// The draft as a message: header (Date, To, Cc, Bcc, Subject, Reply-To, In-Reply-To,
// References, X-Tolva-Draft and one X-Tolva-Attachment-N per attachment), then the text as
// 8bit UTF-8. CR LF line ends.
std::string DraftMessage(const Draft& draft, std::time_t now);

// The draft a message of DraftMessage holds, read back from its stored bytes (a mail file's
// "From " line first, or none; LF or CR LF line ends). The id is empty for a message that is
// no draft of ours; then its text and recipients are still taken.
Draft ParseDraft(std::string_view stored);

}  // namespace tolva
