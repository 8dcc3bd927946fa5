// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace tolva {

namespace {

// Qt's own options, each with one or two leading dashes: those that take the next argument as
// their value, and those that stand alone.
constexpr std::string_view kQtOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qmljsdebugger",
                                                    "style",
                                                    "stylesheet",
                                                    "session",
                                                    "display",
                                                    "geometry",
                                                    "title",
                                                    "name",
                                                    "visual",
                                                    "qwindowgeometry",
                                                    "qwindowtitle",
                                                    "qwindowicon",
                                                    "ncols",
                                                    "cmap",
                                                    "fn",
                                                    "font",
                                                    "bg",
                                                    "background",
                                                    "fg",
                                                    "foreground",
                                                    "btn",
                                                    "button",
                                                    "im",
                                                    "inputstyle"};
// Listed by name only; they are recognised and then passed over.
constexpr std::string_view kQtOptionsAlone[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                "sync"};

// The option's name without its one or two dashes; empty when argument is no option.
std::string_view OptionName(const std::string& argument) {
    // A lone "-" is no option (too short), so it can name a file; "-style" and "--style" both give
    // "style", and "--" gives an empty name.
    std::string_view name = argument;
    if (!name.starts_with('-') || name.size() < 2) {
        return {};
    }
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    return name;
}

// Whole names are compared, so "-styles" is not "-style" and counts as unknown.
bool IsOneOf(std::string_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A line with only the action set: file, error and platform stay empty.
CommandLine Asked(CommandLine::Action action) {
    CommandLine line;
    line.action = action;
    return line;
}

CommandLine Wrong(std::string error) {
    CommandLine line = Asked(CommandLine::Action::Error);
    line.error = std::move(error);
    return line;
}

}  // namespace

// This first pass stops at "--", so "tolvamail -- --help" opens a file named "--help" instead of
// printing help. It runs before the second pass, so "--bogus --help" still prints help rather than
// an error.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            return Asked(CommandLine::Action::Help);
        }
        if (argument == "--version") {
            return Asked(CommandLine::Action::Version);
        }
    }
    // Cleared by the first "--"; from then on OptionName is not called, so Qt's option names after
    // it are taken as file names.
    bool options = true;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string_view name = options ? OptionName(argument) : std::string_view();
        // Only the first "--" ends the options; a later one falls through to the file branches and
        // is taken as a file name.
        if (options && argument == "--") {
            options = false;
        } else if (!name.empty() && IsOneOf(name, kQtOptionsWithValue)) {
            // Example: "tolvamail -style" with nothing after it.
            if (i + 1 == arguments.size()) {
                return Wrong("option '" + argument + "' needs a value");
            }
            // Only -platform's value is kept, for MissingDisplay; any value is consumed by ++i
            // even when it begins with "-".
            if (name == "platform") {
                line.platform = arguments[i + 1];
            }
            ++i;
        } else if (!name.empty() && IsOneOf(name, kQtOptionsAlone)) {
            // Qt takes it when it starts.
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return Wrong("unknown option '" + argument + "'");
        } else if (!line.file.empty()) {
            return Wrong("one mail file at a time, not also '" + argument + "'");
        } else if (argument.empty()) {
            return Wrong("the file name is empty");
        } else {
            line.file = argument;
        }
    }
    return line;
}

// Any one of the four is enough to try a display; the message names only the two display
// variables, since -platform and QT_QPA_PLATFORM are then known to be unset.
std::string MissingDisplay(const CommandLine& line) {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!line.platform.empty() || set("QT_QPA_PLATFORM") || set("DISPLAY") ||
        set("WAYLAND_DISPLAY")) {
        return {};
    }
    return "no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

std::string UsageText() {
    return "Usage: tolvamail [FILE]\n"
           "A mail reader and composer for mbox mail files.\n"
           "\n"
           "  FILE        the mail file to open at start, e.g. tolvamail \"$MAIL\"\n"
           "  -h, --help  show this help and exit\n"
           "  --version   show the version and exit\n"
           "Qt's options (-platform NAME, -style NAME, -reverse ...) are taken as well.\n"
           "\n"
           "Settings are in TOLVASYS.INI, in $TOLVAMAIL_HOME, else $XDG_CONFIG_HOME/tolvamail\n"
           "(~/.config/tolvamail); the first start makes one. Without FILE, the mail file\n"
           "chosen in Options / Preferences is opened, else $MAIL when it names a readable\n"
           "file, else the mail file opened last.\n"
           "The manual: man tolvamail, or Help / Index.\n";
}

// TOLVAMAIL_VERSION has to be defined as a string literal at build time for this to compile.
std::string VersionText() {
    return std::string("tolvamail ") + TOLVAMAIL_VERSION + "\n";
}

}  // namespace tolva
