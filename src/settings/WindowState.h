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

}  // namespace WindowState

}  // namespace tolva
