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
#include "ui/dialogs/ResourceBuilder.h"

namespace tolva {

UserOptionsDialog::UserOptionsDialog(QWidget* parent)
    : ProfileDialog(IDD_USEROPTIONS, parent,
                    {{IDC_USERNAME, "UserName", false},
                     {IDC_HOSTNAME, "HostName", false},
                     {IDC_DOMAINNAME, "DomainName", false},
                     {IDC_FULLNAME, "FullName", false, true},
                     {IDC_SIGNATUREFILE, "SignatureFile", false, true}}),
      m_addressShown(new QLabel(this)) {
    // Between the domain and the buttons: the address the three fields make, as typed.
    m_addressShown->setGeometry(DialogUnitsToPixels(QRect(7, 67, 159, 10), BaseUnitsOf(font())));
    for (int id : {IDC_USERNAME, IDC_HOSTNAME, IDC_DOMAINNAME}) {
        connect(Item<QLineEdit>(id), &QLineEdit::textChanged, this, [this] { ShowAddress(); });
    }
    ShowAddress();
    m_shownUser = Item<QLineEdit>(IDC_USERNAME)->text();
}

void UserOptionsDialog::Command(int id) {
    if (id == IDOK) {
        // The name goes before the "@" of every message sent: a name a server refuses would
        // have every message queued and never delivered.
        // A name stored before is left as it is, unless the user changes it.
        const QString typed = Item<QLineEdit>(IDC_USERNAME)->text();
        const std::string user = EditedBytes(typed, {});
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

void UserOptionsDialog::ShowAddress() {
    const auto field = [this](int id) { return Item<QLineEdit>(id)->text().toStdString(); };
    const std::string address =
        field(IDC_USERNAME) + "@" + JoinHostAndDomain(field(IDC_HOSTNAME), field(IDC_DOMAINNAME));
    m_addressShown->setText("Your address: " + QString::fromStdString(address));
}

}  // namespace tolva
