// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva {

// What a reply takes from the answered message's header beyond its record: the whole subject
// and the ids that thread the reply under it.
struct AnsweredHeader {
    std::string from;        // the From value, unfolded
    std::string subject;     // the Subject value, unfolded
    std::string messageId;   // "<id>", or empty
    std::string references;  // "<id> <id> ...", or empty
    std::string inReplyTo;   // "<id> ...", or empty
    std::string date;        // the Date value, unfolded
    std::string to;          // the To value, unfolded
    std::string cc;          // the Cc value, unfolded
    std::string replyTo;     // the Reply-To value, unfolded

    // The header of a message's stored bytes ("From " line first); fields unfolded, the
    // last of a repeated field counts, names in any letter case.
    static AnsweredHeader Parse(std::string_view storedBytes);

    // The References of a reply to this message: its References (or a lone In-Reply-To id
    // when it has none), then its own Message-Id. Empty without a Message-Id.
    std::string ReplyReferences() const;
};

// The value of the header field name of a message's stored bytes ("From " line first),
// unfolded; the last of a repeated field counts; empty when there is none.
std::string HeaderFieldValue(std::string_view storedBytes, std::string_view name);

// The header bytes of the message at offset in the mail file at path ("From " line on, up to
// and with the empty line that ends the header, at most size bytes); nullopt when the file
// cannot be read or holds no message start there.
std::optional<std::string> ReadHeaderAt(const std::string& path, uint64_t offset, uint64_t size);

}  // namespace tolva
