// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "ui/CommandIds.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/main/MailListWindow.h"

using namespace tolva;

namespace {

// The help window the last Help command opened.
HelpWindow* OpenedHelp() {
    // Every top-level widget is checked and a later visible match overwrites an earlier one, so
    // the last visible HelpWindow in the list is returned, or nullptr when none is visible.
    HelpWindow* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden help windows are skipped, so one closed earlier does not count as the window the
        // command just opened.
        if (auto* help = qobject_cast<HelpWindow*>(widget); help && help->isVisible()) {
            found = help;
        }
    }
    return found;
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT
  private slots:
    void indexShowsTheManual();
    void keyboardAndCommandsListEveryMenuItem();
    void overstrikesBecomeBoldAndItalic();
    void aboutNamesVersionLicenceAndWhereToReport();
};

void HelpTest::indexShowsTheManual() {
    TempProfile profile;
    TestApplication test;
    test.app->InitMainWindow();
    // The Help command does not block, so the window is found afterwards among the top-level
    // widgets instead of through a modal driver.
    test.app->MainWindow()->Command(CM_HELPINDEX);
    HelpWindow* help = OpenedHelp();
    QVERIFY(help != nullptr);
    QCOMPARE(help->windowTitle(), QString("TolvaMail Help"));
    const QString text = help->toPlainText();
    // These sections must be in the text whether or not the page was rendered, so they are checked
    // before the groff branch.
    for (const char* part : {"ENVIRONMENT", "TOLVAMAIL_HOME", "PROFILE KEYS", "SendmailCommand",
                             "DeliverAfterSend", "QueueGiveUpDays", "ALIAS FILE", "SEE ALSO"}) {
        QVERIFY2(text.contains(part), part);
    }
    // The expected text depends on whether groff is on the PATH. Without it the window holds a
    // notice. With it the roff source must have been turned into formatted text.
    if (QStandardPaths::findExecutable("groff").isEmpty()) {
        QVERIFY(text.contains("groff is not installed"));
    } else {
        // Rendered: no roff requests left, headings bold.
        QVERIFY(!text.contains(".SH"));
        // Bold headings show up in the exported HTML as this font weight, and the plain text alone
        // cannot show bold.
        QVERIFY(help->toHtml().contains("font-weight:700"));
    }
    // Closed so that no visible help window is left behind when the test's application goes away.
    help->close();
}

void HelpTest::keyboardAndCommandsListEveryMenuItem() {
    // The HTML is turned into plain text so that the key names are matched without their markup.
    const QString keys = QTextDocumentFragment::fromHtml(KeyboardHtml()).toPlainText();
    for (const char* key : {"Ctrl+O", "Ctrl+S", "Ctrl+Q", "Del", "Ctrl+N", "Ctrl+R", "F1", "Ctrl+F",
                            "F3", "Ctrl+W", "Ctrl+Return"}) {
        QVERIFY2(keys.contains(key), key);
    }
    const QString commands = QTextDocumentFragment::fromHtml(CommandsHtml()).toPlainText();
    // Each entry is written as "Menu / Item", with submenus nested, as in "File / Include / Orig
    // Message"; "Send!" is a top-level item.
    for (const char* item :
         {"File / Open...", "Message / Undelete", "Options / Preferences...", "Help / About...",
          "File / Save Attachment...", "Edit / Source", "File / Include / Orig Message", "Send!"}) {
        QVERIFY2(commands.contains(item), item);
    }
}

void HelpTest::overstrikesBecomeBoldAndItalic() {
    // A character, a backspace and the same character again is bold, and an underscore, a
    // backspace and a character is italic. Runs that follow each other share one tag:
    // "N\bNA\bAM\bME\bE" becomes <b>NAME</b> and "_\bf_\bi" becomes <i>fi</i>. A plain "<" is
    // escaped, and the whole text is wrapped in pre.
    QCOMPARE(OverstrikeToHtml("N\bNA\bAM\bME\bE\nx _\bf_\bi <"),
             QString("<pre><b>NAME</b>\nx <i>fi</i> &lt;</pre>"));
}

void HelpTest::aboutNamesVersionLicenceAndWhereToReport() {
    TempProfile profile;
    TestApplication test;
    test.app->InitMainWindow();
    QStringList lines;
    // The driver runs when the About dialog is shown modally. It collects every label's text and
    // then accepts through IDOK, so that Command(CM_ABOUT) returns.
    ModalDriver driver([&](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            lines << label->text();
        }
        static_cast<TemplateDialog&>(dialog).Command(IDOK);
    });
    test.app->MainWindow()->Command(CM_ABOUT);
    // Exactly one modal dialog was handled, so About opened no second dialog such as an error box.
    QCOMPARE(driver.handled, 1);
    QVERIFY(lines.contains("Version 0.4"));
    QVERIFY(lines.contains("Report problems to:"));
    QVERIFY(lines.contains("https://tolvamail.org/issues"));
    // The licence line may be spread over several labels, so they are joined before searching.
    QVERIFY(lines.join(" ").contains("GPL"));
}

QTEST_MAIN(HelpTest)
#include "HelpTest.moc"
