// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/DirectoriesDialog.h"

#include <QLineEdit>
#include <utility>

#include "ui/CommandIds.h"
#include "ui/MailApplication.h"

namespace tolva {

DirectoriesDialog::DirectoriesDialog(QWidget* parent)
    : ProfileDialog(IDD_DIRECTORIES, parent,
                    {{IDC_MAILDIR, "MailDir", true},
                     {IDC_MAILQUEUE, "MailQueue", true},
                     {IDC_ALIASFILE, "AliasFile", false}}) {}

void DirectoriesDialog::Command(int id) {
    switch (id) {
        case IDC_BROWSEMAILDIR:
            Browse(IDC_MAILDIR, true);
            return;
        case IDC_BROWSEMAILQUEUE:
            Browse(IDC_MAILQUEUE, true);
            return;
        case IDC_BROWSEALIASFILE:
            Browse(IDC_ALIASFILE, false);
            return;
        case IDC_MORESETTINGS: {
            SendingDialog more(this);
            TheApplication->ExecDialog(more);
            return;
        }
        default:
            ProfileDialog::Command(id);
    }
}

SendingDialog::SendingDialog(QWidget* parent)
    : ProfileDialog(IDD_SENDING, parent,
                    {{IDC_SENTMAILFILE, "SentMailFile", false, true},
                     {IDC_SENDMAILCOMMAND, "SendmailCommand", false, true},
                     {IDC_DELIVERAFTERSEND, "DeliverAfterSend", false, true},
                     {IDC_SENDMAILTIMEOUT, "SendmailTimeout", false, true},
                     {IDC_QUEUEGIVEUPDAYS, "QueueGiveUpDays", false, true}}) {
    // What an empty edit stands for.
    const std::pair<int, const char*> defaults[] = {
        {IDC_SENTMAILFILE, "none"},
        {IDC_SENDMAILCOMMAND, "/usr/sbin/sendmail"},
        {IDC_DELIVERAFTERSEND, "when the transport answers"},
        {IDC_SENDMAILTIMEOUT, "300"},
        {IDC_QUEUEGIVEUPDAYS, "5"}};
    for (const auto& [id, text] : defaults) {
        Item<QLineEdit>(id)->setPlaceholderText(text);
    }
}

void SendingDialog::Command(int id) {
    if (id == IDC_BROWSESENTMAILFILE) {
        Browse(IDC_SENTMAILFILE, false);
        return;
    }
    ProfileDialog::Command(id);
}

}  // namespace tolva
