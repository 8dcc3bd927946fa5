// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace tolva {

// Sending through one's provider: an msmtp account of our own, in a file only the user can
// read, that SendmailCommand then names. The password never goes into the file: msmtp asks
// the desktop's secret service for it (host, service "smtp", user).
struct ProviderAccount {
    enum class Security { StartTls, Tls, None };
    std::string address;  // the From and envelope address, e.g. anna@provider.example
    std::string server;   // the provider's SMTP server
    int port = 587;
    Security security = Security::StartTls;
    std::string user;  // empty: the server takes mail without logging in
};

// What is wrong with account for the user ("the server ... is not a host name"), or empty.
std::string AccountProblem(const ProviderAccount& account);

// The msmtp configuration text of account, with its log in logFile.
std::string MsmtpConfigText(const ProviderAccount& account, const std::string& logFile);

// Where the account's msmtp file goes: $XDG_CONFIG_HOME/tolvamail/msmtprc (~/.config/...).
std::string AccountConfigPath();

struct AccountWrite {
    bool ok = false;
    std::string sendmailCommand;  // ok: the command that sends through the account
    std::string problem;          // else: what went wrong, naming the file
};

// The account in the file at AccountConfigPath(), as written there; nothing when there is none.
std::optional<ProviderAccount> ReadProviderAccount();

// Writes the account's file (mode 0600, replacing the one written before, whole or not at all).
AccountWrite WriteProviderAccount(const ProviderAccount& account);

}  // namespace tolva
