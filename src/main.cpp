#include <QApplication>

#include "platform/qt/QtPrompter.h"
#include "ui/MailApplication.h"

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName("TolvaMail");
    tolva::QtPrompter prompter;
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    const int status = application.Run();
    tolva::TheApplication = nullptr;
    return status;
}
