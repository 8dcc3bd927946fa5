#include "queue/QueueEntry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/File.h"

namespace tolva {

namespace {

// "123.wrk" → 123 and ".wrk"; false for any other name (sequence.seq, temporary files).
bool SplitEntryName(const char* name, int64_t& number, std::string& extension) {
    const char* dot = std::strchr(name, '.');
    if (!dot || dot == name || dot - name > 18 || std::strlen(dot) != 4) {
        return false;
    }
    number = 0;
    for (const char* p = name; p != dot; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        number = number * 10 + (*p - '0');
    }
    extension = dot;
    return true;
}

}  // namespace

std::string EntryPath(const std::string& directory, int64_t number, const char* extension) {
    return directory + "/" + std::to_string(number) + extension;
}

std::optional<std::vector<QueueEntry>> ListQueueEntries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        return std::nullopt;
    }
    std::map<int64_t, QueueEntry> entries;
    while (dirent* item = ::readdir(dir)) {
        int64_t number;
        std::string extension;
        if (!SplitEntryName(item->d_name, number, extension)) {
            continue;
        }
        QueueEntry& entry = entries[number];
        entry.number = number;
        if (extension == ".txt") {
            entry.hasText = true;
        } else if (extension == ".wrk") {
            entry.hasControl = true;
        } else if (extension == ".lck") {
            entry.hasLock = true;
        } else if (extension == ".err") {
            entry.hasError = true;
        }
    }
    ::closedir(dir);
    std::vector<QueueEntry> list;
    for (const auto& [number, entry] : entries) {
        if (entry.hasText || entry.hasControl || entry.hasLock) {
            list.push_back(entry);
        }
    }
    return list;
}

ControlFile ParseControlFile(const std::string& text) {
    ControlFile control;
    size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string value = text.substr(start, end - start);
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        start = end + 1;
        if (line == 0) {
            control.host = value;
        } else if (line == 1) {
            control.sender = value;
        } else if (!value.empty()) {
            control.recipients.push_back(value);
        }
    }
    return control;
}

bool ReadQueueFile(const std::string& path, std::string& contents) {
    File file = File::OpenRegularRead(path, File::Links::Refuse);
    if (!file.IsOpen()) {
        errno = LastError();
        return false;
    }
    contents.clear();
    char buffer[65536];
    int64_t n;
    while ((n = file.Read(buffer, sizeof buffer)) > 0) {
        contents.append(buffer, static_cast<size_t>(n));
    }
    return n == 0;
}

std::optional<std::time_t> ModificationTime(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mtime;
}

}  // namespace tolva
