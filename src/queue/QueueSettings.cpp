#include "queue/QueueSettings.h"

#include <unistd.h>

#include <cstdlib>

#include "settings/ProfileSettings.h"

namespace tolva::QueueSettings {

namespace {

const char kDefaultSendmail[] = "/usr/sbin/sendmail";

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
    if (value.empty() || *end != '\0' || number <= 0) {
        return fallback;
    }
    return number;
}

bool IsExecutable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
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
    if (program.find('/') != std::string::npos) {
        return IsExecutable(program);
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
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

bool DeliverAfterSend() {
    const std::string value = ProfileSettings::ReadSetting("DeliverAfterSend");
    if (value.empty()) {
        return CommandExists(SendmailCommand());
    }
    return value != "0";
}

std::chrono::seconds SendmailTimeout() {
    return std::chrono::seconds(PositiveNumber("SendmailTimeout", 300));
}

std::chrono::seconds GiveUpAge() {
    return std::chrono::days(PositiveNumber("QueueGiveUpDays", 5));
}

}  // namespace tolva::QueueSettings
