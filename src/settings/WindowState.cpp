#include "settings/WindowState.h"

#include <cstdio>

#include "platform/File.h"
#include "platform/IniFile.h"
#include "settings/ProfileSettings.h"

namespace tolva::WindowState {

namespace {

const char kSection[] = "Windows";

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
    if (!value ||
        std::sscanf(value->c_str(), "%d %d %d %d %d", &place.x, &place.y, &place.width,
                    &place.height, &maximized) != 5 ||
        place.width <= 0 || place.height <= 0) {
        return std::nullopt;
    }
    place.maximized = maximized != 0;
    return place;
}

bool Write(const std::string& kind, const WindowPlace& place) {
    std::string contents;
    const std::string path = StatePath();
    if (FileExists(path) && !ReadWholeFile(path, contents)) {
        return false;
    }
    if (contents.empty()) {
        contents = "; Window places of TolvaMail, written by the program\r\n";
    }
    const std::string value = std::to_string(place.x) + " " + std::to_string(place.y) + " " +
                              std::to_string(place.width) + " " + std::to_string(place.height) +
                              " " + (place.maximized ? "1" : "0");
    return ReplaceFileAtomically(path, WithIniValue(contents, kSection, kind, value), 0600);
}

}  // namespace tolva::WindowState
