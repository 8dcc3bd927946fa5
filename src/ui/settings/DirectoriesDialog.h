// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/settings/ProfileDialog.h"

namespace tolva {

// "Directories + Files": MailDir and MailQueue (stored without one trailing "\") and AliasFile,
// each with a Browse button; More... opens the sending settings (SendingDialog).
class DirectoriesDialog : public ProfileDialog {
    Q_OBJECT
  public:
    explicit DirectoriesDialog(QWidget* parent);

    void Command(int id) override;
};

// "Sending": the keys of sending and the queue that came after the first six: SentMailFile,
// SendmailCommand, DeliverAfterSend, SendmailTimeout and QueueGiveUpDays; Account... sets up
// sending through a provider, Send a Test Message tries the command shown.
class SendingDialog : public ProfileDialog {
    Q_OBJECT
  public:
    explicit SendingDialog(QWidget* parent);

    void Command(int id) override;

  private:
    // Hands a short message to the user's own address to the command shown and says how the
    // transport answered.
    void SendTestMessage();
};

}  // namespace tolva
