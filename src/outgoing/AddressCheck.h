// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tolva {

// Whether user@host can go to a mail server, and the host as the server must see it.
struct AddressCheck {
    bool ok = false;
    std::string host;    // ok: the host in ASCII (a name beyond ASCII IDNA-encoded)
    std::string reason;  // not ok: why, for the user ("the domain ... is not a host name")
};

// The local part: a dot-atom of ASCII (no leading, trailing or double dot). The host: labels
// of letters, digits and hyphens, none starting or ending with a hyphen, at most 63 octets
// each and 253 in all, or an address literal ("[192.0.2.1]", "[IPv6:...]"). A host beyond
// ASCII is IDNA-encoded; a local part beyond ASCII is refused.
AddressCheck CheckAddress(std::string_view user, std::string_view host);

// The host in ASCII for comparing and sending; the host itself when it cannot be encoded.
std::string AsciiHost(std::string_view host);

}  // namespace tolva
