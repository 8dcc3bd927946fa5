// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// The password of an SMTP account in the desktop's secret service, under the attributes msmtp
// looks it up by (host, service "smtp", user): it is never written to a file of ours.
struct SecretResult {
    bool ok = false;
    std::string problem;  // not ok: what the secret service said, or that none answered
};

SecretResult StoreSmtpPassword(const std::string& host, const std::string& user,
                               const std::string& password);

}  // namespace tolva
