// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ui/CommandLine.h"
#include "ui/MailApplication.h"
#include "ui/qt/QtPrompter.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// While Qt opens the display its messages are held back: a display it cannot open ends the
// program with one line (the first complaint) instead of an abort; else they are passed on.
std::vector<std::pair<QtMsgType, QString>> g_heldBack;

void OpeningDisplay(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
        g_heldBack.emplace_back(type, text);
        return;
    }
    QString first = text;
    for (const auto& [kind, message] : g_heldBack) {
        if (kind == QtWarningMsg || kind == QtCriticalMsg) {
            first = message;
            break;
        }
    }
    std::fprintf(stderr, "tolvamail: cannot open the display: %s\n",
                 first.section('\n', 0, 0).trimmed().toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything on the command line is read before Qt looks for a display.
    const tolva::CommandLine line = tolva::ParseCommandLine(Arguments(argc, argv));
    switch (line.action) {
        case tolva::CommandLine::Action::Help:
            std::fputs(tolva::UsageText().c_str(), stdout);
            return 0;
        case tolva::CommandLine::Action::Version:
            std::fputs(tolva::VersionText().c_str(), stdout);
            return 0;
        case tolva::CommandLine::Action::Error:
            std::fprintf(stderr, "tolvamail: %s\nTry 'tolvamail --help' for more information.\n",
                         line.error.c_str());
            return 2;
        case tolva::CommandLine::Action::Run:
            break;
    }
    if (const std::string missing = tolva::MissingDisplay(line); !missing.empty()) {
        std::fprintf(stderr, "tolvamail: %s\n", missing.c_str());
        return 1;
    }
    // Past a file size limit a write must fail (EFBIG) and be undone, as any failed write
    // is, not end the program halfway through appending a message or rewriting a file.
    std::signal(SIGXFSZ, SIG_IGN);
    const QtMessageHandler previousHandler = qInstallMessageHandler(OpeningDisplay);
    QApplication qtApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const auto& [kind, message] : g_heldBack) {
        qt_message_output(kind, QMessageLogContext(), message);
    }
    QApplication::setApplicationName("TolvaMail");
    tolva::QtPrompter prompter;
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    const int status = application.Run(line.file);
    tolva::TheApplication = nullptr;
    return status;
}
