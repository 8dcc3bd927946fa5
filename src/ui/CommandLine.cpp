#include "ui/CommandLine.h"

namespace tolva {

namespace {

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
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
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

std::string UsageText() {
    return "Usage: tolvamail [FILE]\n"
           "A mail reader and composer for mbox mail files.\n"
           "\n"
           "  FILE        the mail file to open at start, e.g. tolvamail \"$MAIL\"\n"
           "  -h, --help  show this help and exit\n"
           "  --version   show the version and exit\n"
           "\n"
           "Settings are in TOLVASYS.INI, in $TOLVAMAIL_HOME, else $XDG_CONFIG_HOME/tolvamail\n"
           "(~/.config/tolvamail); the first start makes one.\n";
}

std::string VersionText() {
    return std::string("tolvamail ") + TOLVAMAIL_VERSION + "\n";
}

}  // namespace tolva
