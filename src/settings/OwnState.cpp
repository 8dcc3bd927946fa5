// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/OwnState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/File.h"
#include "platform/IniFile.h"
#include "settings/WindowState.h"

namespace tolva::OwnState {

namespace {

// Section inside the window-state file, so these keys stay apart from the window places and values
// WindowState writes to the same file.
const char kSection[] = "TolvaMail";

// True only for a non-empty path naming a regular file this process may read; a directory, a
// missing file or an unreadable one gives false.
bool IsReadableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::string Read(const std::string& key) {
    std::string contents;
    if (!ReadWholeFile(WindowState::StatePath(), contents)) {
        return {};
    }
    return ReadIniValue(contents, kSection, key).value_or(std::string());
}

bool Write(const std::string& key, const std::string& value) {
    // A CR or LF would end the line early and let the rest of value start another entry in the INI
    // text.
    if (value.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    std::string contents;
    const std::string path = WindowState::StatePath();
    // A missing file starts from empty contents; an existing file that cannot be read fails the
    // write instead of being replaced by one holding only this key.
    if (FileExists(path) && !ReadWholeFile(path, contents)) {
        return false;
    }
    // A new file gets a leading comment line before the section that WithIniValue adds.
    if (contents.empty()) {
        contents = "; Window places and preferences of TolvaMail, written by the program\r\n";
    }
    return ReplaceFileAtomically(path, WithIniValue(contents, kSection, key, value), 0600);
}

std::string StartingMailFile() {
    if (std::string chosen = Read(kStartFile); !chosen.empty()) {
        return chosen;
    }
    if (const char* mail = std::getenv("MAIL"); mail != nullptr && IsReadableFile(mail)) {
        return mail;
    }
    // The last file is checked again at every start, so one moved or deleted since gives empty,
    // not a path that cannot be opened.
    const std::string last = Read(kLastFile);
    return IsReadableFile(last) ? last : std::string();
}

}  // namespace tolva::OwnState
