// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/UserOptionsDialog.h"

#include <QLabel>
#include <QLineEdit>

#include "outgoing/AddressCheck.h"
#include "outgoing/OwnAddress.h"
#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/EditedText.h"
#include "ui/MailApplication.h"

namespace tolva {

// Keeps the first three keys always written on OK, and the last three only when edited. The base
// class has built the controls by the time m_addressShown is looked up.
UserOptionsDialog::UserOptionsDialog(QWidget* parent)
    : ProfileDialog(IDD_USEROPTIONS, parent,
                    {{IDC_USERNAME, "UserName", false},
                     {IDC_HOSTNAME, "HostName", false},
                     {IDC_DOMAINNAME, "DomainName", false},
                     {IDC_FULLNAME, "FullName", false, true},
                     {IDC_SIGNATUREFILE, "SignatureFile", false, true},
                     {IDC_EMAILADDRESS, "EmailAddress", false, true}}),
      m_addressShown(Item<QLabel>(IDC_ADDRESSSHOWN)) {
    Item<QLineEdit>(IDC_EMAILADDRESS)->setPlaceholderText("empty: User Name@Host Name.Domain Name");
    Item<QLineEdit>(IDC_EMAILADDRESS)
        ->setToolTip("The address your mail comes from, e.g. the one your provider gave you");
    // Only these four edits feed the address label; Full Name and Signature File do not.
    for (int id : {IDC_USERNAME, IDC_HOSTNAME, IDC_DOMAINNAME, IDC_EMAILADDRESS}) {
        connect(Item<QLineEdit>(id), &QLineEdit::textChanged, this, [this] { ShowAddress(); });
    }
    ShowAddress();
    // Taken after the base class has filled the edit, so OK can tell whether the user changed the
    // name.
    m_shownUser = Item<QLineEdit>(IDC_USERNAME)->text();
}

void UserOptionsDialog::Command(int id) {
    if (id == IDC_BROWSESIGNATURE) {
        Browse(IDC_SIGNATUREFILE, false);
        return;
    }
    // The email address is checked before the user name. Either refusal keeps the dialog open,
    // with focus on the edit at fault.
    if (id == IDOK && !EmailAddressAccepted()) {
        return;
    }
    if (id == IDOK) {
        // The name goes before the "@" of every message sent: a name a server refuses would
        // have every message queued and never delivered.
        // A name stored before is left as it is, unless the user changes it.
        const QString typed = Item<QLineEdit>(IDC_USERNAME)->text();
        const std::string user = EditedBytes(typed, {});
        // The placeholder domain "example.org" means only the local part is tested. An empty name
        // passes, and so does an unchanged one, even if CheckAddress would refuse it.
        if (typed != m_shownUser && !user.empty() && !CheckAddress(user, "example.org").ok) {
            TheApplication->GetPrompter().MessageBox(
                this,
                "The user name \"" + user +
                    "\" cannot be part of a mail address: use letters, digits and . _ - + "
                    "only, without spaces (your full name goes in Full Name)",
                "Error", BoxIcon::Stop, BoxButtons::Ok);
            Item<QLineEdit>(IDC_USERNAME)->setFocus();
            return;
        }
    }
    ProfileDialog::Command(id);
}

bool UserOptionsDialog::EmailAddressAccepted() {
    const std::string typed = EditedBytes(Item<QLineEdit>(IDC_EMAILADDRESS)->text(), {});
    if (typed.empty()) {
        return true;
    }
    const size_t at = typed.rfind('@');
    const AddressCheck check =
        at == std::string::npos ? AddressCheck{.ok = false, .host = {}, .reason = "it has no \"@\""}
                                : CheckAddress(typed.substr(0, at), typed.substr(at + 1));
    if (check.ok) {
        return true;
    }
    TheApplication->GetPrompter().MessageBox(
        this, "The email address \"" + typed + "\" cannot be used: " + check.reason, "Error",
        BoxIcon::Stop, BoxButtons::Ok);
    Item<QLineEdit>(IDC_EMAILADDRESS)->setFocus();
    return false;
}

void UserOptionsDialog::ShowAddress() {
    // The label is for display only, so a plain UTF-8 conversion is used rather than EditedBytes.
    const auto field = [this](int id) { return Item<QLineEdit>(id)->text().toStdString(); };
    // A typed email address wins. Otherwise the label shows the name, '@', and whatever
    // JoinHostAndDomain makes of the host and domain.
    const std::string address =
        !field(IDC_EMAILADDRESS).empty()
            ? field(IDC_EMAILADDRESS)
            : field(IDC_USERNAME) + "@" +
                  JoinHostAndDomain(field(IDC_HOSTNAME), field(IDC_DOMAINNAME));
    m_addressShown->setText("Your address: " + QString::fromStdString(address));
}

}  // namespace tolva
