#include "ui/MailListWindow.h"

#include <QListView>

namespace tolva {

MailListWindow::MailListWindow(QWidget* parent) : QMainWindow(parent), m_list(new QListView) {
    setObjectName("TVlistwin");
    setWindowTitle("TolvaMail");
    m_list->setObjectName("200");
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setCentralWidget(m_list);
}

}  // namespace tolva
