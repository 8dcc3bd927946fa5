// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/OwnAddress.h"

#include "settings/ProfileSettings.h"

namespace tolva {

std::string JoinHostAndDomain(std::string_view host, std::string_view domain) {
    if (domain.starts_with('.')) {
        domain.remove_prefix(1);
    }
    if (host.empty() || domain.empty()) {
        return std::string(host.empty() ? domain : host);
    }
    return std::string(host) + "." + std::string(domain);
}

std::string OwnDomain() {
    return JoinHostAndDomain(ProfileSettings::ReadSetting("HostName"),
                             ProfileSettings::ReadSetting("DomainName"));
}

std::string OwnAddress() {
    if (std::string chosen = ProfileSettings::ReadSetting("EmailAddress"); !chosen.empty()) {
        return chosen;
    }
    return ProfileSettings::ReadSetting("UserName") + "@" + OwnDomain();
}

AddressCheck CheckUserName() {
    // Only the name is judged here: a host that is not set is said where it is missing.
    return CheckAddress(ProfileSettings::ReadSetting("UserName"), "example.org");
}

}  // namespace tolva
