// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/settings/ProfileDialog.h"

class QLabel;

namespace tolva {

// "User Options": the user's identity, UserName, HostName and DomainName, with the address
// they make shown under them as the user types (the domain with or without its leading dot);
// below them the full name for From, the signature file a new message starts with, and the
// email address mail comes from when the composed one is not it.
class UserOptionsDialog : public ProfileDialog {
    Q_OBJECT
  public:
    explicit UserOptionsDialog(QWidget* parent);

    QLabel& AddressShown() const { return *m_addressShown; }
    // OK refuses a user name that cannot stand before the "@" of an address.
    void Command(int id) override;

  private:
    void ShowAddress();
    // An Email address, when one is typed, must be one a server takes.
    bool EmailAddressAccepted();

    QLabel* m_addressShown;
    QString m_shownUser;
};

}  // namespace tolva
