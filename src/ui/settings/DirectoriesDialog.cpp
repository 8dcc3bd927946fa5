// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/DirectoriesDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <chrono>
#include <utility>
#include <vector>

#include "outgoing/OwnAddress.h"
#include "platform/Prompter.h"
#include "queue/Transport.h"
#include "ui/settings/AccountDialog.h"

#include "ui/CommandIds.h"
#include "ui/MailApplication.h"

namespace tolva {

DirectoriesDialog::DirectoriesDialog(QWidget* parent)
    : ProfileDialog(IDD_DIRECTORIES, parent,
                    {{IDC_MAILDIR, "MailDir", true},
                     {IDC_MAILQUEUE, "MailQueue", true},
                     {IDC_ALIASFILE, "AliasFile", false}}) {}

// Browse gets true for the two directory settings and false for the alias file, matching the third
// value of each row given at construction.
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
        // The Sending settings open as a nested dialog, and their result is not looked at here.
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
    const std::pair<int, const char*> defaults[] = {{IDC_SENTMAILFILE, "none"},
                                                    {IDC_SENDMAILCOMMAND, "/usr/sbin/sendmail"},
                                                    {IDC_SENDMAILTIMEOUT, "300"},
                                                    {IDC_QUEUEGIVEUPDAYS, "5"}};
    // Each placeholder shows what an empty edit stands for. DeliverAfterSend gets none.
    for (const auto& [id, text] : defaults) {
        Item<QLineEdit>(id)->setPlaceholderText(text);
    }
}

void SendingDialog::Command(int id) {
    switch (id) {
        case IDC_BROWSESENTMAILFILE:
            Browse(IDC_SENTMAILFILE, false);
            return;
        // The edit takes the new command only on OK, so it shows the command AccountDialog has
        // just written to the profile.
        case IDC_ACCOUNT: {
            AccountDialog account(this);
            if (TheApplication->ExecDialog(account) == IDOK) {
                Item<QLineEdit>(IDC_SENDMAILCOMMAND)->setText(account.SendmailCommand());
            }
            return;
        }
        case IDC_TESTSEND:
            SendTestMessage();
            return;
        default:
            ProfileDialog::Command(id);
    }
}

// Tests the command as typed, even if not yet saved. An empty edit falls back to
// /usr/sbin/sendmail, as its placeholder says. The text is split on spaces only, with no quoting,
// so "msmtp -a work" gives {"msmtp", "-a", "work"}.
void SendingDialog::SendTestMessage() {
    const QString typed = Item<QLineEdit>(IDC_SENDMAILCOMMAND)->text().trimmed();
    std::vector<std::string> command;
    for (const QString& word :
         (typed.isEmpty() ? QString("/usr/sbin/sendmail") : typed).split(' ', Qt::SkipEmptyParts)) {
        command.push_back(word.toStdString());
    }
    const std::string own = OwnAddress();
    const std::string message =
        "From: " + own + "\nTo: " + own + "\nSubject: TolvaMail test message\nDate: " +
        QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString() +
        "\n\nThis message was sent from Options / Sending... / Send a Test Message.\n";
    // -oi keeps a line holding only a dot from ending the message, -f sets the envelope sender,
    // and "--" ends the options so the address is not read as one. The example above becomes
    // {"msmtp", "-a", "work", "-oi", "-f", own, "--", own}.
    command.insert(command.end(), {"-oi", "-f", own, "--", own});
    // The wait cursor covers a blocking run of up to 60 seconds and is restored before any box
    // opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TransportResult result = RunTransport(command, message, std::chrono::seconds(60));
    QApplication::restoreOverrideCursor();
    // front() always exists, because the options were appended above. It is the first typed word,
    // or /usr/sbin/sendmail when the edit was empty.
    const std::string program = command.front();
    std::string text;
    // Accepted means only that the transport took the message, which is why the text explains what
    // to do if it never arrives.
    if (result.Accepted()) {
        text = "A test message to " + own + " was handed to " + program +
               ", which took it. If it does not arrive, the transport may deliver only on this "
               "machine (see \"Sending mail\" in Help / Index): use Account... to send through "
               "your provider.";
    } else {
        // The transport's output is added only when it printed something.
        text = "A test message to " + own + " was refused by " + program + ": " + result.Summary() +
               (result.output.empty() ? "" : "\n\n" + result.output);
    }
    TheApplication->GetPrompter().MessageBox(
        this, text, "Send a Test Message", result.Accepted() ? BoxIcon::Information : BoxIcon::Stop,
        BoxButtons::Ok);
}

}  // namespace tolva
