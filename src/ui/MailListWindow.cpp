/*
 * Builds the main window around a multi-selection list view with the main menu. Exit closes the
 * window, and a close that CanClose allows ends the event loop.
 */
#include "ui/MailListWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QListView>
#include <QMenuBar>

#include "ui/CommandIds.h"
#include "ui/ResourceBuilder.h"

namespace tolva {

MailListWindow::MailListWindow(QWidget* parent) : QMainWindow(parent), m_list(new QListView) {
    setObjectName("TVlistwin");
    setWindowTitle("TolvaMail");
    setWindowIcon(ResourceIcon(ICON_MAILLIST));
    BuildMenuBar(MENU_MAIN, *menuBar(), *this);
    m_list->setObjectName(QString::number(IDC_MSGLIST));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setCentralWidget(m_list);
}

void MailListWindow::Command(int id) {
    // Other ids are left unhandled here.
    if (id == CM_EXIT) {
        close();
    }
}

bool MailListWindow::CanClose() {
    return true;
}

void MailListWindow::closeEvent(QCloseEvent* event) {
    if (!CanClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Needed because the application does not quit when its last window closes.
    QCoreApplication::quit();
}

}  // namespace tolva
