#pragma once

#include <QMainWindow>

#include "ui/CommandTarget.h"

class QListView;

namespace tolva {

// The main window: one line per message of the open mail file.
class MailListWindow : public QMainWindow, public CommandTarget {
    Q_OBJECT
  public:
    explicit MailListWindow(QWidget* parent = nullptr);

    void Command(int id) override;
    bool CanClose();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QListView* m_list;
};

}  // namespace tolva
