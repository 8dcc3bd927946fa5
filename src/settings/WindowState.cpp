// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/WindowState.h"

#include <cstdio>

#include "platform/File.h"
#include "platform/IniFile.h"
#include "settings/ProfileSettings.h"

namespace tolva::WindowState {

namespace {

// Window places go in section Windows, the other window values in section State of the same file.
const char kSection[] = "Windows";
const char kValueSection[] = "State";

// Shared by Write and WriteValue: reads the whole file, sets one key in section and replaces the
// file with mode 0600. A missing file starts from a comment line; an existing one that cannot be
// read fails rather than lose its other entries.
bool WriteIn(const char* section, const std::string& key, const std::string& value) {
    std::string contents;
    const std::string path = StatePath();
    if (FileExists(path) && !ReadWholeFile(path, contents)) {
        return false;
    }
    if (contents.empty()) {
        contents = "; Window places of TolvaMail, written by the program\r\n";
    }
    return ReplaceFileAtomically(path, WithIniValue(contents, section, key, value), 0600);
}

}  // namespace

std::string StatePath() {
    return ProfileSettings::ProfileDirectory() + "/tolvamail-windows.ini";
}

std::optional<WindowPlace> Read(const std::string& kind) {
    std::string contents;
    if (!ReadWholeFile(StatePath(), contents)) {
        return std::nullopt;
    }
    const std::optional<std::string> value = ReadIniValue(contents, kSection, kind);
    WindowPlace place;
    int maximized = 0;
    // The value must hold five integers "x y width height maximized"; a missing key, fewer numbers
    // or a width or height of zero or less gives no place. Example: "10 20 640 480 1" is a
    // maximized 640 by 480 window at 10,20.
    if (!value ||
        std::sscanf(value->c_str(), "%d %d %d %d %d", &place.x, &place.y, &place.width,
                    &place.height, &maximized) != 5 ||
        place.width <= 0 || place.height <= 0) {
        return std::nullopt;
    }
    // Any non-zero number counts as maximized.
    place.maximized = maximized != 0;
    return place;
}

bool Write(const std::string& kind, const WindowPlace& place) {
    // Written in the order Read scans them, with maximized as 1 or 0.
    const std::string value = std::to_string(place.x) + " " + std::to_string(place.y) + " " +
                              std::to_string(place.width) + " " + std::to_string(place.height) +
                              " " + (place.maximized ? "1" : "0");
    return WriteIn(kSection, kind, value);
}

std::optional<std::string> ReadValue(const std::string& key) {
    std::string contents;
    if (!ReadWholeFile(StatePath(), contents)) {
        return std::nullopt;
    }
    // Unlike Read, the value is returned unchecked; a missing file or key gives nullopt.
    return ReadIniValue(contents, kValueSection, key);
}

bool WriteValue(const std::string& key, const std::string& value) {
    return WriteIn(kValueSection, key, value);
}

}  // namespace tolva::WindowState
