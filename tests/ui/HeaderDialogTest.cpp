// SPDX-License-Identifier: GPL-3.0-or-later
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/compose/HeaderDialog.h"

using namespace tolva;

namespace {

// Returns the visible lines of the dialog's To list in row order.
QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        lines << list.item(i)->text();
    }
    return lines;
}

// Returns the names offered in the To box's drop-down list.
QStringList Names(const QComboBox& box) {
    QStringList names;
    for (int i = 0; i < box.count(); ++i) {
        names << box.itemText(i);
    }
    return names;
}

// Flattens each stored recipient to "user|host", so comparisons check how each address was split
// as well as the order.
QStringList Entries(const ToList& list) {
    QStringList entries;
    for (const ToEntry& entry : list) {
        entries << QString::fromStdString(entry.user + "|" + entry.host);
    }
    return entries;
}

// Types text into the To box and presses Add, as a user would.
void AddTyped(HeaderDialog& dialog, const QString& text) {
    dialog.ToBox().setEditText(text);
    dialog.Command(IDC_ADD);
}

QString Edit(HeaderDialog& dialog, int id) {
    return dialog.Item<QLineEdit>(id)->text();
}

}  // namespace

class HeaderDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void opensWithTheOwnAddressAndTheSortedAliasNames();
    void opensWithWhatTheToListHolds();
    void doneStoresTheSortedRecipients();
    void escapeLeavesTheToListUntouched();
    void enterInTheToBoxAdds();
    void removeTakesTheSelectedLine();
    void toBoxRefusesMoreThan99CharactersVisibly();
    void valuesAreStoredWholeAndAsTheyCame();
    void addTakesTheUsualFormsAndRefusesWhatIsNoAddress();
    void pastedLineEndsEndTheText();
    void ccAndBccKeepTheirNamesAndRefuseWhatIsNoAddress();
    void altAndALetterReachTheButtons();

  private:
    std::unique_ptr<TestApplication> m_test;
    std::unique_ptr<TempProfile> m_profile;
};

// Each test gets a new application and a temporary profile. With these settings, the own address
// is UserName@HostName followed by DomainName, which is why DomainName starts with a dot.
void HeaderDialogTest::init() {
    m_test = std::make_unique<TestApplication>();
    m_profile = std::make_unique<TempProfile>();
    ProfileSettings::WriteSetting("UserName", "amy");
    ProfileSettings::WriteSetting("HostName", "pc");
    ProfileSettings::WriteSetting("DomainName", ".example.org");
}

// Torn down in the reverse of the order in which init() built them.
void HeaderDialogTest::cleanup() {
    m_profile.reset();
    m_test.reset();
}

void HeaderDialogTest::opensWithTheOwnAddressAndTheSortedAliasNames() {
    // The alias file holds a comment, an entry whose addresses go on to an indented line, and two
    // entries named "beta".
    const std::string aliases = m_profile->Dir().Write(
        "aliases", "zeta z@far\n# comment\nAlpha a@far,\n  b@far\nbeta x\nbeta again\n");
    ProfileSettings::WriteSetting("AliasFile", aliases);
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Message Header"));
    QCOMPARE(Edit(dialog, IDC_REPLYTO), QString("amy@pc.example.org"));
    QCOMPARE(Edit(dialog, IDC_SUBJECT), QString());
    QCOMPARE(Lines(dialog.ToListBox()), QStringList());
    // Names are sorted regardless of case, duplicates are kept, and neither the comment nor the
    // indented line adds a name.
    QCOMPARE(Names(dialog.ToBox()), (QStringList{"Alpha", "beta", "beta", "zeta"}));
    QCOMPARE(dialog.ToBox().currentText(), QString());
    // Add is the default button and there is no Cancel button.
    QVERIFY(dialog.Item<QPushButton>(IDC_ADD)->isDefault());
    QVERIFY(!dialog.Item<QPushButton>(IDOK)->isDefault());
    QCOMPARE(dialog.Item<QPushButton>(IDOK)->text(), QString("&Done"));
    QCOMPARE(dialog.FindItem<QPushButton>(IDCANCEL), nullptr);

    // Without an alias file the box simply offers nothing.
    ProfileSettings::WriteSetting("AliasFile", m_profile->Dir().File("missing"));
    // The alias list is read when a dialog is built, so the first dialog keeps its four names
    // after the setting changes.
    HeaderDialog without(toList, nullptr);
    QCOMPARE(dialog.ToBox().count(), 4);
    QCOMPARE(without.ToBox().count(), 0);
    QVERIFY(m_test->prompter.boxes.empty());
}

void HeaderDialogTest::opensWithWhatTheToListHolds() {
    ProfileSettings::WriteSetting("HostName", "");
    ToList toList;
    toList.Add(ToEntry("zed@far"));
    // Without a HostName, a bare user name gets an empty host.
    toList.Add(ToEntry("local"));  // no HostName: an empty host, listed by its user alone
    toList.subject = "Re: lunch";
    toList.replyTo = "me@home";
    HeaderDialog dialog(toList, nullptr);
    // The list is sorted and shows an entry with an empty host by its user alone.
    QCOMPARE(Lines(dialog.ToListBox()), (QStringList{"local", "zed@far"}));
    QCOMPARE(Edit(dialog, IDC_SUBJECT), QString("Re: lunch"));
    QCOMPARE(Edit(dialog, IDC_REPLYTO), QString("me@home"));
    // Both fields show their start, so a long subject still shows its "Re: ".
    QCOMPARE(dialog.Item<QLineEdit>(IDC_SUBJECT)->cursorPosition(), 0);
    QCOMPARE(dialog.Item<QLineEdit>(IDC_REPLYTO)->cursorPosition(), 0);

    // The empty host is filled from HostName at Done, so the changed setting gives "local|pc2".
    ProfileSettings::WriteSetting("HostName", "pc2");
    dialog.Command(IDOK);
    QCOMPARE(Entries(toList), (QStringList{"local|pc2", "zed|far"}));
}

void HeaderDialogTest::doneStoresTheSortedRecipients() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    // Bare names get HostName alone as their host, without DomainName.
    AddTyped(dialog, "zed");
    AddTyped(dialog, "amy");
    AddTyped(dialog, "Bob");
    AddTyped(dialog, "amy");              // twice: two recipients
    // Empty text adds nothing and is not an error.
    AddTyped(dialog, "");                 // nothing to add
    QCOMPARE(dialog.ToBox().count(), 0);  // adding does not fill the box's own list
    dialog.Item<QLineEdit>(IDC_SUBJECT)->setText("Lunch");
    // What is left typed in the To box is added by Done, or Done waits with the reason.
    dialog.ToBox().setEditText("Dave Smith");
    // Invalid text left in the To box keeps the dialog open, with a result of 0, and the ToList
    // empty, so Done stores all or nothing.
    dialog.Command(IDOK);
    QCOMPARE(dialog.result(), 0);
    QVERIFY(dialog.AddressHint().text().contains("Not an address: Dave Smith."));
    QVERIFY(toList.begin() == toList.end());
    dialog.ToBox().setEditText("late@x.example");
    dialog.Command(IDOK);
    QCOMPARE(dialog.result(), IDOK);
    // The stored list is sorted regardless of case: amy, amy, Bob, late, zed.
    QCOMPARE(Entries(toList),
             (QStringList{"amy|pc", "amy|pc", "Bob|pc", "late|x.example", "zed|pc"}));
    QCOMPARE(toList.subject, std::string("Lunch"));
    QCOMPARE(toList.replyTo, std::string("amy@pc.example.org"));
}

// Adds, removes and subject edits stay local to the dialog until Done, so Escape leaves the ToList
// exactly as it was passed in.
void HeaderDialogTest::escapeLeavesTheToListUntouched() {
    ToList toList;
    toList.Add(ToEntry("bob@far"));
    toList.subject = "Plans";
    HeaderDialog dialog(toList, nullptr);
    dialog.show();
    AddTyped(dialog, "carol");
    dialog.ToListBox().setCurrentRow(0);
    dialog.Command(IDC_REMOVE);
    dialog.Item<QLineEdit>(IDC_SUBJECT)->setText("Other");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), IDCANCEL);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Entries(toList), QStringList{"bob|far"});
    QCOMPARE(toList.subject, std::string("Plans"));
    // The own address shown in the Reply-To field is not written back on cancel.
    QCOMPARE(toList.replyTo, std::string());
}

void HeaderDialogTest::enterInTheToBoxAdds() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.ToBox().setFocus();
    QTest::keyClicks(dialog.ToBox().lineEdit(), "carol@far");
    // Add is the default button, so Return adds the typed address and the dialog stays open.
    QTest::keyClick(dialog.ToBox().lineEdit(), Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(Lines(dialog.ToListBox()), QStringList{"carol@far"});
    QCOMPARE(dialog.ToBox().currentText(), QString());
    QVERIFY(toList.IsEmpty());  // only Done stores
}

void HeaderDialogTest::removeTakesTheSelectedLine() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    AddTyped(dialog, "a");
    AddTyped(dialog, "b");
    dialog.ToListBox().clearSelection();
    // With no selected row, Remove is a no-op rather than removing the first or last line.
    dialog.Command(IDC_REMOVE);  // nothing selected: nothing happens
    QCOMPARE(Lines(dialog.ToListBox()), (QStringList{"a", "b"}));
    dialog.ToListBox().item(1)->setSelected(true);
    dialog.Command(IDC_REMOVE);
    QCOMPARE(Lines(dialog.ToListBox()), QStringList{"a"});
}

void HeaderDialogTest::toBoxRefusesMoreThan99CharactersVisibly() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit& edit = *dialog.ToBox().lineEdit();
    // The spy counts how often the line edit refused input, so the test can tell a refusal from
    // silent cutting.
    QSignalSpy refused(&edit, &QLineEdit::inputRejected);
    const QString full(99, 'a');
    QTest::keyClicks(&edit, full);
    QVERIFY(!dialog.LimitHint().isVisible());
    QTest::keyClicks(&edit, "bc");
    QCOMPARE(edit.text(), full);  // the keystrokes beyond 99 are refused, and that shows
    QVERIFY(refused.count() >= 1);
    QVERIFY(dialog.LimitHint().isVisible());
    QVERIFY(dialog.LimitHint().text().contains("99"));
    // Backspace brings the length back under the limit, which hides the hint.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QVERIFY(!dialog.LimitHint().isVisible());

    // A paste that does not fit is refused whole, never cut.
    edit.setText("x@");
    edit.end(false);
    const int before = refused.count();
    // 120 characters do not fit after "x@", so the insert is refused as a whole instead of being
    // cut to 99.
    edit.insert(QString(120, 'h'));
    QCOMPARE(edit.text(), QString("x@"));
    QVERIFY(refused.count() > before);
    QVERIFY(dialog.LimitHint().isVisible());
    // Adding hides the limit hint again.
    dialog.Command(IDC_ADD);
    QCOMPARE(Lines(dialog.ToListBox()), QStringList{"x@"});
    QVERIFY(!dialog.LimitHint().isVisible());
}

void HeaderDialogTest::valuesAreStoredWholeAndAsTheyCame() {
    // A reply's Latin-1 sender and a long subject go through Done unchanged.
    ToList toList;
    // A Latin-1 byte in the user name is shown as ö and has to be stored back as the same single
    // byte.
    toList.Add(ToEntry("j\xf6rg@far"));
    toList.subject = "Re: " + std::string(150, 's');
    HeaderDialog dialog(toList, nullptr);
    QCOMPARE(Lines(dialog.ToListBox()), QStringList{QString::fromUtf16(u"j\u00f6rg@far")});
    // A host beyond ASCII is kept as typed; it is IDNA-encoded when the message is queued.
    AddTyped(dialog, QString::fromUtf16(u"mia@m\u00fcller.example"));
    dialog.Command(IDOK);
    QCOMPARE(toList.Count(), size_t{2});
    QCOMPARE(toList.At(0).user, std::string("j\xf6rg"));
    // A host typed as ü is stored as UTF-8 bytes.
    QCOMPARE(toList.At(1).host, std::string("m\xc3\xbcller.example"));
    // The 99-character limit belongs to the To box only, so the 154-character subject is stored
    // whole.
    QCOMPARE(toList.subject, "Re: " + std::string(150, 's'));
}

void HeaderDialogTest::addTakesTheUsualFormsAndRefusesWhatIsNoAddress() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    dialog.show();
    AddTyped(dialog, "Dave Smith");
    QCOMPARE(Lines(dialog.ToListBox()), QStringList());
    // Refused text stays in the To box so it can be corrected.
    QCOMPARE(dialog.ToBox().currentText(), QString("Dave Smith"));  // kept, to be mended
    QVERIFY(dialog.AddressHint().isVisible());
    QVERIFY(dialog.AddressHint().text().contains("Not an address: Dave Smith."));
    QVERIFY(m_test->prompter.boxes.empty());
    // One bad piece refuses the whole text, so nothing is added twice when it is mended.
    AddTyped(dialog, "a@b, Dave <>");
    QCOMPARE(Lines(dialog.ToListBox()), QStringList());
    QVERIFY(dialog.AddressHint().text().contains("Not an address: Dave <>."));
    // Any change to the To box hides the address hint.
    dialog.ToBox().lineEdit()->insert(" ");
    QVERIFY(!dialog.AddressHint().isVisible());  // mending hides the hint
    // A host or a name no server takes is said at once.
    AddTyped(dialog, "x@-bad");
    QCOMPARE(Lines(dialog.ToListBox()), QStringList());
    QVERIFY2(dialog.AddressHint().text().contains("Not an address: x@-bad: the domain -bad is "
                                                  "not a host name"),
             qPrintable(dialog.AddressHint().text()));
    // A user name beyond ASCII is refused as well, unlike a host beyond ASCII.
    AddTyped(dialog, QString::fromUtf16(u"j\u00f6rg@x.example"));
    QVERIFY(dialog.AddressHint().text().contains("beyond ASCII"));

    // One typed line can hold several comma-separated recipients, including a quoted name with a
    // comma and a trailing comment in parentheses.
    AddTyped(dialog, "Dave Smith <dave@corp.example>, \"Lee, Ann\" <ann@x>, c@d (Cee)");
    // Listed as typed; the names go out with the addresses.
    QCOMPARE(Lines(dialog.ToListBox()),
             (QStringList{"\"Lee, Ann\" <ann@x>", "c@d (Cee)", "Dave Smith <dave@corp.example>"}));
    QCOMPARE(dialog.ToBox().currentText(), QString());
    dialog.Command(IDOK);
    // Done stores the split user and host for each recipient, and keeps the display name or
    // comment separately.
    QCOMPARE(Entries(toList), (QStringList{"ann|x", "c|d", "dave|corp.example"}));
    QCOMPARE(toList.At(0).name, std::string("Lee, Ann"));
    QCOMPARE(toList.At(1).name, std::string("Cee"));
    QCOMPARE(toList.At(2).name, std::string("Dave Smith"));
}

// A pasted line end cuts off everything after it in the pasted text. This keeps a header such as
// "Bcc:" from being smuggled into a field.
void HeaderDialogTest::pastedLineEndsEndTheText() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    QLineEdit& subject = *dialog.Item<QLineEdit>(IDC_SUBJECT);
    QLineEdit& replyTo = *dialog.Item<QLineEdit>(IDC_REPLYTO);
    QLineEdit& toBox = *dialog.ToBox().lineEdit();
    subject.setText("Lunch");
    subject.end(false);
    subject.insert("\r\nBcc: spy@far");
    QCOMPARE(subject.text(), QString("Lunch"));
    // Pasted in the middle: the pasted text ends at its line end, the rest of the field stays.
    subject.setCursorPosition(2);
    // U+2028 also counts as a line end; "ab" lands after "Lu" and the original "nch" stays.
    subject.insert(QString::fromUtf16(u"ab\u2028cd\nef"));
    QCOMPARE(subject.text(), QString("Luabnch"));
    replyTo.clear();
    replyTo.insert("me@home\nX-Evil: 1");
    QCOMPARE(replyTo.text(), QString("me@home"));
    toBox.insert("a@b\rc@d");
    QCOMPARE(toBox.text(), QString("a@b"));
    dialog.Command(IDC_ADD);
    dialog.Command(IDOK);
    QCOMPARE(Entries(toList), QStringList{"a|b"});
    QCOMPARE(toList.subject, std::string("Luabnch"));
    QCOMPARE(toList.replyTo, std::string("me@home"));
}

// Cc and Bcc recipients appear in their own text fields rather than in the To list, and they keep
// their display names.
void HeaderDialogTest::ccAndBccKeepTheirNamesAndRefuseWhatIsNoAddress() {
    ToList toList;
    toList.Add(ToEntry("to@x"));
    toList.Add(ToEntry("\"Lee, Ann\" <ann@x>", RecipientField::Cc));
    toList.Add(ToEntry("spy@y", RecipientField::Bcc));
    HeaderDialog dialog(toList, nullptr);
    dialog.show();
    QCOMPARE(Lines(dialog.ToListBox()), QStringList{"to@x"});
    QCOMPARE(Edit(dialog, IDC_CC), QString("\"Lee, Ann\" <ann@x>"));
    QCOMPARE(Edit(dialog, IDC_BCC), QString("spy@y"));

    // One invalid piece in Bcc blocks Done entirely.
    dialog.Item<QLineEdit>(IDC_BCC)->setText("spy@y, Bob Smith");
    dialog.Command(IDOK);
    QVERIFY(dialog.AddressHint().isVisible());
    QVERIFY(dialog.AddressHint().text().contains("Not an address: Bob Smith."));
    QCOMPARE(toList.Count(), 3u);  // nothing stored
    QVERIFY(dialog.isVisible());

    // A host or name no server takes is refused at Done too, as for To; a reason longer than
    // the space for it is said whole in a box.
    struct Case {
        const char* name;
        int field;
        QString text;
        QString reason;
        bool box;  // too long for the hint of the old fixed layout
    };
    const Case cases[] = {
        {.name = "Cc with a bad host",
         .field = IDC_CC,
         .text = "ok@x, x@-bad",
         .reason = "Not an address: x@-bad: the domain -bad is not a host name",
         .box = false},
        {.name = "Bcc with a name beyond ASCII",
         .field = IDC_BCC,
         .text = QString::fromUtf16(u"j\u00f6rg@x.example"),
         .reason = QString::fromUtf16(u"Not an address: j\u00f6rg@x.example: the name before the "
                                      u"@ has characters beyond ASCII, which mail servers do not "
                                      u"take from this program."),
         .box = true},
    };
    // Each case resets both fields so that only one field is invalid, and clears the recorded
    // boxes so that the box count belongs to this case alone.
    for (const Case& c : cases) {
        dialog.Item<QLineEdit>(IDC_CC)->setText("ann@x");
        dialog.Item<QLineEdit>(IDC_BCC)->setText("spy@y");
        dialog.Item<QLineEdit>(c.field)->setText(c.text);
        m_test->prompter.boxes.clear();
        dialog.Command(IDOK);
        QVERIFY2(dialog.isVisible(), c.name);
        QCOMPARE(toList.Count(), 3u);
        QVERIFY2(dialog.AddressHint().text().startsWith(c.reason),
                 qPrintable(dialog.AddressHint().text()));
        // The bad field takes focus, which can only be checked while the dialog is the active
        // window.
        QVERIFY(dialog.Item<QLineEdit>(c.field)->hasFocus() || !dialog.isActiveWindow());
        // Said whole: in the hint where it fits, else in a box as well.
        const QLabel& hint = dialog.AddressHint();
        // The hint fits when the height its text needs at the current width does not exceed its
        // actual height.
        const bool fits = hint.heightForWidth(hint.width()) <= hint.height();
        // A message box is required only for cases marked as long and only when the hint cannot
        // show the whole text. Any box that appears must repeat the hint text exactly.
        QVERIFY2(!c.box || fits || m_test->prompter.boxes.size() == 1u, c.name);
        for (const ScriptedPrompter::Box& box : m_test->prompter.boxes) {
            QCOMPARE(QString::fromStdString(box.text), dialog.AddressHint().text());
        }
    }

    // The narrow literal holds ö as UTF-8, and the stored name keeps those two bytes.
    dialog.Item<QLineEdit>(IDC_CC)->setText("\"Lee, Ann\" <ann@x>, J\u00f6rg <j@x>");
    dialog.Item<QLineEdit>(IDC_BCC)->setText("spy@y");
    dialog.Command(IDOK);
    // The entries are stored as To, then Cc, then Bcc, each with its field kind.
    QCOMPARE(Entries(toList), (QStringList{"to|x", "ann|x", "j|x", "spy|y"}));
    QCOMPARE(toList.At(1).field, RecipientField::Cc);
    QCOMPARE(toList.At(1).name, std::string("Lee, Ann"));
    QCOMPARE(toList.At(2).name, std::string("J\xc3\xb6rg"));
    QCOMPARE(toList.At(3).field, RecipientField::Bcc);
}

// Alt+D pressed in the subject presses Done; no "d" is typed into the subject.
void HeaderDialogTest::altAndALetterReachTheButtons() {
    ToList toList;
    HeaderDialog dialog(toList, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit& subject = *dialog.Item<QLineEdit>(IDC_SUBJECT);
    subject.setFocus();
    subject.setText("Lunch");
    QTest::keyClick(&subject, Qt::Key_D, Qt::AltModifier);
    // QTRY_COMPARE retries until the shortcut has pressed Done or the timeout ends. A subject
    // still reading "Lunch" shows that no "d" was typed.
    QTRY_COMPARE(dialog.result(), IDOK);
    QCOMPARE(toList.subject, std::string("Lunch"));
}

QTEST_MAIN(HeaderDialogTest)
#include "HeaderDialogTest.moc"
