// SPDX-License-Identifier: GPL-3.0-or-later
// The list's keys made in the background while the list is looked at: a command or new mail
// that comes meanwhile leaves a list in the right order, never keys of other records.
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>
#include <chrono>
#include <thread>

#include "TempDir.h"
#include "ThreadedMailbox.h"
#include "UiTestSupport.h"
#include "listing/MessageOrder.h"
#include "listing/MessageSearch.h"
#include "platform/File.h"
#include "ui/CommandIds.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"

using namespace tolva;

namespace {

// The number is large enough that preparing the keys is still running 40 ms after opening; the
// test checks this before it sends its command.
constexpr size_t kMessages = 20000;

// Delivers a reply to message m5 the way Python's mailbox module does: locked, at the end.
void DeliverReplyWithPython(const std::string& path, const std::string& subject) {
    // The script locks the mbox, appends one message and flushes before unlocking, writing the
    // file as another program would while the window has it open. Its In-Reply-To makes it a reply
    // in m5's thread.
    const std::string script =
        "import mailbox, email.message, sys\n"
        "box = mailbox.mbox(sys.argv[1], create=False)\n"
        "box.lock()\n"
        "m = email.message.EmailMessage()\n"
        "m['From'] = 'Zed <zed@example.org>'\n"
        "m['Subject'] = sys.argv[2]\n"
        "m['Date'] = 'Mon, 1 Jan 2024 09:00:00 +0000'\n"
        "m['In-Reply-To'] = '<m5@gen>'\n"
        "m.set_content('Arrived while the keys were made')\n"
        "box.add(m)\n"
        "box.flush()\n"
        "box.unlock()\n";
    // The script reaches python3 through the SCRIPT environment variable, which the shell expands
    // inside double quotes, so its newlines and quotes need no escaping. The path and subject are
    // single-quoted, so they must not contain single quotes themselves.
    const std::string command = "python3 -c \"$SCRIPT\" '" + path + "' '" + subject + "'";
    ::setenv("SCRIPT", script.c_str(), 1);
    // std::system waits for the script to finish, so the message is on disk before the caller
    // checks for new mail. An exit status other than 0, including a missing python3, fails the
    // test.
    QCOMPARE(std::system(command.c_str()), 0);
}

// The list's rows as "message/depth", and the same made by keys made on demand.
std::vector<std::string> ListedRows(MailListWindow& window) {
    std::vector<std::string> rows;
    MessageColumnsModel& columns = window.Columns();
    // Rows are read in display order: MessageAt gives the record number shown in a row and DepthAt
    // gives its thread depth.
    for (int row = 0; row < columns.rowCount(); ++row) {
        rows.push_back(std::to_string(columns.MessageAt(row)) + "/" +
                       std::to_string(columns.DepthAt(row)));
    }
    return rows;
}

std::vector<std::string> RowsOnDemand(const MailFile& file, const OrderSettings& settings,
                                      const std::string& filterText) {
    // A new MessageOrder and ListFilter are built from the file as it is now, so nothing from the
    // window's background work can leak into the expected rows.
    MessageOrder order;
    ListFilter filter;
    // Thread fields are read only when threading is asked for, just as the arrangement uses them
    // only then.
    if (settings.threads) {
        order.ReadThreadFields(file);
    }
    const std::vector<char> shown = filter.Matches(file, filterText);
    // The match vector is passed only for a non-empty filter text; a null pointer means every
    // message is shown.
    const Arrangement arranged =
        order.Arrange(file, settings, filterText.empty() ? nullptr : &shown);
    std::vector<std::string> rows;
    for (size_t r = 0; r < arranged.messages.size(); ++r) {
        rows.push_back(std::to_string(arranged.messages[r]) + "/" +
                       std::to_string(arranged.depths.empty() ? 0 : arranged.depths[r]));
    }
    return rows;
}

}  // namespace

class ListPreparationTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls init and cleanup around every test function and every data row, so each row
    // starts with a newly opened fixture.
    void init();
    void cleanup();

    void aCommandMidwayLeavesTheListInOrder_data();
    void aCommandMidwayLeavesTheListInOrder();
    void aMessageStillBeingWrittenIsSortedByWhatItBecame();
    void closingTheWindowStopsTheWork();

  private:
    MailListWindow& Open(const std::string& contents);
    // Lets the work end, then sorts, threads and filters the list as the user would, each
    // compared with keys made on demand from the records as they are now.
    void CheckArrangements(MailListWindow& window);

    // The fixture is created in init and reset in cleanup. Its test member is also reset early by
    // closingTheWindowStopsTheWork.
    std::unique_ptr<MainWindowFixture> m_window;
};

void ListPreparationTest::init() {
    m_window = std::make_unique<MainWindowFixture>();
}

void ListPreparationTest::cleanup() {
    m_window.reset();
}

MailListWindow& ListPreparationTest::Open(const std::string& contents) {
    return m_window->Open(contents);
}

void ListPreparationTest::CheckArrangements(MailListWindow& window) {
    // The comparisons are valid only once the background keys are complete, so this waits up to 60
    // seconds for that.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Columns().Preparing(), 60000);
    const MailFile& file = window.Document();
    struct Step {
        const char* name;
        std::function<void()> act;
        OrderSettings settings;
        std::string filter{};
    };
    // The steps build on one another. Threading is turned on in the third step and is still on in
    // the filter step, which is why the filter step's settings keep threads set.
    const Step steps[] = {
        {.name = "sort by subject",
         .act =
             [&] { window.List().sortByColumn(MessageColumnsModel::kSubject, Qt::AscendingOrder); },
         .settings = {.column = SortColumn::Subject}},
        {.name = "sort by sender, down",
         .act =
             [&] { window.List().sortByColumn(MessageColumnsModel::kSender, Qt::DescendingOrder); },
         .settings = {.column = SortColumn::Sender, .descending = true}},
        {.name = "thread view by date",
         .act =
             [&] {
                 window.List().sortByColumn(MessageColumnsModel::kDate, Qt::AscendingOrder);
                 window.Command(CM_LISTTHREADS);
             },
         .settings = {.column = SortColumn::Date, .threads = true}},
        {.name = "filtered",
         .act = [&] { window.FilterField().setText("budget"); },
         .settings = {.column = SortColumn::Date, .threads = true},
         .filter = "budget"},
    };
    for (const Step& step : steps) {
        step.act();
        QVERIFY2(ListedRows(window) == RowsOnDemand(file, step.settings, step.filter), step.name);
    }
    // The window is put back to unfiltered and unthreaded number order. CM_LISTTHREADS is sent
    // again to turn off the threading from the third step.
    window.FilterField().clear();
    window.Command(CM_LISTTHREADS);
    window.List().sortByColumn(MessageColumnsModel::kNumber, Qt::AscendingOrder);
}

// Each row names the command that arrives while the keys are still being made.
void ListPreparationTest::aCommandMidwayLeavesTheListInOrder_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("delete") << "delete";
    QTest::newRow("new mail") << "new mail";
    QTest::newRow("save") << "save";
    QTest::newRow("open another file") << "open";
}

void ListPreparationTest::aCommandMidwayLeavesTheListInOrder() {
    QFETCH(QString, command);
    MailListWindow& window = Open(ThreadedMailbox(kMessages));
    QCOMPARE(window.Document().Count(), kMessages);
    if (command == "save") {
        // Deleted messages go with the save: every record after them moves.
        SelectRows(window, {0, 1, 2, 3, 5, 8, 13, 21, 34, 55});
        window.Command(CM_MSGDELETE);
    }
    // The work makes some keys; the window takes them when the command comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // This check confirms the command really arrives midway. If preparation had already finished,
    // the test would not exercise what it is meant to.
    QVERIFY(window.Columns().Preparing());
    if (command == "delete") {
        SelectRows(window, {3, 4, 5});
        window.Command(CM_MSGDELETE);
        // Record 4 is deleted because, while the list is still in number order, rows 3 to 5 are
        // records 3 to 5.
        QVERIFY(window.Document().MessageAt(4).isDeleted);
    } else if (command == "new mail") {
        // The message is appended to the file the fixture opened, so the window must pick up one
        // extra record.
        DeliverReplyWithPython(m_window->path, "Re: budget 5");
        window.CheckForNewMail();
        QCOMPARE(window.Document().Count(), kMessages + 1);
    } else if (command == "save") {
        window.Command(CM_MAILSAVE);
        // The save ran without asking any question, and the count confirms that exactly the ten
        // marked records went.
        QVERIFY(m_window->test->prompter.boxes.empty());
        QCOMPARE(window.Document().Count(), kMessages - 10);
    } else {
        // The scripted file answer makes the Open dialog return a second mail file with half as
        // many messages.
        m_window->test->prompter.AnswerFile(
            m_window->dir.Write("other", ThreadedMailbox(kMessages / 2, 3)));
        window.Command(CM_MAILOPEN);
        QCOMPARE(window.Document().Count(), kMessages / 2);
    }
    CheckArrangements(window);
}

void ListPreparationTest::aMessageStillBeingWrittenIsSortedByWhatItBecame() {
    // Read while its delivery was under way: the last message had no subject yet.
    const std::string last =
        "From zed@example.org Mon Jan  1 00:00:00 2024\nFrom: Zed <zed@example.org>\n";
    // The extra message becomes record kMessages, the last one, since records count from 0.
    MailListWindow& window = Open(ThreadedMailbox(kMessages) + last);
    QCOMPARE(window.Document().Count(), kMessages + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Columns().Preparing(), 60000);
    window.List().sortByColumn(MessageColumnsModel::kSubject, Qt::AscendingOrder);
    // At this point the last record has no Subject header.
    QCOMPARE(window.Columns().MessageAt(0), kMessages);  // no subject sorts first
    {
        // The block ends before the window checks for new mail, so the File object is gone by
        // then.
        File file = File::OpenAppend(m_window->path);
        // The appended text finishes the last message's headers with a Subject, then a blank line
        // and a body.
        QVERIFY(file.WriteAll("Subject: zzz last of all\n\nThe rest of it\n\n"));
    }
    window.CheckForNewMail();
    // The count is unchanged, so the completed message was read again as the same record and not
    // added as a new one.
    QCOMPARE(window.Document().Count(), kMessages + 1);
    QCOMPARE(window.Document().MessageAt(kMessages).Subject(), std::string("zzz last of all"));
    // Its new subject sorts late, so the record must have moved off the first row instead of
    // keeping the key it had when it had no subject.
    QVERIFY(window.Columns().MessageAt(0) != kMessages);
    QVERIFY(ListedRows(window) ==
            RowsOnDemand(window.Document(), {.column = SortColumn::Subject}, ""));
    // The list goes back to number order before CheckArrangements, whose first step sorts by
    // subject itself.
    window.List().sortByColumn(MessageColumnsModel::kNumber, Qt::AscendingOrder);
    CheckArrangements(window);
}

void ListPreparationTest::closingTheWindowStopsTheWork() {
    MailListWindow& window = Open(ThreadedMailbox(kMessages));
    // The work must still be running for the test to show that tearing down stops it.
    QVERIFY(window.Columns().Preparing());
    // No check follows. The test passes if destroying the application while the keys are being
    // made returns without hanging or crashing, and cleanup then drops the rest of the fixture.
    m_window->test.reset();  // the records go with the window, the work first
}

QTEST_MAIN(ListPreparationTest)
#include "ListPreparationTest.moc"
