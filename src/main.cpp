#include <QApplication>

#include "ui/MailListWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("TolvaMail");
    tolva::MailListWindow window;
    window.show();
    return app.exec();
}
