// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProfileSettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/File.h"
#include "platform/IniFile.h"

namespace tolva::ProfileSettings {

namespace {

const char kSection[] = "Mail";

// An unset and an empty variable both fall back, so HOME="" gives "./.config".
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// Makes every ancestor of path and then path itself, mode 0700, shortest first; one that already
// exists is no failure. The search starts at index 1 so a leading "/" is never tried as an empty
// prefix. Example: "/a/b" tries "/a", then substr with npos gives "/a/b" and the loop returns
// true.
bool MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

}  // namespace

std::string ProfileDirectory() {
    if (const char* home = std::getenv("TOLVAMAIL_HOME"); home && *home) {
        return home;
    }
    // Example: XDG_CONFIG_HOME unset and HOME=/home/u give "/home/u/.config/tolvamail".
    std::string config = EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", ".") + "/.config");
    return config + "/tolvamail";
}

std::string ProfilePath() {
    return ProfileDirectory() + "/TOLVASYS.INI";
}

std::string ReadSetting(const std::string& key) {
    std::string contents;
    if (!ReadWholeFile(ProfilePath(), contents)) {
        return {};
    }
    return ReadIniValue(contents, kSection, key).value_or(std::string());
}

bool WriteSetting(const std::string& key, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    std::string contents;
    const std::string path = ProfilePath();
    // An existing file that cannot be read fails the write, so its other sections and keys are not
    // lost.
    if (FileExists(path) && !ReadWholeFile(path, contents)) {
        return false;
    }
    // The directory is made only after reading, so the first write on a fresh profile can create
    // both the directory and the file.
    if (!MakeDirectories(ProfileDirectory())) {
        return false;
    }
    return ReplaceFileAtomically(path, WithIniValue(contents, kSection, key, value), 0600);
}

}  // namespace tolva::ProfileSettings
