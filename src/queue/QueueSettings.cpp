// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/QueueSettings.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "queue/Transport.h"
#include "settings/ProfileSettings.h"

namespace tolva::QueueSettings {

namespace {

const char kDefaultSendmail[] = "/usr/sbin/sendmail";

// Splits at spaces and tabs with no quoting, so runs of blanks collapse: "msmtp  -a work" gives
// {"msmtp", "-a", "work"}. When the last word reaches the end of the text, end is npos, so substr
// takes the rest and setting start to npos ends the loop.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while ((start = text.find_first_not_of(" \t", start)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", start);
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// A whole positive number, or fallback for an empty, broken or non-positive value.
long PositiveNumber(const std::string& key, long fallback) {
    const std::string value = ProfileSettings::ReadSetting(key);
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    // The check on *end rejects trailing text such as "30s", and an empty value is tested too
    // because strtol reads nothing from it; "0" and "-5" also give the fallback.
    if (value.empty() || *end != '\0' || number <= 0) {
        return fallback;
    }
    return number;
}

bool IsExecutable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// An unset variable and one set to the empty string both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// stat follows links, so a link to a readable regular file counts; a directory or an unreadable
// file does not.
bool IsReadableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

// The program word as a file, links followed (a sendmail that is msmtp under another name).
std::string ProgramName(const std::string& program) {
    std::error_code error;
    // canonical fails for a path that cannot be resolved; then the word's own last component is
    // used as it stands.
    const std::filesystem::path real = std::filesystem::canonical(program, error);
    return (error ? std::filesystem::path(program) : real).filename().string();
}

// msmtp reads -C FILE (--file=FILE), else the user's file, else the system's.
bool MsmtpConfigured(const std::vector<std::string>& command) {
    // Starts at 1 to skip the program word. The first -C or --file= word decides on its own, so an
    // unreadable file named there gives false without trying the home or system files; a trailing
    // "-C" with no word after it is passed over.
    for (size_t i = 1; i < command.size(); ++i) {
        if (command[i] == "-C" && i + 1 < command.size()) {
            return IsReadableFile(command[i + 1]);
        }
        if (command[i].starts_with("--file=")) {
            return IsReadableFile(command[i].substr(7));
        }
    }
    // With HOME unset the user files are looked for under "." instead.
    const std::string home = EnvOr("HOME", ".");
    return IsReadableFile(EnvOr("XDG_CONFIG_HOME", home + "/.config") + "/msmtp/config") ||
           IsReadableFile(home + "/.msmtprc") || IsReadableFile("/etc/msmtprc");
}

}  // namespace

std::vector<std::string> SendmailCommand() {
    std::vector<std::string> words = Words(ProfileSettings::ReadSetting("SendmailCommand"));
    if (words.empty()) {
        words.emplace_back(kDefaultSendmail);
    }
    return words;
}

bool CommandExists(const std::vector<std::string>& command) {
    if (command.empty()) {
        return false;
    }
    const std::string& program = command.front();
    // A word containing a slash is checked as a path and PATH is not searched.
    if (program.find('/') != std::string::npos) {
        return IsExecutable(program);
    }
    const char* path = std::getenv("PATH");
    // With PATH unset, "/usr/bin:/bin" is searched; an empty element stands for the current
    // directory, as in the shell.
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= lets a trailing empty element be tried: "/bin:" tries "/bin/prog" and then
    // "./prog".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        if (IsExecutable((dir.empty() ? "." : dir) + "/" + program)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool TransportAnswers(const std::vector<std::string>& command) {
    // Existence is checked first, so a missing program is never started for the probe.
    if (!CommandExists(command)) {
        return false;
    }
    // msmtp is judged by its configuration files and is not run with -bV.
    if (ProgramName(command.front()) == "msmtp") {
        return MsmtpConfigured(command);
    }
    std::vector<std::string> probe = command;
    probe.emplace_back("-bV");
    // The probe gets at most five seconds, and only an accepted run counts as an answer.
    return RunTransport(probe, {}, std::chrono::seconds(5)).Accepted();
}

bool DeliverAfterSend() {
    const std::string value = ProfileSettings::ReadSetting("DeliverAfterSend");
    // An empty key falls back to probing the transport, which may start it; any other value but
    // "0", such as "yes", turns delivery on.
    if (value.empty()) {
        return TransportAnswers(SendmailCommand());
    }
    return value != "0";
}

std::string WhereMailGoes() {
    const std::string queue = ProfileSettings::ReadSetting("MailQueue");
    const std::vector<std::string> command = SendmailCommand();
    // The explicit "0" is tested first, so the line can name the setting, and DeliverAfterSend,
    // which might run the probe, is not called in that case.
    if (ProfileSettings::ReadSetting("DeliverAfterSend") == "0") {
        return "Sent mail waits in the queue " + queue +
               " (DeliverAfterSend=0) for the transport or tolvamail-queue to take it.";
    }
    if (DeliverAfterSend()) {
        return "Sent mail goes to the queue " + queue + " and on to " + command.front() +
               " at once.";
    }
    return "Sent mail waits in the queue " + queue + ": no mail transport answered at " +
           command.front() +
           ". Set SendmailCommand in the profile, or let the transport or tolvamail-queue take "
           "the queue.";
}

std::chrono::seconds SendmailTimeout() {
    // Missing, broken or non-positive values give 300 seconds.
    return std::chrono::seconds(PositiveNumber("SendmailTimeout", 300));
}

std::chrono::seconds GiveUpAge() {
    // The key counts days, converted here to seconds; five days when unset or invalid.
    return std::chrono::days(PositiveNumber("QueueGiveUpDays", 5));
}

}  // namespace tolva::QueueSettings
