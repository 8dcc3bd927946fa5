// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QListView>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "platform/File.h"
#include "ui/CommandIds.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

namespace {

// Drives the message view window through reading an inbox: word wrap and reflow of a format=flowed
// paragraph, Next, Previous and Next Unread, Delete, mail appended to the file, and edited text
// that would be lost. Message builds one mbox entry, and init writes messages 1 to 4 plus kFlowed
// into one inbox, answers the file prompt with it, opens it through CM_MAILOPEN and checks five
// rows before every test. Each test opens a view of one row through View, sends it commands and
// checks the shown text, the status bar, the document's read and deleted flags and the prompter's
// recorded boxes.
std::string Message(int number, const std::string& status = "") {
    // An empty status leaves "Subject: ...\n" followed straight by "\n", the blank line that ends
    // the header; Message(3, "Status: RO\n") puts that header line before the blank line, and the
    // trailing blank line lets the next "From " line start a new entry.
    return "From s" + std::to_string(number) + "@example.org Mon Jan  1 10:00:00 2024\n" +
           "From: Sender " + std::to_string(number) + " <s@example.org>\nSubject: Message " +
           std::to_string(number) + "\n" + status + "\nBody of message " + std::to_string(number) +
           "\n\n";
}

// A paragraph sent flowed: four lines of about 60 characters that make one.
const std::string kFlowed =
    "From f@example.org Mon Jan  1 10:00:00 2024\n"
    "From: Flo <f@example.org>\nSubject: Flowed\nMIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=utf-8; format=flowed\n\n"
    "This paragraph was written as one and sent in lines of some \n"
    "sixty characters, each ending in a space, so that a reader \n"
    "may join them again and wrap the whole at the width of its \n"
    "own window rather than at the width the sender chose.\n\n";

}  // namespace

// QtTest runs init before and cleanup after each slot, so every test starts from a freshly opened
// inbox of the same five messages.
class ReadingFlowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void wrapIsOnByDefaultAndFlowedTextReflows();
    void nextPreviousAndNextUnreadFollowTheList();
    void nextFollowsTheOrderTheListSupplies();
    void deleteMarksAndGoesOn();
    void deleteAfterTheListWasReadAgainMarksNothing();
    void newMailIsReachedFromTheLastMessage();
    void editedTextIsNotLeftWithoutAsking();

  private:
    // Rows are zero-based, so View(0) is message 1 and View(4) is the flowed message.
    MessageViewWindow& View(int row);
    MailListWindow& Window() { return *m_test->app->MainWindow(); }
    QString Shown(MessageViewWindow& view) { return view.Editor().toPlainText(); }
    // The index is zero-based into the mail file, so IsRead(1) asks about message 2.
    bool IsRead(size_t index) { return Window().Document().MessageAt(index).isRead; }

    // Held by unique_ptr so init can build them fresh and cleanup can destroy them in a set order.
    std::unique_ptr<TempProfile> m_profile;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<TestApplication> m_test;
};

void ReadingFlowTest::init() {
    m_profile = std::make_unique<TempProfile>();
    m_dir = std::make_unique<TempDir>();
    m_test = std::make_unique<TestApplication>();
    // Window() dereferences MainWindow(), so the main window must exist before any call to it.
    m_test->app->InitMainWindow();
    // Message 3 was read before.
    m_test->prompter.AnswerFile(m_dir->Write(
        "inbox", Message(1) + Message(2) + Message(3, "Status: RO\n") + Message(4) + kFlowed));
    // The file answer is queued before CM_MAILOPEN so the prompt raised by the open command
    // receives it.
    Window().Command(CM_MAILOPEN);
    // Four entries from Message plus kFlowed make the five rows.
    QCOMPARE(Window().Model().rowCount(), 5);
}

void ReadingFlowTest::cleanup() {
    // Torn down in reverse of init: the application goes before the directory holding its inbox
    // and the profile.
    m_test.reset();
    m_dir.reset();
    m_profile.reset();
}

MessageViewWindow& ReadingFlowTest::View(int row) {
    return OpenViewOfRow(Window(), static_cast<size_t>(row));
}

void ReadingFlowTest::wrapIsOnByDefaultAndFlowedTextReflows() {
    // Row 4 is kFlowed, the only message with format=flowed.
    MessageViewWindow& view = View(4);
    // At 300 pixels the joined paragraph cannot fit on four lines, so more than four laid-out
    // lines shows it wraps at the window's width.
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAction* wrap = FindCommand(view, CM_VIEWWRAP);
    QVERIFY(wrap && wrap->isCheckable() && wrap->isChecked() && view.WrapsWords());
    // The flowed lines are one paragraph, wrapped at the window's width, not at the sender's.
    QTextDocument& document = *view.Editor().document();
    QTextBlock paragraph = document.begin();
    // Header lines come first in the shown text, so the blocks are walked until the one that
    // starts the paragraph.
    while (paragraph.isValid() && !paragraph.text().startsWith("This paragraph")) {
        paragraph = paragraph.next();
    }
    // One block holding both the first and the last sentence shows the four sent lines were
    // joined.
    QVERIFY(paragraph.isValid() && paragraph.text().endsWith("the sender chose."));
    // QTRY waits because the layout is only redone once the shown window has been laid out.
    QTRY_VERIFY(paragraph.layout()->lineCount() > 4);

    // With wrap off the whole paragraph is expected to sit on a single line.
    view.Command(CM_VIEWWRAP);
    QVERIFY(!view.WrapsWords() && !wrap->isChecked());
    QTRY_COMPARE(paragraph.layout()->lineCount(), 1);
    view.Command(CM_VIEWWRAP);
    QVERIFY(view.WrapsWords() && wrap->isChecked());
}

void ReadingFlowTest::nextPreviousAndNextUnreadFollowTheList() {
    MessageViewWindow& view = View(0);
    QVERIFY(Shown(view).contains("Body of message 1"));
    // Opening a view of message 1 leaves message 2 unread, so the next check shows Next is what
    // marks it.
    QVERIFY(!IsRead(1));

    view.Command(CM_VIEWNEXT);
    QVERIFY(Shown(view).contains("Body of message 2"));
    QCOMPARE(view.windowTitle(), "Message 2 - Message View");
    QVERIFY(IsRead(1));  // marked read, its line redrawn
    // The list model's text for row 1 changes along with the document's flag.
    QVERIFY(Window().Model().index(1).data().toByteArray().contains(":\tY \t"));

    view.Command(CM_VIEWPREVIOUS);
    QVERIFY(Shown(view).contains("Body of message 1"));
    // At the first message Previous stays where it is and says so in the status bar.
    view.Command(CM_VIEWPREVIOUS);  // nothing before the first
    QVERIFY(Shown(view).contains("Body of message 1"));
    QCOMPARE(view.statusBar()->currentMessage(), "This is the first message");

    // Next unread from message 2 passes message 3, read before.
    view.Command(CM_VIEWNEXT);
    // From message 2 the next unread is message 4, because message 3 was read before and message 2
    // was just marked.
    view.Command(CM_VIEWNEXTUNREAD);
    QVERIFY(Shown(view).contains("Body of message 4"));
    view.Command(CM_VIEWNEXTUNREAD);
    QVERIFY(Shown(view).contains("reflows") || Shown(view).contains("This paragraph"));
    // Only read messages are left behind the flowed one, so Next Unread stays and reports it.
    view.Command(CM_VIEWNEXTUNREAD);
    QCOMPARE(view.statusBar()->currentMessage(), "No unread message follows");
    view.Command(CM_VIEWNEXT);
    QCOMPARE(view.statusBar()->currentMessage(), "This is the last message");
    // Both ends are reported in the status bar, never in a message box.
    QVERIFY(m_test->prompter.boxes.empty());

    // Through the menu's keys as well.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    // Alt+Up, sent to the editor, is expected to move back from the flowed message to message 4.
    QTest::keyClick(&view.Editor(), Qt::Key_Up, Qt::AltModifier);
    QTRY_VERIFY(Shown(view).contains("Body of message 4"));
}

void ReadingFlowTest::nextFollowsTheOrderTheListSupplies() {
    // A list shown newest first: next is the message above in the file.
    Window().Navigator().SetOrder([](size_t index, int step) -> std::optional<size_t> {
        if ((step > 0 && index == 0) || (step < 0 && index >= 4)) {
            return std::nullopt;
        }
        return step > 0 ? index - 1 : index + 1;
    });
    MessageViewWindow& view = View(2);
    view.Command(CM_VIEWNEXT);
    QVERIFY(Shown(view).contains("Body of message 2"));
    view.Command(CM_VIEWNEXTUNREAD);
    QVERIFY(Shown(view).contains("Body of message 1"));
    view.Command(CM_VIEWPREVIOUS);
    QVERIFY(Shown(view).contains("Body of message 2"));
}

void ReadingFlowTest::deleteMarksAndGoesOn() {
    MessageViewWindow& view = View(1);
    // Delete marks message 2 and moves on to message 3 in the same window.
    view.Command(CM_VIEWDELETE);
    MailFile& mailFile = Window().Document();
    QVERIFY(mailFile.MessageAt(1).isDeleted);
    QVERIFY(Shown(view).contains("Body of message 3"));
    QVERIFY(Window().Model().index(1).data().toByteArray().contains(":\tYD\t"));
    view.Command(CM_VIEWDELETE);
    QVERIFY(mailFile.MessageAt(2).isDeleted && Shown(view).contains("Body of message 4"));
    // Only the two messages shown when Delete was given are marked.
    for (size_t i : {0, 3, 4}) {
        QVERIFY(!mailFile.MessageAt(i).isDeleted);
    }
    // At the last message: marked, and the window says there is nothing after it.
    MessageViewWindow& last = View(4);
    last.Command(CM_VIEWDELETE);
    QVERIFY(mailFile.MessageAt(4).isDeleted);
    QCOMPARE(last.statusBar()->currentMessage(), "Deleted; this was the last message");
}

void ReadingFlowTest::deleteAfterTheListWasReadAgainMarksNothing() {
    MessageViewWindow& view = View(3);  // message 4
    // Message 2 goes: after the Save message 4 is the third and another is the fourth.
    Window().Document().MarkDeleted(1);
    // Saving drops the marked message, leaving four rows, so the view's place no longer matches
    // the list.
    Window().Command(CM_MAILSAVE);
    QCOMPARE(Window().Model().rowCount(), 4);
    view.Command(CM_VIEWDELETE);
    // Delete after the list changed marks none of the four remaining messages and reports the
    // change instead.
    for (size_t i = 0; i < 4; ++i) {
        QVERIFY(!Window().Document().MessageAt(i).isDeleted);
    }
    QVERIFY(view.statusBar()->currentMessage().startsWith("The list has changed"));
    // The test expects Next then to show message 4 again.
    view.Command(CM_VIEWNEXT);
    QVERIFY(Shown(view).contains("Body of message 4"));
}

void ReadingFlowTest::newMailIsReachedFromTheLastMessage() {
    MessageViewWindow& view = View(4);
    view.Command(CM_VIEWNEXT);
    QCOMPARE(view.statusBar()->currentMessage(), "This is the last message");
    // The mail is appended to the inbox through File, outside the application, so only
    // CheckForNewMail can make it appear.
    File file = File::OpenAppend(m_dir->File("inbox"));
    QVERIFY(file.WriteAll(Message(6)));
    file.Close();
    Window().CheckForNewMail();
    // Rows are now messages 1 to 4, the flowed one and message 6 at index 5.
    QCOMPARE(Window().Model().rowCount(), 6);
    // New mail only adds lines: the view's place still holds.
    view.Command(CM_VIEWNEXTUNREAD);
    QVERIFY(Shown(view).contains("Body of message 6"));
    view.Command(CM_VIEWDELETE);
    // Delete marking index 5 shows the view's place moved with Next Unread onto the new row.
    QVERIFY(Window().Document().MessageAt(5).isDeleted);
}

void ReadingFlowTest::editedTextIsNotLeftWithoutAsking() {
    MessageViewWindow& view = View(0);
    view.Editor().moveCursor(QTextCursor::End);
    view.Editor().insertPlainText("my note");
    // The Cancel answer is queued before the command so the loss warning raised by Next receives
    // it.
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    view.Command(CM_VIEWNEXT);
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Changes to the text of this window will be lost"});
    // After Cancel the view stays on message 1 with the edit kept at its end.
    QVERIFY(Shown(view).endsWith("my note"));
    // With Ok the same command goes on and replaces the edited text.
    m_test->prompter.AnswerBox(BoxAnswer::Ok);
    view.Command(CM_VIEWNEXT);
    QVERIFY(Shown(view).contains("Body of message 2"));

    // Delete marks at once; the edited text is kept when the user says so.
    view.Editor().insertPlainText("another note");
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    // Delete marks message 2 at once even though Cancel keeps the edited text in view, and no
    // status text is set.
    view.Command(CM_VIEWDELETE);
    QVERIFY(Window().Document().MessageAt(1).isDeleted);
    QVERIFY(Shown(view).contains("another note"));
    QVERIFY(view.statusBar()->currentMessage().isEmpty());
}

QTEST_MAIN(ReadingFlowTest)
#include "ReadingFlowTest.moc"
