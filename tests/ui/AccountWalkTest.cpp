// SPDX-License-Identifier: GPL-3.0-or-later
// Sending through one's provider on the first day, as tests/account/run.sh sets it up: a
// secret service on a session bus of its own and a provider (STARTTLS, login required) on
// ACCOUNT_PORT. Run on its own, it has nothing to talk to and skips.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>
#include <cstring>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "queue/ProviderAccount.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/settings/DirectoriesDialog.h"

using namespace tolva;

// QTEST_MAIN runs each private slot of this class as a test case.
class AccountWalkTest : public QObject {
    Q_OBJECT
  private slots:
    void theAccountFormSendsThroughTheProvider();
};

void AccountWalkTest::theAccountFormSendsThroughTheProvider() {
    const QString port = qEnvironmentVariable("ACCOUNT_PORT");
    if (port.isEmpty()) {
        QSKIP("needs the provider and secret service of tests/account/run.sh");
    }
    // TempProfile points settings at a fresh directory, so the settings written below land in
    // profile.IniPath().
    TestApplication test;
    TempProfile profile;
    ProfileSettings::WriteSetting("UserName", "anna");
    ProfileSettings::WriteSetting("HostName", "laptop");
    ProfileSettings::WriteSetting("DomainName", "home.arpa");

    SendingDialog sending(nullptr);
    // The callback gets the shown dialog as a TemplateDialog, fills the account form and confirms
    // it with IDOK.
    ModalDriver driver([&](QDialog& shown) {
        auto& account = static_cast<TemplateDialog&>(shown);
        QCOMPARE(account.windowTitle(), QString("Provider Account"));
        account.Item<QLineEdit>(IDC_ACCOUNTADDRESS)->setText("anna@provider.example");
        account.Item<QLineEdit>(IDC_ACCOUNTSERVER)->setText("127.0.0.1");
        account.Item<QComboBox>(IDC_ACCOUNTSECURITY)->setCurrentIndex(0);  // STARTTLS
        account.Item<QLineEdit>(IDC_ACCOUNTPORT)->setText(port);
        account.Item<QLineEdit>(IDC_ACCOUNTUSER)->setText("anna");
        account.Item<QLineEdit>(IDC_ACCOUNTPASSWORD)->setText("pa55 w0rd");
        account.Command(IDOK);
    });
    sending.Command(IDC_ACCOUNT);
    // No box may appear. On failure, the first box's text becomes the message.
    QVERIFY2(test.prompter.boxes.empty(),
             test.prompter.boxes.empty() ? "" : test.prompter.boxes.front().text.c_str());
    const std::string command = ProfileSettings::ReadSetting("SendmailCommand");
    // The sending command becomes msmtp with the account's config file, and the dialog's command
    // field shows the same text.
    QCOMPARE(QString::fromStdString(command),
             "/usr/bin/msmtp -C " + QString::fromStdString(AccountConfigPath()));
    QCOMPARE(sending.Item<QLineEdit>(IDC_SENDMAILCOMMAND)->text(), QString::fromStdString(command));
    QCOMPARE(ProfileSettings::ReadSetting("EmailAddress"), std::string("anna@provider.example"));

    // The password is where msmtp looks, and nowhere in our files.
    QProcess lookup;
    // secret-tool looks up the password by host, service and user. It must print exactly the
    // password typed, with no newline.
    lookup.start("secret-tool", {"lookup", "host", "127.0.0.1", "service", "smtp", "user", "anna"});
    QVERIFY(lookup.waitForFinished(10000));
    QCOMPARE(lookup.readAllStandardOutput(), QByteArray("pa55 w0rd"));
    // Neither msmtp's config nor the profile's ini may hold any part of the password.
    QVERIFY(TempDir::Read(AccountConfigPath()).find("pa55") == std::string::npos);
    QVERIFY(TempDir::Read(profile.IniPath()).find("pa55") == std::string::npos);

    // The test provider's certificate is one this machine trusts, as a real provider's is.
    std::string config = TempDir::Read(AccountConfigPath());
    // The written config trusts the system store. The test swaps in ACCOUNT_CA, the certificate
    // file it is given, so the local provider verifies.
    const size_t trust = config.find("tls_trust_file system");
    QVERIFY(trust != std::string::npos);
    config.replace(trust, std::strlen("tls_trust_file system"),
                   "tls_trust_file " + qEnvironmentVariable("ACCOUNT_CA").toStdString());
    QFile file(QString::fromStdString(AccountConfigPath()));
    // Truncate makes the rewritten text replace the old in full, even when it is shorter.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(config.data(), static_cast<qint64>(config.size()));
    file.close();

    // A test send must raise exactly one box, the one saying the provider took the message.
    sending.Command(IDC_TESTSEND);
    QCOMPARE(test.prompter.boxes.size(), size_t{1});
    QVERIFY2(test.prompter.boxes[0].text.find("which took it") != std::string::npos,
             test.prompter.boxes[0].text.c_str());
    const QString sink = qEnvironmentVariable("ACCOUNT_SINK");
    // The sink stored the first message as 1.env and 1.eml. The envelope holds two lines, both the
    // account address.
    const std::string envelope = TempDir::Read((sink + "/1.env").toStdString());
    QCOMPARE(QString::fromStdString(envelope),
             QString("anna@provider.example\nanna@provider.example\n"));
    const std::string message = TempDir::Read((sink + "/1.eml").toStdString());
    // The message itself is sent from the account address under the program's test subject.
    QVERIFY(message.find("From: anna@provider.example") != std::string::npos);
    QVERIFY(message.find("Subject: TolvaMail test message") != std::string::npos);
}

// QTEST_MAIN supplies main for this test program.
QTEST_MAIN(AccountWalkTest)
#include "AccountWalkTest.moc"
