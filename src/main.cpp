#include <QApplication>

#include <csignal>

#include "ui/MailApplication.h"
#include "ui/qt/QtPrompter.h"

int main(int argc, char** argv) {
    // Past a file size limit a write must fail (EFBIG) and be undone, as any failed write
    // is, not end the program halfway through appending a message or rewriting a file.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName("TolvaMail");
    tolva::QtPrompter prompter;
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    const int status = application.Run();
    tolva::TheApplication = nullptr;
    return status;
}
