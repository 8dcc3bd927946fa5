#pragma once

#include <QMainWindow>

class QListView;

namespace tolva {

// The main window: one line per message of the open mail file.
class MailListWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MailListWindow(QWidget* parent = nullptr);

  private:
    QListView* m_list;
};

}  // namespace tolva
