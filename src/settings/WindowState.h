// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace tolva {

// Where a kind of window was when it was last closed: our own small file beside the profile,
// never TOLVASYS.INI, which the transport shares.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

namespace WindowState {

// The file: "tolvamail-windows.ini" in the profile's directory.
std::string StatePath();

// The place last remembered for windows of kind (their class name, e.g. "TVlistwin").
std::optional<WindowPlace> Read(const std::string& kind);

// Remembers place for kind; false when the file cannot be written (the place is then simply
// not remembered).
bool Write(const std::string& kind, const WindowPlace& place);

// A value other window state keeps under key (e.g. a list's columns), written by the program.
std::optional<std::string> ReadValue(const std::string& key);
bool WriteValue(const std::string& key, const std::string& value);

}  // namespace WindowState

}  // namespace tolva
