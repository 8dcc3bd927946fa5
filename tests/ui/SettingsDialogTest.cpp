// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "platform/File.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/settings/DirectoriesDialog.h"
#include "ui/settings/UserOptionsDialog.h"

using namespace tolva;

namespace {

// Holds a Net section and a Mail section with CRLF line ends; tests that start from it compare the
// whole file byte for byte against it, so any stray write shows up, and keys the dialogs add are
// expected after the last line, inside the Mail section.
const std::string kTransportProfile =
    "[Net]\r\nHostName=transport\r\n[Mail]\r\nUserName=amy\r\nSMTPServer=relay\r\n";

// Sets the edit's text straight through setText, with no key events, on the control found by its
// dialog id; the dialogs see it as typed text.
void Type(TemplateDialog& dialog, int id, const QString& text) {
    dialog.Item<QLineEdit>(id)->setText(text);
}

// Reads the edit's current text, so a check sees what the dialog loaded or what was typed since.
QString Shown(TemplateDialog& dialog, int id) {
    return dialog.Item<QLineEdit>(id)->text();
}

}  // namespace

// QtTest runs these private slots in the order declared; a slot ending in _data fills the table
// rows for the slot of the same name.
class SettingsDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void dialogsOpenWithWhatTheProfileHolds();
    void cancelLeavesTheProfileUntouched();
    void okWritesAllThreeKeys();
    void directoriesLoseOneTrailingBackslash_data();
    void directoriesLoseOneTrailingBackslash();
    void unchangedLatin1ValueIsWrittenBackAsStored();
    void unwritableProfileIsReportedAndTheDialogStays();
    void browseFillsTheEditAndMoreEditsTheSendingKeys();
    void userNameMustFitBeforeTheAtSign();
};

// Browse asks for a folder (or the alias file) starting where the edit points; More... edits
// the keys of sending and writes only what was changed.
void SettingsDialogTest::browseFillsTheEditAndMoreEditsTheSendingKeys() {
    TestApplication test;
    TempProfile profile;
    // The profile is written before the dialog is made, because the dialogs read their fields when
    // they are constructed.
    profile.Dir().Write("TOLVASYS.INI", kTransportProfile);
    DirectoriesDialog directories(nullptr);
    // Browse for the alias file starts from this value: it is split into the folder and the name,
    // as 63 and 64 check.
    Type(directories, IDC_ALIASFILE, "/home/amy/Mail/aliases");
    // Two answers for three Browse commands: the third dialog finds no answer and counts as
    // cancelled, so its edit stays empty (67).
    test.prompter.AnswerFile("/home/amy/mail");
    test.prompter.AnswerFile("/srv/aliases");
    directories.Command(IDC_BROWSEMAILDIR);
    directories.Command(IDC_BROWSEALIASFILE);
    directories.Command(IDC_BROWSEMAILQUEUE);  // cancelled
    // The cancelled dialog is recorded too, so there are three.
    QCOMPARE(test.prompter.fileDialogs.size(), size_t{3});
    // The mail folder's Browse asks for a folder; the alias file's Browse asks for a file.
    QVERIFY(test.prompter.fileDialogs[0].directory);
    QVERIFY(!test.prompter.fileDialogs[1].directory);
    QCOMPARE(test.prompter.fileDialogs[1].initialDir, std::string("/home/amy/Mail"));
    QCOMPARE(test.prompter.fileDialogs[1].initialName, std::string("aliases"));
    QCOMPARE(Shown(directories, IDC_MAILDIR), QString("/home/amy/mail"));
    QCOMPARE(Shown(directories, IDC_ALIASFILE), QString("/srv/aliases"));
    QCOMPARE(Shown(directories, IDC_MAILQUEUE), QString());
    // Browse only fills the edits; the profile changes only when a dialog is confirmed.
    QCOMPARE(TempDir::Read(profile.IniPath()), kTransportProfile);  // nothing before OK

    int opened = 0;
    // The callback stands in for the user each time a modal dialog is shown; each of the two
    // More... commands below opens the Sending dialog once.
    ModalDriver driver([&](QDialog& shown) {
        auto& sending = static_cast<TemplateDialog&>(shown);
        ++opened;
        QCOMPARE(sending.windowTitle(), QString("Sending"));
        if (opened == 1) {
            Type(sending, IDC_SENDMAILCOMMAND, "/usr/bin/msmtp -a work");
            // Grey at first (the key is not set), ticked: 1.
            auto* deliver = sending.Item<QCheckBox>(IDC_DELIVERAFTERSEND);
            // The check box is tristate: partly checked stands for a key not set, and ticking it
            // writes 1 (93).
            QCOMPARE(deliver->checkState(), Qt::PartiallyChecked);
            deliver->setCheckState(Qt::Checked);
            sending.Command(IDOK);
        } else {
            // The second showing reads back what the first wrote: More... stores its keys on its
            // own OK, without the Directories dialog's OK.
            QCOMPARE(Shown(sending, IDC_SENDMAILCOMMAND), QString("/usr/bin/msmtp -a work"));
            QCOMPARE(sending.Item<QCheckBox>(IDC_DELIVERAFTERSEND)->checkState(), Qt::Checked);
            sending.Command(IDOK);
        }
    });
    directories.Command(IDC_MORESETTINGS);
    directories.Command(IDC_MORESETTINGS);
    QCOMPARE(opened, 2);
    // Only the two changed keys are added, at the end of the Mail section with CRLF; the second
    // OK, with nothing changed, adds nothing more.
    QCOMPARE(
        TempDir::Read(profile.IniPath()),
        kTransportProfile + "SendmailCommand=/usr/bin/msmtp -a work\r\nDeliverAfterSend=1\r\n");
    // No message box means every write went through.
    QVERIFY(test.prompter.boxes.empty());
}

void SettingsDialogTest::dialogsOpenWithWhatTheProfileHolds() {
    TestApplication test;
    TempProfile profile;
    {
        // TempProfile starts with no profile file, so every field opens empty.
        UserOptionsDialog empty(nullptr);  // no profile file at all
        QCOMPARE(empty.windowTitle(), QString("User Options"));
        QCOMPARE(Shown(empty, IDC_USERNAME), QString());
        QCOMPARE(Shown(empty, IDC_HOSTNAME), QString());
        QCOMPARE(Shown(empty, IDC_DOMAINNAME), QString());
    }
    // These keys are written before the dialogs below are made, so each dialog loads them.
    ProfileSettings::WriteSetting("HostName", "pc1");
    ProfileSettings::WriteSetting("DomainName", ".example.org");
    ProfileSettings::WriteSetting("MailDir", "/home/amy/mail");
    ProfileSettings::WriteSetting("MailQueue", "/var/spool/tolva");
    ProfileSettings::WriteSetting("AliasFile", "aliases.txt");
    UserOptionsDialog user(nullptr);
    QCOMPARE(Shown(user, IDC_HOSTNAME), QString("pc1"));
    QCOMPARE(Shown(user, IDC_DOMAINNAME), QString(".example.org"));
    // The address the fields make is shown as they are typed, dot or no dot.
    QCOMPARE(user.AddressShown().text(), QString("Your address: @pc1.example.org"));
    Type(user, IDC_USERNAME, "amy");
    // Typed without its dot, the domain still shows as pc1.example.org: the dot is put in when it
    // is missing.
    Type(user, IDC_DOMAINNAME, "example.org");
    QCOMPARE(user.AddressShown().text(), QString("Your address: amy@pc1.example.org"));
    DirectoriesDialog directories(nullptr);
    QCOMPARE(directories.windowTitle(), QString("Directories + Files"));
    QCOMPARE(Shown(directories, IDC_MAILDIR), QString("/home/amy/mail"));
    QCOMPARE(Shown(directories, IDC_MAILQUEUE), QString("/var/spool/tolva"));
    QCOMPARE(Shown(directories, IDC_ALIASFILE), QString("aliases.txt"));
}

void SettingsDialogTest::cancelLeavesTheProfileUntouched() {
    TestApplication test;
    TempProfile profile;
    profile.Dir().Write("TOLVASYS.INI", kTransportProfile);
    // The same check for both dialog kinds, each edited and then rejected.
    for (int which = 0; which < 2; ++which) {
        std::unique_ptr<ProfileDialog> dialog;
        if (which == 0) {
            dialog = std::make_unique<UserOptionsDialog>(nullptr);
            Type(*dialog, IDC_USERNAME, "bob");
        } else {
            dialog = std::make_unique<DirectoriesDialog>(nullptr);
            Type(*dialog, IDC_MAILQUEUE, "/q");
        }
        dialog->reject();  // Escape, the close button and Cancel all end up here
        QCOMPARE(dialog->result(), IDCANCEL);
        // Checked after each dialog, so neither writes anything on Cancel.
        QCOMPARE(TempDir::Read(profile.IniPath()), kTransportProfile);
    }
}

void SettingsDialogTest::okWritesAllThreeKeys() {
    TestApplication test;
    TempProfile profile;
    profile.Dir().Write("TOLVASYS.INI", kTransportProfile);

    UserOptionsDialog user(nullptr);
    // The leading space is kept: values are written as typed, not trimmed.
    Type(user, IDC_HOSTNAME, " pc1");
    user.Command(IDOK);
    QCOMPARE(user.result(), IDOK);
    // The Net section's HostName stays; the dialog's HostName goes into the Mail section,
    // UserName=amy keeps its place, and the empty domain is still written as "DomainName=".
    QCOMPARE(TempDir::Read(profile.IniPath()),
             std::string("[Net]\r\nHostName=transport\r\n[Mail]\r\nUserName=amy\r\n"
                         "SMTPServer=relay\r\nHostName= pc1\r\nDomainName=\r\n"));

    // Values are written whole, however long.
    const std::string longAlias = "/home/amy/" + std::string(120, 'a');
    DirectoriesDialog directories(nullptr);
    Type(directories, IDC_ALIASFILE, QString::fromStdString(longAlias));
    directories.Command(IDOK);
    QCOMPARE(directories.result(), IDOK);
    // Empty edits read back as empty values.
    QCOMPARE(ProfileSettings::ReadSetting("MailDir"), std::string());
    QCOMPARE(ProfileSettings::ReadSetting("MailQueue"), std::string());
    QCOMPARE(ProfileSettings::ReadSetting("AliasFile"), longAlias);
    // The key written by the earlier dialog is still there.
    QCOMPARE(ProfileSettings::ReadSetting("UserName"), std::string("amy"));
    QVERIFY(test.prompter.boxes.empty());
}

void SettingsDialogTest::directoriesLoseOneTrailingBackslash_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("aliasFile");
    // MailDir and MailQueue lose exactly one trailing backslash; AliasFile keeps the text as
    // typed, and a trailing forward slash is never removed.
    QTest::newRow("one backslash") << "C:\\mail\\"
                                   << "C:\\mail"
                                   << "C:\\mail\\";
    QTest::newRow("two backslashes") << "C:\\mail\\\\"
                                     << "C:\\mail\\"
                                     << "C:\\mail\\\\";
    // With the drive root, removing the one backslash leaves just "C:".
    QTest::newRow("drive root") << "C:\\"
                                << "C:"
                                << "C:\\";
    QTest::newRow("trailing slash") << "/var/mail/"
                                    << "/var/mail/"
                                    << "/var/mail/";
    // A lone backslash becomes an empty directory value.
    QTest::newRow("lone backslash") << "\\"
                                    << ""
                                    << "\\";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void SettingsDialogTest::directoriesLoseOneTrailingBackslash() {
    QFETCH(QString, typed);
    QFETCH(QString, directory);
    QFETCH(QString, aliasFile);
    TestApplication test;
    TempProfile profile;
    DirectoriesDialog dialog(nullptr);
    // The same text goes into all three edits, so a single row shows both rules.
    Type(dialog, IDC_MAILDIR, typed);
    Type(dialog, IDC_MAILQUEUE, typed);
    Type(dialog, IDC_ALIASFILE, typed);
    dialog.Command(IDOK);
    QCOMPARE(QString::fromStdString(ProfileSettings::ReadSetting("MailDir")), directory);
    QCOMPARE(QString::fromStdString(ProfileSettings::ReadSetting("MailQueue")), directory);
    QCOMPARE(QString::fromStdString(ProfileSettings::ReadSetting("AliasFile")), aliasFile);
}

void SettingsDialogTest::unchangedLatin1ValueIsWrittenBackAsStored() {
    TestApplication test;
    TempProfile profile;
    // LF line ends and the byte \xf6 on its own, which is not valid UTF-8.
    profile.Dir().Write("TOLVASYS.INI", "[Mail]\nUserName=J\xf6rg\n");
    UserOptionsDialog dialog(nullptr);
    // The lone byte is shown as U+00F6 in the edit.
    QCOMPARE(Shown(dialog, IDC_USERNAME), QString::fromUtf16(u"J\u00f6rg"));
    Type(dialog, IDC_DOMAINNAME, QString::fromUtf16(u".m\u00fcnchen.de"));
    dialog.Command(IDOK);
    // Left unchanged in the dialog, the user name is written back as the same single byte, while
    // the new domain typed in is stored as UTF-8 (221).
    QCOMPARE(ProfileSettings::ReadSetting("UserName"), std::string("J\xf6rg"));
    QCOMPARE(ProfileSettings::ReadSetting("DomainName"), std::string(".m\xc3\xbcnchen.de"));
}

void SettingsDialogTest::unwritableProfileIsReportedAndTheDialogStays() {
    TestApplication test;
    TempProfile profile;
    profile.Dir().Write("TOLVASYS.INI", kTransportProfile);
    DirectoriesDialog dialog(nullptr);
    // The dialog is opened without blocking, so isVisible can be checked after OK.
    dialog.open();
    Type(dialog, IDC_MAILDIR, "/m");
    // Makes the rename step fail once, which fails the write on OK; ClearFaults right after keeps
    // later file work unaffected.
    InjectFault(FaultPoint::Rename, 1);
    dialog.Command(IDOK);
    ClearFaults();
    // One Error box, the dialog still open, and the old profile intact byte for byte.
    QCOMPARE(test.prompter.boxes.size(), size_t{1});
    QCOMPARE(test.prompter.boxes[0].caption, std::string("Error"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(TempDir::Read(profile.IniPath()), kTransportProfile);
}

// A user name that cannot stand before the "@" is refused with the reason; the full name and
// the signature file are stored in keys of their own.
void SettingsDialogTest::userNameMustFitBeforeTheAtSign() {
    TestApplication test;
    TempProfile profile;
    // LF line ends; the stored name is what must survive each refused OK.
    profile.Dir().Write("TOLVASYS.INI", "[Mail]\nUserName=amy\n");
    UserOptionsDialog dialog(nullptr);
    dialog.open();
    for (const QString& bad :
         {QString("Anna Schmidt"), QString("a..b"), QString::fromUtf16(u"j\u00f6rg")}) {
        Type(dialog, IDC_USERNAME, bad);
        dialog.Command(IDOK);
        QVERIFY(dialog.isVisible());
    }
    QCOMPARE(test.prompter.boxes.size(), size_t{3});
    // The first box names the value refused and the characters allowed.
    QCOMPARE(test.prompter.boxes[0].text,
             std::string("The user name \"Anna Schmidt\" cannot be part of a mail address: use "
                         "letters, digits and . _ - + only, without spaces (your full name goes "
                         "in Full Name)"));
    // None of the refused names reached the profile.
    QCOMPARE(ProfileSettings::ReadSetting("UserName"), std::string("amy"));

    // A name with a single dot is taken; the name with its space goes in Full Name instead.
    Type(dialog, IDC_USERNAME, "anna.schmidt");
    Type(dialog, IDC_FULLNAME, "Anna Schmidt");
    Type(dialog, IDC_SIGNATUREFILE, "/home/anna/.signature");
    dialog.Command(IDOK);
    QCOMPARE(dialog.result(), IDOK);
    QCOMPARE(ProfileSettings::ReadSetting("UserName"), std::string("anna.schmidt"));
    QCOMPARE(ProfileSettings::ReadSetting("FullName"), std::string("Anna Schmidt"));
    QCOMPARE(ProfileSettings::ReadSetting("SignatureFile"), std::string("/home/anna/.signature"));
}

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
