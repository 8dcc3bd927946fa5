#include <QApplication>

#include <csignal>
#include <cstdio>

#include "ui/CommandLine.h"
#include "ui/MailApplication.h"
#include "ui/qt/QtPrompter.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version need no display: answer them before Qt looks for one.
    const tolva::CommandLine early = tolva::ParseCommandLine(Arguments(argc, argv));
    if (early.action == tolva::CommandLine::Action::Help) {
        std::fputs(tolva::UsageText().c_str(), stdout);
        return 0;
    }
    if (early.action == tolva::CommandLine::Action::Version) {
        std::fputs(tolva::VersionText().c_str(), stdout);
        return 0;
    }
    // Past a file size limit a write must fail (EFBIG) and be undone, as any failed write
    // is, not end the program halfway through appending a message or rewriting a file.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qtApplication(argc, argv);
    // Qt has taken its own options (-platform, -style ...) out of argv by now.
    const tolva::CommandLine line = tolva::ParseCommandLine(Arguments(argc, argv));
    if (line.action == tolva::CommandLine::Action::Error) {
        std::fprintf(stderr, "tolvamail: %s\nTry 'tolvamail --help' for more information.\n",
                     line.error.c_str());
        return 2;
    }
    QApplication::setApplicationName("TolvaMail");
    tolva::QtPrompter prompter;
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    const int status = application.Run(line.file);
    tolva::TheApplication = nullptr;
    return status;
}
