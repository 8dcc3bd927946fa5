// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace tolva {

// What the program was asked to do on its command line: tolvamail [--help] [--version] [FILE].
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string file;      // Run: the mail file to open at start; empty: none
    std::string error;     // Error: what is wrong, for the user
    std::string platform;  // the window system asked for by -platform NAME; empty: none
};

// Reads the arguments that follow the program's name, before any display is opened. --help
// (-h) and --version win wherever they stand; "--" ends the options, so a file may begin with
// "-". Qt's own options (-platform NAME, -style NAME, -reverse ...) are passed over: Qt takes
// them when it starts.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Why no display can be opened for line in this environment, or empty when one may be:
// no -platform, no QT_QPA_PLATFORM and neither DISPLAY nor WAYLAND_DISPLAY set.
std::string MissingDisplay(const CommandLine& line);

// The texts --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace tolva
