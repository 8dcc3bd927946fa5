// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/AccountDialog.h"

#include <QComboBox>
#include <QLineEdit>

#include "platform/Prompter.h"
#include "queue/ProviderAccount.h"
#include "queue/SecretStore.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"

namespace tolva {

namespace {

// In the order of ProviderAccount::Security, with the port each is usually on.
const std::pair<const char*, int> kSecurities[] = {
    {"STARTTLS (port 587)", 587}, {"TLS (port 465)", 465}, {"None (port 25)", 25}};

}  // namespace

// The combo items follow the order of ProviderAccount::Security, so the index converts directly
// both ways. Each item carries its usual port as data.
AccountDialog::AccountDialog(QWidget* parent) : TemplateDialog(IDD_ACCOUNT, parent) {
    auto* security = Item<QComboBox>(IDC_ACCOUNTSECURITY);
    security->setEditable(false);
    for (const auto& [text, port] : kSecurities) {
        security->addItem(text, port);
    }
    Item<QLineEdit>(IDC_ACCOUNTPASSWORD)->setEchoMode(QLineEdit::Password);
    Item<QLineEdit>(IDC_ACCOUNTPASSWORD)->setPlaceholderText("empty: keep the one stored before");
    Item<QLineEdit>(IDC_ACCOUNTSERVER)->setPlaceholderText("smtp.provider.example");
    Item<QLineEdit>(IDC_ACCOUNTUSER)->setPlaceholderText("empty: no login");
    // A new choice of security proposes its usual port, unless the user typed one.
    connect(security, &QComboBox::currentIndexChanged, this, [this, security](int index) {
        auto* port = Item<QLineEdit>(IDC_ACCOUNTPORT);
        // The port is replaced only while it is empty or one of the usual ports. Switching from
        // TLS with 465 to STARTTLS gives 587, but a typed 2525 stays. The loop only tests
        // membership and stops at the first match.
        for (const auto& entry : kSecurities) {
            if (port->text().isEmpty() || port->text() == QString::number(entry.second)) {
                port->setText(QString::number(security->itemData(index).toInt()));
                break;
            }
        }
    });
    // With no stored account, every field keeps its default except the address, which comes from
    // the profile's EmailAddress.
    ProviderAccount shown;
    if (std::optional<ProviderAccount> stored = ReadProviderAccount()) {
        shown = *stored;
    } else {
        shown.address = ProfileSettings::ReadSetting("EmailAddress");
    }
    SetItemText(IDC_ACCOUNTADDRESS, shown.address);
    SetItemText(IDC_ACCOUNTSERVER, shown.server);
    SetItemText(IDC_ACCOUNTUSER, shown.user);
    security->setCurrentIndex(static_cast<int>(shown.security));
    // The port is set after the security index because setCurrentIndex fires the handler above,
    // which could replace the stored port with the usual one.
    SetItemText(IDC_ACCOUNTPORT, std::to_string(shown.port));
}

// OK closes the dialog only when Store succeeds; any other id goes straight to the base class.
void AccountDialog::Command(int id) {
    if (id == IDOK && !Store()) {
        return;
    }
    TemplateDialog::Command(id);
}

// The steps run in order: check the account, keep the password, write the account, then the
// profile. The first failure shows a box, puts focus on the field it concerns, and leaves the
// dialog open.
bool AccountDialog::Store() {
    Prompter& prompter = TheApplication->GetPrompter();
    const auto refuse = [&](const std::string& text, int field) {
        prompter.MessageBox(this, text, "Error", BoxIcon::Stop, BoxButtons::Ok);
        Item<QWidget>(field)->setFocus();
        return false;
    };
    ProviderAccount account;
    account.address = ItemText(IDC_ACCOUNTADDRESS);
    account.server = ItemText(IDC_ACCOUNTSERVER);
    bool number = false;
    // A port that is not a number is passed on as 0.
    account.port = Item<QLineEdit>(IDC_ACCOUNTPORT)->text().toInt(&number);
    if (!number) {
        account.port = 0;
    }
    account.security = static_cast<ProviderAccount::Security>(
        Item<QComboBox>(IDC_ACCOUNTSECURITY)->currentIndex());
    account.user = ItemText(IDC_ACCOUNTUSER);
    if (const std::string problem = AccountProblem(account); !problem.empty()) {
        return refuse("The account cannot be used: " + problem, IDC_ACCOUNTADDRESS);
    }
    const std::string password = ItemText(IDC_ACCOUNTPASSWORD);
    // The password is stored only with a login and a non-empty password. An empty field keeps the
    // one stored before, and no login stores nothing.
    if (!account.user.empty() && !password.empty()) {
        const SecretResult kept = StoreSmtpPassword(account.server, account.user, password);
        if (!kept.ok) {
            return refuse("The password could not be kept by the desktop's secret service (" +
                              kept.problem + "). Nothing was changed.",
                          IDC_ACCOUNTPASSWORD);
        }
    }
    const AccountWrite written = WriteProviderAccount(account);
    if (!written.ok) {
        return refuse(written.problem, IDC_ACCOUNTSERVER);
    }
    if (!ProfileSettings::WriteSetting("SendmailCommand", written.sendmailCommand) ||
        !ProfileSettings::WriteSetting("EmailAddress", account.address)) {
        return refuse(
            "Cannot write SendmailCommand and EmailAddress to " + ProfileSettings::ProfilePath(),
            IDC_ACCOUNTADDRESS);
    }
    // Set only after every write succeeded, so SendmailCommand() stays empty after any failure.
    m_command = QString::fromStdString(written.sendmailCommand);
    return true;
}

}  // namespace tolva
