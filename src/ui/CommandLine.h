#pragma once

#include <string>
#include <vector>

namespace tolva {

// What the program was asked to do on its command line: tolvamail [--help] [--version] [FILE].
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string file;   // Run: the mail file to open at start; empty: none
    std::string error;  // Error: what is wrong, for the user
};

// Reads the arguments that follow the program's name. --help (-h) and --version win wherever
// they stand; "--" ends the options, so a file may begin with "-".
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The texts --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace tolva
