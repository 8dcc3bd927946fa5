#include "ui/settings/DirectoriesDialog.h"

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
                     {IDC_QUEUEGIVEUPDAYS, "QueueGiveUpDays", false, true}}) {}

void SendingDialog::Command(int id) {
    if (id == IDC_BROWSESENTMAILFILE) {
        Browse(IDC_SENTMAILFILE, false);
        return;
    }
    ProfileDialog::Command(id);
}

}  // namespace tolva
