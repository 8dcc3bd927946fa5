// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// The header field a recipient is listed in; Bcc recipients get the mail but no line.
enum class RecipientField { To, Cc, Bcc };

// One recipient, split at its first "@" into user and host. The address is the one between
// "<" and ">", or the text less its comments ("a@x (Ann)"); its parts keep their case.
class ToEntry {
  public:
    // A text without "@", or ending in "@", gets the profile's HostName as its host.
    explicit ToEntry(std::string_view text, RecipientField field = RecipientField::To);

    // Two entries are never the same recipient slot, whatever they hold.
    bool operator==(const ToEntry&) const = delete;

    // "user@host", or the user alone when there is no host.
    std::string Address() const { return host.empty() ? user : user + "@" + host; }
    // As the header dialog lists it: "Name <user@host>" when there is a name.
    // A name with a comma, quote or bracket is quoted, so the line reads back the same.
    std::string Shown() const;

    bool queued = false;  // set by the queue writer on the recipients it has written
    std::string user;
    std::string host;
    std::string name;  // the display name typed with the address, unquoted; may be empty
    RecipientField field = RecipientField::To;
};

}  // namespace tolva
