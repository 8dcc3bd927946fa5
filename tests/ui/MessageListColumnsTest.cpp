// SPDX-License-Identifier: GPL-3.0-or-later
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"

using namespace tolva;

namespace {

// One message for MboxOf. The from, date and subject values go into their header lines exactly as
// given, so they may hold encoded words, folded continuation lines or nothing at all; an empty
// date still writes a "Date:" line with no value.
struct Mail {
    std::string from;
    std::string date;
    std::string subject;
    // Pasted between Subject and the blank line that ends the headers, so a value without its own
    // trailing \r\n would run into that blank line.
    std::string extra = {};  // more header lines, each ending in \r\n
    // Ends in \r\n so the next message's "From " separator starts on a line of its own.
    std::string body = "Body\r\n";
};

// Joins the mails into one mbox in vector order, so the first mail becomes message 1 in the
// expectations. Every message gets the same "From " separator line and CRLF line ends; an empty
// vector gives an empty string.
std::string MboxOf(const std::vector<Mail>& mails) {
    std::string mbox;
    for (const Mail& m : mails) {
        // The "\r\n" after m.extra is the blank line that separates the headers from the body.
        mbox += "From x@example.org Mon Jan  1 10:00:00 2024\r\nFrom: " + m.from +
                "\r\nDate: " + m.date + "\r\nSubject: " + m.subject + "\r\n" + m.extra + "\r\n" +
                m.body;
    }
    return mbox;
}

using Col = MessageColumnsModel;

}  // namespace

// Each slot starts from a new MainWindowFixture made in init() and dropped in cleanup(), so no
// sort, filter or file is carried from one test to the next.
class MessageListColumnsTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void shortDates_data();
    void shortDates();
    void columnsShowDecodedUnfoldedTextUnreadBoldDeletedGrey();
    void clickingAColumnSortsAndCommandsActOnTheSelectedMessages();
    void threadsAreAToggleThatSurvivesNewMail();
    void filterAsYouTypeAndShowAll();
    void textSearchFindsDecodedBodiesAndCanBeStopped();
    void columnsSortAndThreadsAreRememberedInTheWindowFile();

  private:
    // Writes the mails as the fixture's mailbox file and returns the window that has it open.
    MailListWindow& Open(const std::vector<Mail>& mails);
    // Adds the mails to the end of the open file and lets the window pick them up as new mail.
    void Append(const std::vector<Mail>& mails);
    // The messages (from 1) of the rows, top to bottom.
    std::vector<size_t> Numbers();
    // The display text of one cell in the window's column model, taken in view order after
    // sorting, threading and filtering.
    QString Text(int row, int column) {
        return Window().Columns().index(row, column).data().toString();
    }
    // Finds a status label by its object name, such as "counts" or "lastaction".
    QString Label(const char* name) { return Window().findChild<QLabel*>(name)->text(); }
    // Clicks a header section with a real mouse event, so the header's own sort handling runs and
    // not just the model's.
    void ClickHeader(int column);
    MailListWindow& Window() { return m_window->Window(); }

    std::unique_ptr<MainWindowFixture> m_window;
};

void MessageListColumnsTest::init() {
    m_window = std::make_unique<MainWindowFixture>();
}

void MessageListColumnsTest::cleanup() {
    m_window.reset();
}

MailListWindow& MessageListColumnsTest::Open(const std::vector<Mail>& mails) {
    return m_window->Open(MboxOf(mails));
}

void MessageListColumnsTest::Append(const std::vector<Mail>& mails) {
    // Append mode in binary leaves the existing bytes alone and keeps the \r\n line ends
    // unchanged.
    std::FILE* file = std::fopen(m_window->path.c_str(), "ab");
    const std::string more = MboxOf(mails);
    QCOMPARE(std::fwrite(more.data(), 1, more.size(), file), more.size());
    // Closing flushes the buffered write, so CheckForNewMail reads the whole appended text.
    std::fclose(file);
    Window().CheckForNewMail();
}

std::vector<size_t> MessageListColumnsTest::Numbers() {
    std::vector<size_t> numbers;
    for (int row = 0; row < Window().Columns().rowCount(); ++row) {
        // MessageAt gives a zero-based document index. Adding 1 gives the 1-based numbers used by
        // every expectation and by the Number column.
        numbers.push_back(Window().Columns().MessageAt(row) + 1);
    }
    return numbers;
}

void MessageListColumnsTest::ClickHeader(int column) {
    QHeaderView* header = Window().List().header();
    // The middle of the section in viewport coordinates. sectionViewportPosition follows moved
    // sections and scrolling, but sizes are only real once the window is laid out, which is why
    // the sort test shows the window first.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void MessageListColumnsTest::shortDates_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("shown");
    // Now is 15 Mar 2026 12:00 local time; the dates are written in local time too.
    const QDateTime now(QDate(2026, 3, 15), QTime(12, 0));
    // Builds a header date in local time with a numeric zone. An offset of 3600 s gives "+0100";
    // an offset of -16200 s gives hours -4 as "-04" and minutes abs(-30) as "30", so "-0430". The
    // .left(0) parts add empty strings.
    const auto header = [](const QDateTime& local) {
        return QLocale::c().toString(local, "d MMM yyyy HH:mm:ss ") +
               QString::number(local.offsetFromUtc() >= 0 ? 1 : -1).left(0) +
               local.timeZoneAbbreviation().left(0) +
               QString::asprintf("%+03d%02d", local.offsetFromUtc() / 3600,
                                 std::abs(local.offsetFromUtc() / 60 % 60));
    };
    // Same day as now: only the hour and minute.
    QTest::newRow("today: the time")
        << header(QDateTime(QDate(2026, 3, 15), QTime(9, 5))) << "09:05";
    // Earlier in the same year: day and month without the year.
    QTest::newRow("this year: day and month")
        << header(QDateTime(QDate(2026, 1, 2), QTime(9, 5))) << "2 Jan";
    QTest::newRow("other year: with it")
        << header(QDateTime(QDate(2024, 12, 31), QTime(23, 0))) << "31 Dec 2024";
    // Text that is not a date is shown as written, with the tab turned into a space and the
    // leading blank dropped.
    QTest::newRow("no date: as written") << " sometime\tsoon"
                                         << "sometime soon";
}

void MessageListColumnsTest::shortDates() {
    QFETCH(QString, date);
    QFETCH(QString, shown);
    // ShortDate takes "now" as a parameter, so a fixed moment keeps the expectations from
    // depending on when the test runs.
    const QDateTime now(QDate(2026, 3, 15), QTime(12, 0));
    QCOMPARE(MessageColumnsModel::ShortDate(date.toStdString(), now), shown);
}

void MessageListColumnsTest::columnsShowDecodedUnfoldedTextUnreadBoldDeletedGrey() {
    // Message 1 carries a Latin-1 encoded-word sender, a subject folded with CRLF+space and
    // CRLF+tab, and "Status: RO", which makes it read. Message 2 has no Status line and a quoted
    // display name that contains a comma.
    MailListWindow& window = Open({
        {.from = "=?ISO-8859-1?Q?G=F6ran_Lastname?= <g@example.org>",
         .date = "Mon, 1 Jan 2024 10:00:00 +0000",
         .subject = "[ovs-dev] =?utf-8?q?Remittance_Advice?= for\r\n the second\r\n\tquarter",
         .extra = "Status: RO\r\n"},
        {.from = "\"Adams, Amy\" <amy@example.org>",
         .date = "Tue, 2 Jan 2024 10:00:00 +0000",
         .subject = "Lunch"},
    });
    QCOMPARE(window.Columns().rowCount(), 2);
    QCOMPARE(window.Columns().columnCount(), 6);
    QCOMPARE(Text(0, Col::kNumber), QString("1"));
    // The sender column shows the display name decoded from its encoded word, without the address.
    QCOMPARE(Text(0, Col::kSender), QString::fromUtf8("G\xc3\xb6ran Lastname"));
    // The quotes are removed and the comma inside them stays part of the name.
    QCOMPARE(Text(1, Col::kSender), QString("Adams, Amy"));
    // Each fold becomes one space and the encoded word is decoded in place, with the plain words
    // on both sides kept.
    const QString subject = "[ovs-dev] Remittance Advice for the second quarter";
    QCOMPARE(Text(0, Col::kSubject), subject);
    // The tooltip opens with the full subject and goes on after a newline.
    QVERIFY(window.Columns()
                .index(0, Col::kSubject)
                .data(Qt::ToolTipRole)
                .toString()
                .startsWith(subject + "\n"));
    QCOMPARE(Text(0, Col::kDate), QString("1 Jan 2024"));
    // Mail of another year shows its time in the tooltip at least.
    QVERIFY(window.Columns()
                .index(0, Col::kDate)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QLocale::c().toString(
                    QDateTime::fromSecsSinceEpoch(1704103200).toLocalTime(), "HH:mm")));
    // Message 2 has no Status header, so it is marked new.
    QCOMPARE(Text(1, Col::kMarks), QString("N"));

    // Unread in bold, read not; deleted greyed.
    const auto bold = [&](int row) {
        return window.Columns().index(row, Col::kSubject).data(Qt::FontRole).value<QFont>().bold();
    };
    // Row 0 is not bold because "Status: RO" marked it read.
    QVERIFY(!bold(0));
    QVERIFY(bold(1));
    // No foreground value before the delete, so the view's default colour applies.
    QVERIFY(!window.Columns().index(0, Col::kSubject).data(Qt::ForegroundRole).isValid());
    SelectRows(window, {0});
    window.Command(CM_MSGDELETE);
    // A deleted message takes the palette's disabled text colour.
    QCOMPARE(window.Columns().index(0, Col::kSubject).data(Qt::ForegroundRole).value<QColor>(),
             QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    QCOMPARE(Text(0, Col::kMarks), QString("D"));
    // Row 1 is unread, row 0 is deleted and still selected; no "shown" part appears because no
    // filter is set.
    QCOMPARE(Label("counts"), QString("2 messages, 1 unread, 1 deleted, 1 selected"));
    QCOMPARE(Label("lastaction"), QString("Marked 1 message deleted"));
}

void MessageListColumnsTest::clickingAColumnSortsAndCommandsActOnTheSelectedMessages() {
    // Dates by message: 1 is 3 Jan, 2 is 1 Jan, 3 is 2 Jan, 4 is 4 Jan.
    MailListWindow& window = Open({
        {.from = "Carol <c@x>", .date = "3 Jan 2024 10:00 +0000", .subject = "beta"},
        {.from = "amy <a@x>", .date = "1 Jan 2024 10:00 +0000", .subject = "Re: gamma"},
        {.from = "Bob <b@x>", .date = "2 Jan 2024 10:00 +0000", .subject = "alpha"},
        {.from = "Dave <d@x>", .date = "4 Jan 2024 10:00 +0000", .subject = "delta"},
    });
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ClickHeader(Col::kDate);
    // Ascending by date: 1 Jan (2), 2 Jan (3), 3 Jan (1), 4 Jan (4).
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 3, 1, 4}));
    ClickHeader(Col::kDate);  // again: the other way
    QCOMPARE(Numbers(), (std::vector<size_t>{4, 1, 3, 2}));
    ClickHeader(Col::kSender);
    // amy, Bob, Carol, Dave: lowercase "amy" sorts first, so names are compared without regard to
    // case.
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 3, 1, 4}));
    ClickHeader(Col::kSubject);  // reply prefixes aside
    // alpha (3), beta (1), delta (4), then "Re: gamma" (2) sorted as gamma.
    QCOMPARE(Numbers(), (std::vector<size_t>{3, 1, 4, 2}));
    ClickHeader(Col::kNumber);
    // The Number column brings back file order.
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 2, 3, 4}));

    // Commands take the messages the selected rows show.
    ClickHeader(Col::kDate);
    // Rows show 2,3,1,4 again. Selecting rows 0 and 3 picks messages 2 and 4, which are zero-based
    // indexes 1 and 3.
    window.List().selectionModel()->clearSelection();  // Open selected the first unread
    window.List().selectionModel()->select(window.Columns().index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.List().selectionModel()->select(window.Columns().index(3, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 3}));
    window.Command(CM_MSGDELETE);
    QVERIFY(window.Document().MessageAt(1).isDeleted);
    QVERIFY(window.Document().MessageAt(3).isDeleted);
    QVERIFY(!window.Document().MessageAt(0).isDeleted);
    // The selection still holds the same messages after the delete changed their marks.
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 3}));

    // The order outlives new mail, Save and opening the file again.
    Append({{.from = "Erin <e@x>", .date = "2 Jan 2024 12:00 +0000", .subject = "late"}});
    // Erin's 2 Jan 12:00 falls between message 3 (2 Jan 10:00) and message 1 (3 Jan), and gets
    // number 5.
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 3, 5, 1, 4}));
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 3}));
    window.Command(CM_MAILSAVE);
    // Two of the five messages were deleted, so three are written.
    QCOMPARE(Label("lastaction"), QString("Saved 3 messages"));
    // After Save the messages are renumbered in file order (Carol 1, Bob 2, Erin 3), and the date
    // sort is kept.
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 3, 1}));  // Bob, Erin, Carol
    QCOMPARE(Text(0, Col::kSender), QString("Bob"));
    // Reopening the same path through the file prompt must not reset the sort.
    m_window->test->prompter.AnswerFile(m_window->path);
    window.Command(CM_MAILOPEN);
    QCOMPARE(Text(0, Col::kSender), QString("Bob"));
    QCOMPARE(Text(2, Col::kSender), QString("Carol"));
}

void MessageListColumnsTest::threadsAreAToggleThatSurvivesNewMail() {
    // Message 3 names message 1 in References; message 2 stands alone.
    MailListWindow& window = Open({
        {.from = "a <a@x>",
         .date = "1 Jan 2024 10:00 +0000",
         .subject = "Plan",
         .extra = "Message-ID: <p1@x>\r\n"},
        {.from = "b <b@x>",
         .date = "1 Jan 2024 11:00 +0000",
         .subject = "Other",
         .extra = "Message-ID: <o1@x>\r\n"},
        {.from = "c <c@x>",
         .date = "1 Jan 2024 12:00 +0000",
         .subject = "Re: Plan",
         .extra = "Message-ID: <p2@x>\r\nReferences: <p1@x>\r\n"},
    });
    window.Command(CM_LISTTHREADS);
    QVERIFY(window.Columns().Threaded());
    // The reply is placed under its parent, ahead of message 2, which came earlier in the file.
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 3, 2}));
    // A reply's subject gets a marker character and a space in front.
    QCOMPARE(Text(1, Col::kSubject), QString(QChar(0x21b3)) + " Re: Plan");
    Append({{.from = "d <d@x>",
             .date = "1 Jan 2024 13:00 +0000",
             .subject = "Re: Re: Plan",
             .extra = "Message-ID: <p3@x>\r\nIn-Reply-To: <p2@x>\r\n"}});
    // Message 4 answers message 3 through In-Reply-To and goes under it, one level deeper.
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 3, 4, 2}));
    // Each level deeper adds two spaces before the marker.
    QCOMPARE(Text(2, Col::kSubject), QString("  ") + QChar(0x21b3) + " Re: Re: Plan");
    // SelectRows takes message indexes, so 2 is message 3 whatever its row.
    SelectRows(window, {2});  // by message index: the first reply
    // Deleting and saving removes message 3. Message 4 then becomes number 3 and has lost its
    // parent.
    window.Command(CM_MSGDELETE);
    window.Command(CM_MAILSAVE);
    // The reply whose parent is gone now joins its subject's first message.
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 3, 2}));
    window.Command(CM_LISTTHREADS);
    QVERIFY(!window.Columns().Threaded());
    // Threads off returns to file order.
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 2, 3}));
}

void MessageListColumnsTest::filterAsYouTypeAndShowAll() {
    // Empty dates keep date formatting out of the filter results.
    MailListWindow& window = Open({
        {.from = "=?ISO-8859-1?Q?G=F6ran?= <g@x.org>", .date = "", .subject = "Budget"},
        {.from = "Amy <amy@example.org>", .date = "", .subject = "budget lunch"},
        {.from = "Bob <bob@x.org>", .date = "", .subject = "Plans"},
    });
    // Without this the automatic selection would count as "1 selected" in the status line.
    window.List().selectionModel()->clearSelection();  // Open selected the first unread
    QTest::keyClicks(&window.FilterField(), "BUDG");
    // "BUDG" matches "Budget" and "budget lunch" alike, so the filter ignores case.
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 2}));
    // "2 shown" is added to the counts only while a filter hides rows.
    QCOMPARE(Label("counts"), QString("3 messages, 3 unread, 0 deleted, 0 selected, 2 shown"));
    // Matches message 1 by its decoded sender name, not by the encoded word stored in the file.
    window.FilterField().setText(QString::fromUtf8("g\xc3\xb6ran"));
    QCOMPARE(Numbers(), (std::vector<size_t>{1}));
    window.FilterField().setText("example.org");
    // The filter also looks at addresses: only message 2 is at example.org.
    QCOMPARE(Numbers(), (std::vector<size_t>{2}));
    // Commands still act on what is selected.
    window.List().selectionModel()->select(window.Columns().index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 0 now shows message 2, so the command target is index 1.
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1}));
    window.Command(CM_LISTSHOWALL);
    QCOMPARE(window.FilterField().text(), QString());
    QCOMPARE(Numbers(), (std::vector<size_t>{1, 2, 3}));
}

void MessageListColumnsTest::textSearchFindsDecodedBodiesAndCanBeStopped() {
    // Message 2 holds the words only after quoted-printable decoding, with a soft line break
    // joining them. Message 3 has the first word in its subject only, and message 4 has both in
    // capitals.
    MailListWindow& window = Open({
        {.from = "a <a@x>", .date = "", .subject = "one", .body = "nothing\r\n"},
        {.from = "b <b@x>",
         .date = "",
         .subject = "two",
         .extra = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n",
         .body = "See you at the caf=E9 =\r\ntomorrow\r\n"},
        {.from = "c <c@x>", .date = "", .subject = "Caf\xc3\xa9 plans", .body = "x\r\n"},
        {.from = "d <d@x>", .date = "", .subject = "four", .body = "CAF\xc3\x89 TOMORROW\r\n"},
    });
    window.FilterField().setText(QString::fromUtf8("caf\xc3\xa9 tomorrow"));
    // No column holds both words, so the filter alone shows nothing.
    QCOMPARE(Numbers(), (std::vector<size_t>{}));
    window.Command(CM_LISTSEARCHTEXT);
    // The body search finds message 2 through its decoded body and message 4 ignoring case;
    // message 3 lacks "tomorrow".
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 4}));
    // The search reports progress through the prompter.
    QVERIFY(!m_window->test->prompter.progress.empty());
    QVERIFY(Label("lastaction").startsWith("2 messages with"));
    // Show All: the list whole again, and the status no longer says what was found.
    window.Command(CM_LISTSHOWALL);
    QCOMPARE(Numbers().size(), size_t{4});
    QCOMPARE(Label("lastaction"), QString());
    window.FilterField().setText(QString::fromUtf8("caf\xc3\xa9 tomorrow"));
    // Searching again fills "lastaction" once more before the filter is retyped below.
    window.Command(CM_LISTSEARCHTEXT);
    // Typing again is a new question.
    window.FilterField().setText(QString::fromUtf8("caf\xc3\xa9"));
    // Changing the filter text goes back to column matching: only message 3's subject has the
    // word.
    QCOMPARE(Numbers(), (std::vector<size_t>{3}));
    window.Command(CM_LISTSEARCHTEXT);
    // Column matches stay and body matches are added: 3 from the subject, 2 and 4 from their
    // bodies.
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 3, 4}));
    // Stopped: the list stays as the filter has it.
    window.FilterField().setText("nothing");
    // The prompter reports a stop at once, before any body is read.
    m_window->test->prompter.stopAfter = 0;
    window.Command(CM_LISTSEARCHTEXT);
    QCOMPARE(Label("lastaction"), QString("Search stopped"));
    // Message 1's body holds "nothing", but the stopped search adds no rows to what the filter
    // shows.
    QCOMPARE(Numbers(), (std::vector<size_t>{}));
}

void MessageListColumnsTest::columnsSortAndThreadsAreRememberedInTheWindowFile() {
    {
        // The window the fixture opened at start-up, without a mailbox, is enough to set up the
        // layout.
        MailListWindow& window = Window();
        QHeaderView* header = window.List().header();
        header->resizeSection(Col::kSender, 222);
        // Moves the Size column to the leftmost place on screen.
        header->moveSection(header->visualIndex(Col::kSize), 0);
        window.List().sortByColumn(Col::kSubject, Qt::DescendingOrder);
        window.Command(CM_LISTTHREADS);
        // Closing stores the header layout, sort and thread state.
        window.close();
    }
    // The layout goes to the window-state store, not to the profile's ini file.
    QVERIFY(WindowState::ReadValue("TVlistwin.columns").has_value());
    QVERIFY(!QFile::exists(QString::fromStdString(m_window->profile.IniPath())));
    // A new TestApplication starts over, so the values below can only come from the stored window
    // state.
    m_window->test.reset();
    m_window->test = std::make_unique<TestApplication>();
    m_window->test->app->InitMainWindow();
    QHeaderView* header = Window().List().header();
    QCOMPARE(header->sectionSize(Col::kSender), 222);
    QCOMPARE(header->visualIndex(Col::kSize), 0);
    QCOMPARE(header->sortIndicatorSection(), int(Col::kSubject));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(header->sectionResizeMode(Col::kSubject), QHeaderView::Stretch);
    QVERIFY(Window().Columns().Threaded());
    Open({{.from = "a <a@x>", .date = "", .subject = "a"},
          {.from = "b <b@x>", .date = "", .subject = "b"}});
    // With threads on and Subject descending, "b" (2) comes before "a" (1).
    QCOMPARE(Numbers(), (std::vector<size_t>{2, 1}));
}

QTEST_MAIN(MessageListColumnsTest)
#include "MessageListColumnsTest.moc"
