#pragma once

#include "ui/settings/ProfileDialog.h"

namespace tolva {

// "User Options": the user's identity, UserName, HostName and DomainName.
class UserOptionsDialog : public ProfileDialog {
    Q_OBJECT
  public:
    explicit UserOptionsDialog(QWidget* parent);
};

}  // namespace tolva
