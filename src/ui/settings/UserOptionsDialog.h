#pragma once

#include "ui/settings/ProfileDialog.h"

class QLabel;

namespace tolva {

// "User Options": the user's identity, UserName, HostName and DomainName, with the address
// they make shown under them as the user types (the domain with or without its leading dot).
class UserOptionsDialog : public ProfileDialog {
    Q_OBJECT
  public:
    explicit UserOptionsDialog(QWidget* parent);

    QLabel& AddressShown() const { return *m_addressShown; }

  private:
    void ShowAddress();

    QLabel* m_addressShown;
};

}  // namespace tolva
