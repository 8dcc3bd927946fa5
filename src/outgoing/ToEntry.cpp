// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/ToEntry.h"

#include "outgoing/Recipients.h"
#include "settings/ProfileSettings.h"

namespace tolva {

ToEntry::ToEntry(std::string_view text, RecipientField kind) : field(kind) {
    // "Ann <a@x>" and "a@x (Ann)" name the address a@x; a line end never gets into a queue
    // file's line.
    const std::string_view line = FirstLine(text);
    const std::string address = BareAddress(line);
    name = DisplayNameOf(line);
    const size_t at = address.find('@');
    user = address.substr(0, at);
    if (at != std::string::npos) {
        // Whatever a malformed address trails after its host stays out of it.
        const std::string rest = address.substr(at + 1);
        host = rest.substr(0, rest.find_first_of(" \t\v\f<>()"));
    }
    if (host.empty()) {
        host = ProfileSettings::ReadSetting("HostName");
    }
}

std::string ToEntry::Shown() const {
    if (name.empty()) {
        return Address();
    }
    if (name.find_first_of(",;:<>()[]\"\\@") == std::string::npos) {
        return name + " <" + Address() + ">";
    }
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\" <" + Address() + ">";
}

}  // namespace tolva
