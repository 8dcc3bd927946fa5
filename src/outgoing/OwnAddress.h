// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "outgoing/AddressCheck.h"

namespace tolva {

// The machine's full name from the profile's HostName and DomainName, with one dot between
// them whether or not DomainName was typed with its leading dot: "pc" and "example.org" or
// ".example.org" give "pc.example.org". Either part alone is the name by itself.
std::string JoinHostAndDomain(std::string_view host, std::string_view domain);
std::string OwnDomain();

// The user's own address: EmailAddress when set (the address a provider gave), else
// UserName, "@", OwnDomain().
std::string OwnAddress();
// Whether the profile's UserName can stand before the "@" of that address, as a server takes
// it (a profile written by hand may hold a blank); reason says why not.
AddressCheck CheckUserName();

}  // namespace tolva
