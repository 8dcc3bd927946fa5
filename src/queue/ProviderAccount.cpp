// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/ProviderAccount.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/File.h"

namespace tolva {

namespace {

// The sendmail command built at the end runs this program with the account file.
const char* const kMsmtp = "/usr/bin/msmtp";

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A value msmtp reads to the end of its line: no line ends, no leading or trailing blanks.
bool PlainValue(const std::string& value) {
    // An empty value passes; otherwise no CR or LF anywhere, and no space at either end.
    return value.find_first_of("\r\n") == std::string::npos &&
           (value.empty() || (value.front() != ' ' && value.back() != ' '));
}

bool HostName(const std::string& host) {
    // Letters, digits, dots and hyphens only, at most 253 of them, and not starting with a dot or
    // hyphen.
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (const char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) {
            return false;
        }
    }
    return host.front() != '.' && host.front() != '-';
}

bool MakeFolder(const std::string& path) {
    // An existing path is accepted only when lstat shows a real folder, so a symbolic link to a
    // folder fails. A new folder is made private to the user.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

}  // namespace

std::string AccountProblem(const ProviderAccount& account) {
    // The last '@' splits the address, so the host is whatever follows it. An '@' in first place
    // leaves no user part and fails.
    const size_t at = account.address.rfind('@');
    // The checks run in order and only the first problem found is reported.
    if (at == std::string::npos || at == 0 || !HostName(account.address.substr(at + 1)) ||
        !PlainValue(account.address) || account.address.find(' ') != std::string::npos) {
        return "the email address \"" + account.address + "\" is not an address (user@host)";
    }
    if (!HostName(account.server)) {
        return "the SMTP server \"" + account.server + "\" is not a host name";
    }
    if (account.port < 1 || account.port > 65535) {
        return "the port " + std::to_string(account.port) + " is not a port number (1 to 65535)";
    }
    // An empty user passes and means no login; the file then says auth off.
    if (!PlainValue(account.user) || account.user.find('\0') != std::string::npos) {
        return "the user name \"" + account.user + "\" has a line end or blanks at its ends";
    }
    return {};
}

// Values go into the file unchanged, so they must first pass AccountProblem, as
// WriteProviderAccount ensures; a line end in one would start a new setting.
std::string MsmtpConfigText(const ProviderAccount& account, const std::string& logFile) {
    std::string text =
        "# Written by TolvaMail (Options / Sending... / Account...); changed there, it is\n"
        "# written anew. The password is kept by the desktop's secret service.\n"
        "account tolvamail\n"
        "host " +
        account.server +
        "\n"
        "port " +
        std::to_string(account.port) +
        "\n"
        "from " +
        account.address + "\n";
    // An empty user writes auth off and no user line.
    if (account.user.empty()) {
        text += "auth off\n";
    } else {
        text += "auth on\nuser " + account.user + "\n";
    }
    switch (account.security) {
        case ProviderAccount::Security::StartTls:
            text += "tls on\ntls_starttls on\ntls_trust_file system\n";
            break;
        case ProviderAccount::Security::Tls:
            text += "tls on\ntls_starttls off\ntls_trust_file system\n";
            break;
        case ProviderAccount::Security::None:
            text += "tls off\n";
            break;
    }
    // The last line makes this account the one msmtp uses without an account option.
    text += "logfile " + logFile + "\naccount default : tolvamail\n";
    return text;
}

std::string AccountConfigPath() {
    // The lookup is XDG_CONFIG_HOME, else HOME plus /.config, else ./.config; an empty variable
    // counts as unset. For example, HOME set to /h with no XDG_CONFIG_HOME gives
    // /h/.config/tolvamail/msmtprc.
    return EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", ".") + "/.config") + "/tolvamail/msmtprc";
}

std::optional<ProviderAccount> ReadProviderAccount() {
    std::string text;
    // No readable file means there is no account at all.
    if (!ReadWholeFile(AccountConfigPath(), text)) {
        return std::nullopt;
    }
    ProviderAccount account;
    bool tls = false;
    bool startTls = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t blank = line.find(' ');
        // Lines with no blank and comment lines are skipped.
        if (blank == std::string::npos || line.starts_with('#')) {
            continue;
        }
        // The key ends at the first blank, and the value is the rest of the line, blanks included.
        // A later line with the same key overrides an earlier one, and unknown keys such as auth
        // or logfile are ignored.
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        if (key == "host") {
            account.server = value;
        } else if (key == "port") {
            // atoi gives 0 for a port that is not a number.
            account.port = std::atoi(value.c_str());
        } else if (key == "from") {
            account.address = value;
        } else if (key == "user") {
            account.user = value;
        } else if (key == "tls") {
            tls = value == "on";
        } else if (key == "tls_starttls") {
            startTls = value == "on";
        }
    }
    // tls off means None whatever tls_starttls says. For example, tls on with tls_starttls off
    // gives Tls.
    account.security = !tls       ? ProviderAccount::Security::None
                       : startTls ? ProviderAccount::Security::StartTls
                                  : ProviderAccount::Security::Tls;
    return account;
}

AccountWrite WriteProviderAccount(const ProviderAccount& account) {
    AccountWrite result;
    // Nothing is made or written for an account that fails its checks.
    if (std::string problem = AccountProblem(account); !problem.empty()) {
        result.problem = "The account was not written: " + problem;
        return result;
    }
    const std::string path = AccountConfigPath();
    const std::string folder = DirectoryOf(path);
    // The command is split at blanks, so the file's path may hold none.
    if (path.find_first_of(" \t") != std::string::npos) {
        result.problem = "The account cannot be kept in " + path + ": its path holds a blank";
        return result;
    }
    // Both the parent (the config folder) and the tolvamail folder below it are made when missing,
    // parent first.
    if (!MakeFolder(DirectoryOf(folder)) || !MakeFolder(folder)) {
        result.problem = "Cannot make the folder " + folder + " (" + std::strerror(errno) + ")";
        return result;
    }
    // msmtp's log lives next to its configuration file.
    const std::string log = folder + "/msmtp.log";
    // The chmod makes the file 0600 also where an existing file's mode is carried over.
    if (!ReplaceFileAtomically(path, MsmtpConfigText(account, log), 0600) ||
        ::chmod(path.c_str(), 0600) != 0) {
        result.problem = "Cannot write the account to " + path + " (" + std::strerror(errno) + ")";
        return result;
    }
    result.ok = true;
    // The command holds the path unquoted, which is why a path with blanks was refused above.
    result.sendmailCommand = std::string(kMsmtp) + " -C " + path;
    return result;
}

}  // namespace tolva
