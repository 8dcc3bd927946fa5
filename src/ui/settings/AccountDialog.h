// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "ui/dialogs/TemplateDialog.h"

namespace tolva {

// "Provider Account": the address, SMTP server, port, security and login a provider gives.
// OK keeps the password in the desktop's secret service, writes an msmtp account of our own
// and makes it the way mail leaves (SendmailCommand) and the address it comes from
// (EmailAddress). Nothing is written when any of it fails.
class AccountDialog : public TemplateDialog {
    Q_OBJECT
  public:
    explicit AccountDialog(QWidget* parent);

    void Command(int id) override;
    // The command mail now leaves through; empty until OK wrote the account.
    const QString& SendmailCommand() const { return m_command; }

  private:
    bool Store();

    QString m_command;
};

}  // namespace tolva
