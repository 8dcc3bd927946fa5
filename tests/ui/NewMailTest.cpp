// SPDX-License-Identifier: GPL-3.0-or-later
#include <QListView>
#include <QtTest>

#include "LockHolder.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "mailstore/ListLine.h"
#include "platform/File.h"
#include "ui/CommandIds.h"
#include "ui/main/ListLineDelegate.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"

using namespace tolva;

namespace {

// Builds mbox text, delivers mail into an open mailbox file from outside, and checks that the main
// window's list takes the new mail in, waits out an unfinished delivery, and asks before rereading
// a file that changed in any other way. Each test gets a fresh MainWindowFixture from init(),
// which cleanup() destroys, so no window, file or scripted answer carries over between tests. Open
// writes the given contents as the fixture's mailbox and returns its list window; Select picks
// rows in the application's main window. List rows are tab-separated text whose second field holds
// the flags that Flags reads back.
std::string Message(int number) {
    const std::string n = std::to_string(number);
    return "From s" + n + "@example.org Mon Jan  1 10:00:00 2024\r\nFrom: Sender " + n + " <s" + n +
           "@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nSubject: Message " + n +
           "\r\n\r\nBody " + n + "\r\n";
}

// Concatenates Message(first) through Message(last); an empty string when first > last.
std::string Mailbox(int first, int last) {
    std::string mbox;
    for (int i = first; i <= last; ++i) {
        mbox += Message(i);
    }
    return mbox;
}

// Delivers a message the way Python's mailbox module does: locked, at the end of the file.
void DeliverWithPython(const std::string& path, const std::string& subject) {
    // The script takes the mailbox path and subject as argv[1] and argv[2], locks the box for the
    // whole add, and flushes before unlocking, so the file is complete once the lock is free.
    const std::string script =
        "import mailbox, email.message, sys\n"
        "box = mailbox.mbox(sys.argv[1], create=False)\n"
        "box.lock()\n"
        "m = email.message.EmailMessage()\n"
        "m['From'] = 'new@example.org'\n"
        "m['Subject'] = sys.argv[2]\n"
        "m.set_content('Arrived while the list was open')\n"
        "box.add(m)\n"
        "box.flush()\n"
        "box.unlock()\n";
    // The script is passed through the SCRIPT environment variable and expanded by the shell
    // inside double quotes, so its quotes and newlines need no escaping on the command line.
    const std::string command = "python3 -c \"$SCRIPT\" '" + path + "' '" + subject + "'";
    ::setenv("SCRIPT", script.c_str(), 1);
    // A nonzero exit status from python3 or the shell fails the test that called this helper.
    QCOMPARE(std::system(command.c_str()), 0);
}

QByteArray Flags(MailListWindow& window, int row) {
    // Takes field 1 of the row's display text split on tabs, e.g. "ND" for a row that is unread
    // and marked deleted.
    return window.Model().index(row).data().toByteArray().split('\t').at(1);
}

}  // namespace

class NewMailTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void mailDeliveredWhileOpenIsListedAndSaved();
    void aDeliveryUnderWayIsTakenWhenItIsComplete();
    void anyOtherChangeOffersToOpenTheFileAgain();
    void numberColumnAndMarksAreNeverCut();

  private:
    MailListWindow& Open(const std::string& contents);
    void Select(std::initializer_list<int> rows);

    // Recreated for each test, so each test opens its own file and prompter.
    std::unique_ptr<MainWindowFixture> m_window;
};

void NewMailTest::init() {
    m_window = std::make_unique<MainWindowFixture>();
}

void NewMailTest::cleanup() {
    m_window.reset();
}

MailListWindow& NewMailTest::Open(const std::string& contents) {
    return m_window->Open(contents);
}

void NewMailTest::Select(std::initializer_list<int> rows) {
    SelectRows(*m_window->test->app->MainWindow(), rows);
}

void NewMailTest::mailDeliveredWhileOpenIsListedAndSaved() {
    MailListWindow& window = Open(Mailbox(1, 3));
    // The title counts unread messages after the file path.
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (3 unread)");
    Select({0});
    // Deleting row 0 leaves it listed and unread ("ND"), but the count drops to 1 below: viewing
    // row 1 clears one more, and a deleted message is not counted.
    window.Command(CM_MSGDELETE);
    Select({1});
    window.Command(CM_MSGVIEW);
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (1 unread)");

    // Two separate locked deliveries; the window must pick both up without a prompt.
    DeliverWithPython(m_window->path, "First new");
    DeliverWithPython(m_window->path, "Second new");
    // QTRY_ polls while the event loop runs, so the window's own new-mail check has to add the
    // rows.
    QTRY_COMPARE(window.Model().rowCount(), 5);
    QVERIFY(window.Model().index(3).data().toByteArray().contains("First new"));
    QVERIFY(window.Model().index(4).data().toByteArray().contains("Second new"));
    QCOMPARE(Flags(window, 0), QByteArray("ND"));
    QCOMPARE(Flags(window, 1), QByteArray("Y "));
    QCOMPARE(Flags(window, 3), QByteArray("N "));
    // 3 unread = the old message 3 plus the two new ones.
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (3 unread)");
    // Still modified from the earlier delete; new mail does not clear or replace that state.
    QVERIFY(window.Document().IsModified());
    QVERIFY(m_window->test->prompter.boxes.empty());

    // The new messages are read and saved like the others.
    Select({4});
    window.Command(CM_MSGVIEW);
    // Saving drops the deleted message 1, so four rows remain: Message 2, Message 3, First new,
    // Second new.
    window.Command(CM_MAILSAVE);
    QVERIFY(m_window->test->prompter.boxes.empty());
    const std::string saved = TempDir::Read(m_window->path);
    QVERIFY(saved.find("Subject: Message 1\r\n") == std::string::npos);
    for (const char* kept : {"Subject: Message 2", "Subject: Message 3", "Subject: First new",
                             "Subject: Second new", "Arrived while the list was open"}) {
        QVERIFY2(saved.find(kept) != std::string::npos, kept);
    }
    // After the save, rows move up by one: the viewed Message 2 is row 0, First new is row 2 and
    // the just-viewed Second new is row 3.
    QCOMPARE(window.Model().rowCount(), 4);
    QCOMPARE(Flags(window, 0), QByteArray("Y "));
    QCOMPARE(Flags(window, 2), QByteArray("N "));
    QCOMPARE(Flags(window, 3), QByteArray("Y "));
}

void NewMailTest::aDeliveryUnderWayIsTakenWhenItIsComplete() {
    MailListWindow& window = Open(Mailbox(1, 2));
    {
        // The transport holds the file while it writes: nothing is taken before it is done.
        ChildProcess delivery = HoldFcntlLock(m_window->path);
        // The append is written while another process still holds the fcntl lock on the file.
        File file = File::OpenAppend(m_window->path);
        QVERIFY(file.WriteAll(Message(3)));
        window.CheckForNewMail();
        QCOMPARE(window.Model().rowCount(), 2);
        // Release ends the lock holder; 0 is its exit status.
        QCOMPARE(delivery.Release(), 0);
    }
    window.CheckForNewMail();
    QCOMPARE(window.Model().rowCount(), 3);

    // Half a message (no line end yet) waits for the rest.
    const std::string fourth = Message(4);
    File file = File::OpenAppend(m_window->path);
    // The first 60 bytes end inside the "From:" header line, 14 bytes past the 46-byte envelope
    // line of message 4.
    QVERIFY(file.WriteAll(fourth.substr(0, 60)));
    window.CheckForNewMail();
    QCOMPARE(window.Model().rowCount(), 3);
    QVERIFY(file.WriteAll(fourth.substr(60)));
    window.CheckForNewMail();
    QCOMPARE(window.Model().rowCount(), 4);
    QCOMPARE(window.Document().MessageAt(3).Subject(), std::string("Message 4"));
    // Message 3 keeps its own size: the partial fourth message was never added to it.
    QCOMPARE(window.Document().MessageAt(2).size, Message(3).size());
    QVERIFY(m_window->test->prompter.boxes.empty());
}

void NewMailTest::anyOtherChangeOffersToOpenTheFileAgain() {
    MailListWindow& window = Open(Mailbox(1, 3));
    // Rewritten in place by another reader: same size, other bytes.
    std::string changed = Mailbox(1, 3);
    // "Body 2" and "BODY 2" are both 6 bytes, so the file keeps its size and only its contents
    // differ.
    changed.replace(changed.find("Body 2"), 6, "BODY 2");
    m_window->dir.Write("inbox", changed);
    m_window->test->prompter.AnswerBox(BoxAnswer::No);
    // The change is found on the next check; the scripted No keeps the list as it was.
    window.CheckForNewMail();
    QCOMPARE(m_window->test->prompter.boxes.size(), size_t{1});
    const ScriptedPrompter::Box& box = m_window->test->prompter.boxes[0];
    QVERIFY(box.text.starts_with("The mail file was changed by another program since it was read"));
    QVERIFY(box.buttons == BoxButtons::YesNo);
    // Said once, not again at every look.
    window.CheckForNewMail();
    QCOMPARE(m_window->test->prompter.boxes.size(), size_t{1});

    // Shortened: asked again after a new open; Yes reads it again.
    m_window->dir.Write("inbox", Mailbox(1, 1));
    m_window->test->prompter.AnswerBox(BoxAnswer::Yes);
    Open(Mailbox(1, 2));
    m_window->dir.Write("inbox", Mailbox(1, 1));
    // The scripted Yes rereads the one-message file in place of the two-message list.
    window.CheckForNewMail();
    QCOMPARE(m_window->test->prompter.boxes.size(), size_t{2});
    QCOMPARE(window.Model().rowCount(), 1);
    // Read again, it is still that file: titled so, saved to it, and new mail is taken in.
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (1 unread)");
    DeliverWithPython(m_window->path, "After the reopen");
    window.CheckForNewMail();
    QCOMPARE(window.Model().rowCount(), 2);
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (2 unread)");
    Select({0});
    window.Command(CM_MSGDELETE);
    const size_t dialogs = m_window->test->prompter.fileDialogs.size();
    window.Command(CM_MAILSAVE);
    // Saving after the reread goes straight to the same path: no file dialog and no further box.
    QCOMPARE(m_window->test->prompter.fileDialogs.size(), dialogs);
    QCOMPARE(m_window->test->prompter.boxes.size(), size_t{2});
    QVERIFY(TempDir::Read(m_window->path).find("Subject: After the reopen") != std::string::npos);
    QVERIFY(TempDir::Read(m_window->path).find("Subject: Message 1\r\n") == std::string::npos);
}

void NewMailTest::numberColumnAndMarksAreNeverCut() {
    struct Case {
        const char* name;
        int messages;
        QString number;
    };
    // The expected number is the last row's 1-based number plus a colon, four and six digits wide.
    const Case cases[] = {
        {.name = "1,000", .messages = 1000, .number = "1000:"},
        {.name = "200,000", .messages = 200000, .number = "200000:"},
    };
    for (const Case& c : cases) {
        std::string mbox;
        // Each message's text is more than 40 bytes, so this reserve is only a first allocation
        // for the string.
        mbox.reserve(static_cast<size_t>(c.messages) * 40);
        const std::string subject(60, 's');
        for (int i = 0; i < c.messages; ++i) {
            mbox +=
                "From a@b Mon Jan  1 10:00:00 2024\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n"
                "Subject: " +
                subject + "\n\nx\n";
        }
        MailListWindow& window = Open(mbox);
        QCOMPARE(window.Model().rowCount(), c.messages);
        const int last = c.messages - 1;
        window.Document().MarkDeleted(static_cast<size_t>(last));  // unread and deleted
        QStyleOptionViewItem option;
        option.initFrom(&window.List());
        // A 400 by 20 pixel line is too narrow for every field; the date is cut to "Mon, 1 Jan"
        // while the number and the two-character flags stay whole.
        option.rect = QRect(0, 0, 400, 20);
        const QStringList shown = ListLineDelegate::ShownFields(option, window.Model().index(last));
        QVERIFY2(shown.value(0) == c.number, c.name);
        QVERIFY2(shown.value(1) == "ND", c.name);
        QVERIFY2(shown.value(2) == "Mon, 1 Jan", c.name);
        // The date and the whole subject are the line's tooltip.
        QVERIFY2(window.Model().index(last).data(Qt::ToolTipRole).toString() ==
                     QString::fromStdString("Mon, 1 Jan 2024 10:00:00 +0000\n" + subject),
                 c.name);
    }
}

QTEST_MAIN(NewMailTest)
#include "NewMailTest.moc"
