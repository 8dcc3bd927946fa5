// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QListView>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/qt/QtPrompter.h"

using namespace tolva;

namespace {

// The file names the dialog lists in its current folder.
QStringList Listed(QFileDialog& dialog) {
    // If the dialog has no proxy model or no view named "listView", an empty list is returned, and
    // the caller's QTRY check keeps waiting.
    QStringList names;
    auto* proxy = dialog.proxyModel();
    auto* view = dialog.findChild<QListView*>("listView");
    if (proxy == nullptr || view == nullptr) {
        return names;
    }
    // Only rows under the view's root index are listed. These are the current folder's entries
    // that pass the name filter.
    const QModelIndex folder = view->rootIndex();
    for (int row = 0; row < proxy->rowCount(folder); ++row) {
        names << proxy->index(row, 0, folder).data().toString();
    }
    // The names are sorted so that the comparisons do not depend on the order the model produced.
    names.sort();
    return names;
}

}  // namespace

class MailFileDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void patternsMatchMailFileNames();
    void openDialogListsMboxFiles();
    void moveAndCopyDialogsSayWhatTheyDo();
};

void MailFileDialogTest::patternsMatchMailFileNames() {
    // The cases show what "*." does: it matches a name with no extension, such as "inbox".
    // Matching ignores case, so "old.MBX" passes. "*.*" also matches "inbox", although it has no
    // dot.
    const std::string mail = "*.;*.mbox;*.mbx;*.txt";
    struct Case {
        const char* name;
        std::string patterns;
        bool matches;
    };
    const Case cases[] = {
        {.name = "inbox", .patterns = mail, .matches = true},
        {.name = "Sent.mbox", .patterns = mail, .matches = true},
        {.name = "old.MBX", .patterns = mail, .matches = true},
        {.name = "mail.txt", .patterns = mail, .matches = true},
        {.name = "notes.pdf", .patterns = mail, .matches = false},
        {.name = "inbox.lock", .patterns = mail, .matches = false},
        {.name = "inbox", .patterns = "*.txt", .matches = false},
        {.name = "notes.pdf", .patterns = "*.*", .matches = true},
        {.name = "inbox", .patterns = "*.*", .matches = true},
    };
    for (const Case& c : cases) {
        // On failure, the message names the file and the pattern list that gave the wrong answer.
        QVERIFY2(MatchesFilterPatterns(c.name, c.patterns) == c.matches,
                 qPrintable(QString("%1 with %2").arg(c.name, c.patterns.c_str())));
    }
}

void MailFileDialogTest::openDialogListsMboxFiles() {
    TempDir dir;
    // Of these five files, only notes.pdf does not look like a mail file by name.
    for (const char* name : {"inbox", "a.mbox", "b.mbx", "c.txt", "notes.pdf"}) {
        dir.Write(name, "From a\n\nx\n");
    }
    // Our own files look like mail files by name: the alias file, the queue's entries.
    dir.Write("aliases", "team amy, bob\n");
    ::mkdir(dir.File("queue").c_str(), 0700);
    dir.Write("queue/1.txt", "Subject: x\r\n\r\n");
    QtPrompter prompter;
    FileDialogRequest request;
    request.filters = {{"Mail Files (mbox, *.mbox, *.mbx, *.txt)", "*.;*.mbox;*.mbx;*.txt"},
                       {"Mail Files (*.txt)", "*.txt"},
                       {"All Files (*.*)", "*.*"}};
    request.initialDir = dir.Path();
    request.fileMustExist = true;
    // The notMail paths are kept out of the mail filters' lists, but All Files still shows them.
    request.notMail = {dir.File("aliases"), dir.File("queue")};
    QStringList mailFiles;
    QStringList txtFiles;
    QStringList allFiles;
    // The driver runs while AskFileName shows its modal dialog and steps through the three filters
    // in turn.
    ModalDriver driver([&](QDialog& shown) {
        auto& dialog = static_cast<QFileDialog&>(shown);
        const QStringList mail{"a.mbox", "b.mbx", "c.txt", "inbox"};
        // The dialog fills its model in the background, so QTRY waits until the four mail files
        // appear.
        QTRY_COMPARE(Listed(dialog), mail);
        mailFiles = Listed(dialog);
        dialog.selectNameFilter(dialog.nameFilters().at(1));
        // selectNameFilter alone may not emit filterSelected, so the signal is sent here as a
        // user's choice would send it.
        emit dialog.filterSelected(dialog.nameFilters().at(1));
        QTRY_COMPARE(Listed(dialog), QStringList{"c.txt"});
        txtFiles = Listed(dialog);
        dialog.selectNameFilter(dialog.nameFilters().at(2));
        emit dialog.filterSelected(dialog.nameFilters().at(2));
        // Seven entries are expected: the five files, aliases, and the queue folder.
        QTRY_COMPARE(Listed(dialog).size(), 7);
        allFiles = Listed(dialog);
        // Rejecting the dialog makes AskFileName return a result that is not accepted.
        dialog.reject();
    });
    QVERIFY(!prompter.AskFileName(request).accepted);
    QCOMPARE(driver.handled, 1);
    QCOMPARE(mailFiles.size(), 4);
    QCOMPARE(txtFiles.size(), 1);
    QCOMPARE(allFiles.size(), 7);
    QVERIFY(allFiles.contains("aliases") && allFiles.contains("queue"));
}

void MailFileDialogTest::moveAndCopyDialogsSayWhatTheyDo() {
    TempProfile profile;
    TempDir dir;
    TestApplication test;
    MailListWindow& window = test.OpenMailFile(dir.Write("inbox", "From a\n\nx\n"));
    SelectRows(window, {0});
    window.Command(CM_MSGMOVE);  // both dialogs cancelled
    window.Command(CM_MSGCOPY);
    // Three dialogs were recorded. The first came before both commands, when the inbox was opened,
    // and the next two are Move and Copy, each cancelled.
    QCOMPARE(test.prompter.fileDialogs.size(), size_t{3});
    QCOMPARE(test.prompter.fileDialogs[1].title, std::string("Move Messages To"));
    QCOMPARE(test.prompter.fileDialogs[2].title, std::string("Copy Messages To"));
    // Copy offers the same filters as the dialog recorded first.
    QCOMPARE(test.prompter.fileDialogs[2].filters, test.prompter.fileDialogs[0].filters);
    // None of them lists our own files as mail.
    QCOMPARE(test.prompter.fileDialogs[2].notMail,
             (std::vector<std::string>{ProfileSettings::ReadSetting("AliasFile"),
                                       ProfileSettings::ReadSetting("MailQueue")}));
}

QTEST_MAIN(MailFileDialogTest)
#include "MailFileDialogTest.moc"
