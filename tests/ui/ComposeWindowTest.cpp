// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "mailstore/MailFile.h"
#include "outgoing/DraftStore.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/HeaderDialog.h"
#include "ui/compose/RecipientFields.h"
#include "ui/compose/SpellChecker.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/queue/QueueWindow.h"

using namespace tolva;

namespace {

// One mailbox message with a From_ separator line, CRLF line ends and a body of two lines around
// an empty one. replyWindow expects this body to be quoted as "> a", ">" and "> b": the empty line
// becomes a bare ">" with no trailing space.
const std::string kAnswered =
    "From bob@far.org Mon Jan  1 10:00:00 2024\r\n"
    "From: Bob Smith <bob@far.org>\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "Subject: lunch\r\n"
    "\r\n"
    "a\r\n"
    "\r\n"
    "b\r\n";

// Returns the names in a queue folder, sorted, so tests can compare them with a fixed vector.
// directory_iterator throws filesystem_error if the folder cannot be opened, so callers only pass
// folders that should exist, including failed/ after it has been emptied.
std::vector<std::string> QueueFiles(const std::string& queue) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(queue)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted; otherwise the vector
    // comparisons would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// The header dialog's answer: recipients typed and added one by one, then a subject, Done.
void FillHeaders(QDialog& dialog, const QStringList& recipients, const QString& subject) {
    // A reference dynamic_cast throws std::bad_cast when the dialog is not a HeaderDialog, so a
    // wrong dialog fails the test loudly instead of being filled in by mistake.
    auto& headers = dynamic_cast<HeaderDialog&>(dialog);
    for (const QString& recipient : recipients) {
        // Each recipient goes into the To box's edit text and is then added with IDC_ADD, as a
        // user would type a name and press Add. An empty list adds nothing and leaves the dialog's
        // existing entries.
        headers.ToBox().setEditText(recipient);
        headers.Command(IDC_ADD);
    }
    headers.Item<QLineEdit>(IDC_SUBJECT)->setText(subject);
    // The subject is set before IDOK so that Done reads it with the recipients.
    headers.Command(IDOK);
}

// Types text into the window key by key, Return for every line break.
void Type(ComposeWindow& window, const QString& text) {
    // Works one QChar at a time, so a character outside the BMP would be sent as two surrogate
    // events.
    for (QChar c : text) {
        // A line break is sent as Return so the editor starts a new block; the buffer then holds
        // CRLF, as failedSendKeepsTheWindowAndTheTextAsTyped shows with "first line\r\nsecond".
        if (c == '\n') {
            QTest::keyClick(&window.Editor(), Qt::Key_Return);
            continue;
        }
        // Key events that carry any character, not only ASCII ones.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers at once, so the text is in the buffer when Type returns and tests can
        // read Buffer() right away.
        QApplication::sendEvent(&window.Editor(), &press);
        QApplication::sendEvent(&window.Editor(), &release);
    }
}

// An application object that remembers the windows it was asked to make, in order.
struct RecordingApplication : MailApplication {
    using MailApplication::MailApplication;
    // QPointer entries turn null when a window is deleted, so the list keeps every window made, in
    // order, without dangling pointers, even after Send! has closed one.
    std::vector<QPointer<QWidget>> made;
    // Records the window first and then hands it on to the base class, so windows are still made
    // exactly as before.
    bool MakeWindow(QWidget* window) override {
        made.emplace_back(window);
        return MailApplication::MakeWindow(window);
    }
};

// Builds one numbered mbox message. For n = 3 the sender is s3@far, the subject "Message 3" and
// the body "Body 3". Joining several of them gives a mailbox with one list row per message, row 0
// being Message(1).
std::string Message(int n) {
    const std::string number = std::to_string(n);
    return "From s" + number + "@far Mon Jan  1 10:00:00 2024\r\nFrom: s" + number +
           "@far\r\nSubject: Message " + number + "\r\n\r\nBody " + number + "\r\n";
}

}  // namespace

// Each private slot is a test that QtTest runs between init and cleanup, so every test starts with
// a new application, profile and queue folder.
class ComposeWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void newMessageWindow();
    void sendQueuesTheMessageAndCloses();
    void failedSendKeepsTheWindowAndTheTextAsTyped();
    void closingAnUnsentMessageAsks();
    void sendWithoutRecipientsKeepsTheWindow();
    void sendDeliversRightAwayWhenAsked();
    void replyWindow();
    void replyToOpensOneWindowPerSelectedMessage();
    void replyOutlivesTheMainWindowsRecords();
    void closingTheProgramAsksEveryUnsentMessage();
    void optionsMenuOpensTheSettingsDialogs();
    void includeFileAsksInMailDirAndInsertsAtTheCaret();
    void includeFileDialogErrors();
    void textGoesOutAsUtf8WhateverWasIncluded();
    void nulSignGoesOutAsItself();
    void saveRemembersTheFileName();
    void untouchedWindowClosesWithoutAsking();
    void signatureStartsANewMessage();
    void attachedFilesAreListedRemovableAndSent();
    void aRefusedDeliveryIsShownOnceWithTheReason();
    void aQueuedMessageIsTakenBackForEditing();
    void queueWindowDeleteActsOnTheQueueAsItIsAfterTheBox();
    void fieldsAndTheHeaderDialogAgree();
    void replyAllAndForwardsFromTheListAndTheView();
    void aDraftIsSavedContinuedAndSent();
    void aKilledWindowLosesAtMostTheAutosaveInterval();
    void spellingIsCheckedAsYouType();

  private:
    // Returns null when the header dialog was not shown exactly once or when not exactly one new
    // window was made, so callers can QVERIFY the result.
    ComposeWindow* OpenSendWindow(const QStringList& recipients, const QString& subject);
    MailListWindow& Main() { return *TheApplication->MainWindow(); }
    MailListWindow& OpenMailbox(const std::string& contents);
    void Select(std::initializer_list<int> rows);
    // This static_cast is valid only because init puts a RecordingApplication into m_test->app.
    RecordingApplication& App() { return static_cast<RecordingApplication&>(*m_test->app); }

    // Owns the application and its scripted prompter; resetting it in cleanup closes any windows
    // that are left.
    std::unique_ptr<TestApplication> m_test;
    std::unique_ptr<TempProfile> m_profile;
    // Path of the queue folder inside the temporary profile; it is also written as the MailQueue
    // setting.
    std::string m_queue;
};

// The recording application replaces the default one, and TheApplication is pointed at it before
// InitMainWindow. Windows made through TheApplication therefore pass through the MakeWindow
// override and land in made.
void ComposeWindowTest::init() {
    m_test = std::make_unique<TestApplication>();
    m_test->app = std::make_unique<RecordingApplication>("TolvaMail", m_test->prompter);
    TheApplication = m_test->app.get();
    TheApplication->InitMainWindow();
    m_profile = std::make_unique<TempProfile>();
    // The queue folder sits inside the profile, so each test starts with an empty queue.
    m_queue = m_profile->Dir().File("queue");
    ::mkdir(m_queue.c_str(), 0700);
    ProfileSettings::WriteSetting("UserName", "amy");
    ProfileSettings::WriteSetting("HostName", "pc");
    ProfileSettings::WriteSetting("DomainName", ".example.org");
    ProfileSettings::WriteSetting("MailQueue", m_queue);
    // MailDir is the profile folder itself. That is where Include File's dialog starts, and where
    // Save Draft writes the Drafts file.
    ProfileSettings::WriteSetting("MailDir", m_profile->Dir().Path());
    // Autosaved drafts of one test are no leftovers of the next.
    ::setenv("XDG_STATE_HOME", m_profile->Dir().File("state").c_str(), 1);
    // This machine's transport is no place for test mail.
    ProfileSettings::WriteSetting("DeliverAfterSend", "0");
}

// The order matters: the application goes first, so the profile and its settings still exist while
// the remaining windows close.
void ComposeWindowTest::cleanup() {
    m_test.reset();  // closes the windows that are left, without asking
    m_profile.reset();
}

// Message / Send... in the main window, the header dialog answered.
ComposeWindow* ComposeWindowTest::OpenSendWindow(const QStringList& recipients,
                                                 const QString& subject) {
    // The driver answers the header dialog as soon as it opens during trigger(). handled counts
    // the dialogs it saw. The lambda captures by reference, which is valid because trigger()
    // returns before this function does.
    ModalDriver headers([&](QDialog& dialog) { FillHeaders(dialog, recipients, subject); });
    // The count taken before the command lets the check below require exactly one new window, and
    // lets back() be that window.
    const size_t before = App().made.size();
    FindCommand(Main(), CM_MSGSEND)->trigger();
    if (headers.handled != 1 || App().made.size() != before + 1) {
        return nullptr;
    }
    // qobject_cast yields null if the newest window is not a ComposeWindow, or if it has already
    // been deleted and the QPointer is empty.
    return qobject_cast<ComposeWindow*>(App().made.back().data());
}

// AnswerFile queues this path for the next file dialog, which is the one CM_MAILOPEN shows. The
// contents are written to "inbox" in the profile first, and Write returns that path.
MailListWindow& ComposeWindowTest::OpenMailbox(const std::string& contents) {
    m_test->prompter.AnswerFile(m_profile->Dir().Write("inbox", contents));
    Main().Command(CM_MAILOPEN);
    return Main();
}

void ComposeWindowTest::Select(std::initializer_list<int> rows) {
    SelectRows(Main(), rows);
}

void ComposeWindowTest::newMessageWindow() {
    {
        ModalDriver headers([](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Message Header"));
            QVERIFY(qobject_cast<ComposeWindow*>(dialog.parentWidget()) != nullptr);
            QVERIFY(dialog.parentWidget()->isVisible());
            dialog.reject();  // however the dialog ends, the window stays
        });
        FindCommand(Main(), CM_MSGSEND)->trigger();
        QCOMPARE(headers.handled, 1);
    }
    // Only the compose window is counted; the header dialog does not go through MakeWindow.
    QCOMPARE(App().made.size(), size_t{1});
    auto* window = qobject_cast<ComposeWindow*>(App().made[0].data());
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Send Message"));
    QCOMPARE(window->objectName(), QString("TVsendwin"));
    QVERIFY(window->parentWidget() == nullptr);
    QVERIFY(window->toList.IsEmpty());
    QVERIFY(!window->sent);
    // Menu 300 as the template lists it, Orig Message grayed.
    QMenuBar menu300;
    // The reference bar is built from the MENU_COMPOSE template for the same window, and the two
    // bars are compared through their text dumps.
    QVERIFY(BuildMenuBar(MENU_COMPOSE, menu300, *window));
    QCOMPARE(DumpMenuBar(*window->menuBar()), DumpMenuBar(menu300));
    QVERIFY(!FindCommand(*window, CM_INCLUDEORIG)->isEnabled());
    QCOMPARE(window->menuBar()->actions().last()->text(), QString("&Send!"));

    // Headers... opens the dialog again on the same recipients.
    ModalDriver again([](QDialog& dialog) { FillHeaders(dialog, {"bob@far"}, "Hi"); });
    FindCommand(*window, CM_HEADERS)->trigger();
    QCOMPARE(again.handled, 1);
    QCOMPARE(window->toList.Count(), size_t{1});
    QCOMPARE(window->toList.subject, std::string("Hi"));
}

// With DeliverAfterSend=1 the queue runner beside the program hands the message to the
// transport right after Send!, while the window goes on.
void ComposeWindowTest::sendDeliversRightAwayWhenAsked() {
    // The fake transport copies its input to sent.part and then renames it. The file named sent
    // therefore appears only once it is complete, and the wait on its existence never reads half a
    // message.
    const std::string sent = m_profile->Dir().File("sent");
    const std::string sendmail = m_profile->Dir().Write(
        "sendmail", "#!/bin/sh\ncat >" + sent + ".part && mv " + sent + ".part " + sent + "\n");
    ::chmod(sendmail.c_str(), 0755);
    ProfileSettings::WriteSetting("SendmailCommand", sendmail);
    ProfileSettings::WriteSetting("DeliverAfterSend", "1");
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "Lunch");
    QVERIFY(window);
    Type(*window, "lunch at noon?");
    FindCommand(*window, CM_SEND)->trigger();
    // QTRY_VERIFY runs the event loop until the QPointer turns null, which happens when the window
    // has been deleted after Send!.
    QTRY_VERIFY(window.isNull());

    // The 10-second timeout covers delivery running outside the window, after it has closed.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(sent), 10000);
    // The search is for a bare LF after the subject, so the text handed to the command has LF line
    // ends, while the queued file uses CRLF.
    QVERIFY(TempDir::Read(sent).find("Subject: Lunch\n") != std::string::npos);
    // After a delivery the queue entry's text file is removed; the wait again allows up to 10
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(std::filesystem::exists(m_queue + "/1.txt"), false, 10000);
}

void ComposeWindowTest::sendQueuesTheMessageAndCloses() {
    // The recipients are given unsorted and without hosts. The expected To header lists them as
    // amy, Bob, zed, each with @pc appended from HostName.
    QPointer<ComposeWindow> window = OpenSendWindow({"zed", "amy", "Bob"}, "Lunch");
    QVERIFY(window);
    // The typed text includes non-ASCII characters and a line break, so the body checks both UTF-8
    // output and CRLF conversion.
    Type(*window, QString::fromUtf16(u"Gr\u00fc\u00dfe,\nlunch at noon?"));
    FindCommand(*window, CM_SEND)->trigger();
    QTRY_VERIFY(window.isNull());

    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{"Message(s) queued"});
    const ScriptedPrompter::Box& box = m_test->prompter.boxes[0];
    QCOMPARE(box.caption, std::string("Information"));
    QCOMPARE(box.icon, BoxIcon::None);
    QVERIFY(box.hasOwner);

    // A successful queueing leaves the message (1.txt), its envelope (1.wrk) and the sequence.seq
    // number file.
    QCOMPARE(QueueFiles(m_queue), (std::vector<std::string>{"1.txt", "1.wrk", "sequence.seq"}));
    const std::string text = TempDir::Read(m_queue + "/1.txt");
    // The date header is the first line, up to and including its CRLF (find + 2).
    const std::string date = text.substr(0, text.find("\r\n") + 2);
    QVERIFY2(QRegularExpression("^Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d "
                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                                "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n$")
                 .match(QString::fromStdString(date))
                 .hasMatch(),
             date.c_str());
    // The Message-Id line starts where the date ends. Its length is the position of the next CRLF
    // plus 2, minus date.size().
    const std::string id =
        text.substr(date.size(), text.find("\r\n", date.size()) + 2 - date.size());
    QVERIFY2(QRegularExpression("^Message-Id: <1\\.\\d+\\.[0-9a-f]{16}@pc\\.example\\.org>\r\n$")
                 .match(QString::fromStdString(id))
                 .hasMatch(),
             id.c_str());
    // Everything after those two lines is compared exactly. Long To headers are folded onto
    // tab-indented lines, and the body has no trailing CRLF because the typed text did not end in
    // a line break.
    QCOMPARE(text.substr(date.size() + id.size()),
             std::string("From: amy@pc.example.org\r\n"
                         "To: amy@pc,\r\n"
                         "\tBob@pc,\r\n"
                         "\tzed@pc\r\n"
                         "Reply-To: amy@pc.example.org\r\n"
                         "Subject: Lunch\r\n"
                         "MIME-Version: 1.0\r\n"
                         "Content-Type: text/plain; charset=utf-8\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n"
                         "\r\n"
                         "Gr\xc3\xbc\xc3\x9f"
                         "e,\r\nlunch at noon?"));
    // The envelope has one line each, in this order: the HostName, the sender amy@pc, and then
    // every recipient in To order.
    QCOMPARE(TempDir::Read(m_queue + "/1.wrk"),
             std::string("pc\r\namy@pc\r\namy@pc\r\nBob@pc\r\nzed@pc\r\n"));
}

void ComposeWindowTest::failedSendKeepsTheWindowAndTheTextAsTyped() {
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "Plans");
    QVERIFY(window);
    Type(*window, "first line\nsecond");
    // The typed "\n" is stored as "\r\n"; this string is kept to prove that the failed send leaves
    // the text alone.
    const std::string typed = window->Buffer().Text();
    QCOMPARE(typed, std::string("first line\r\nsecond"));
    // An existing 1.lck makes queueing fail for entry 1, which produces the two error boxes
    // checked below, in that order.
    m_profile->Dir().Write("queue/1.lck", "");  // the transport holds entry 1
    FindCommand(*window, CM_SEND)->trigger();
    // Processing events gives any pending close a chance to run; the window being still alive
    // afterwards shows that the failure kept it open.
    QCoreApplication::processEvents();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->sent);
    QCOMPARE(m_test->prompter.Texts(),
             (std::vector<std::string>{"Failed to lock mail file", "Queuing of mail failed"}));
    QCOMPARE(m_test->prompter.boxes[1].caption, std::string("Error"));
    QCOMPARE(m_test->prompter.boxes[1].icon, BoxIcon::Stop);
    QVERIFY(m_test->prompter.boxes[1].hasOwner);
    QCOMPARE(window->Buffer().Text(), typed);
    // No 1.txt or 1.wrk is left behind, but sequence.seq exists, so number 1 has been used up.
    QCOMPARE(QueueFiles(m_queue), (std::vector<std::string>{"1.lck", "sequence.seq"}));

    // The next try draws a new number and goes through.
    FindCommand(*window, CM_SEND)->trigger();
    // The retry queues as entry 2, and the foreign 1.lck stays untouched.
    QTRY_VERIFY(window.isNull());
    QCOMPARE(QueueFiles(m_queue),
             (std::vector<std::string>{"1.lck", "2.txt", "2.wrk", "sequence.seq"}));
}

void ComposeWindowTest::closingAnUnsentMessageAsks() {
    // An empty recipient list and subject, but typed text, make the window count as unsent work.
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    QVERIFY(window);
    Type(*window, "draft");
    // The queued Cancel answers the next box, so the exit command leaves the window open.
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    FindCommand(*window, CM_EXIT)->trigger();
    QVERIFY(window && window->isVisible());
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Message will not be sent, exit anyway?"});
    const ScriptedPrompter::Box& box = m_test->prompter.boxes[0];
    QCOMPARE(box.caption, std::string("Warning"));
    QCOMPARE(box.icon, BoxIcon::Stop);
    QCOMPARE(box.buttons, BoxButtons::OkSaveDraftCancel);
    // Unlike the queued and error boxes, this question is shown without an owner window.
    QVERIFY(!box.hasOwner);

    window->close();  // the close button asks the same; OK lets it go
    QTRY_VERIFY(window.isNull());
    // The close button raises the same box a second time, giving two boxes in all.
    QCOMPARE(m_test->prompter.boxes.size(), size_t{2});
}

void ComposeWindowTest::sendWithoutRecipientsKeepsTheWindow() {
    QPointer<ComposeWindow> window = OpenSendWindow({}, "Notes");
    QVERIFY(window);
    Type(*window, "to nobody yet");
    FindCommand(*window, CM_SEND)->trigger();
    QCoreApplication::processEvents();
    // A missing recipient stops Send! before any queueing: the window stays open, is not marked
    // sent, and keeps its text.
    QVERIFY(window && window->isVisible() && !window->sent);
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Add a recipient with Headers... first"});
    // Not even sequence.seq is made, so no queue number is drawn when there are no recipients.
    QCOMPARE(QueueFiles(m_queue), std::vector<std::string>{});
    QCOMPARE(window->Buffer().Text(), std::string("to nobody yet"));
}

void ComposeWindowTest::replyWindow() {
    OpenMailbox(kAnswered);
    Select({0});
    // This driver would reject any dialog; handled staying 0 proves that a reply opens no header
    // dialog.
    ModalDriver none([](QDialog& dialog) { dialog.reject(); });
    FindCommand(Main(), CM_MSGREPLY)->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(none.handled, 0);  // no header dialog for a reply
    QCOMPARE(App().made.size(), size_t{1});
    auto* window = qobject_cast<ComposeWindow*>(App().made[0].data());
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Reply Message"));
    QVERIFY(FindCommand(*window, CM_INCLUDEORIG)->isEnabled());
    QCOMPARE(window->toList.Count(), size_t{1});
    QCOMPARE(window->toList.At(0).user, std::string("bob"));
    QCOMPARE(window->toList.At(0).host, std::string("far.org"));
    QCOMPARE(window->toList.subject, std::string("Re: lunch"));
    // The reply keeps the main window's mailbox path, which Orig Message uses later to read the
    // original again.
    QCOMPARE(window->mailFilePath, Main().Document().Path());

    // The reply starts quoted, the caret below the quote; Orig Message quotes again there.
    const std::string quote =
        "In the message dated Mon, 1 Jan 2024 10:00:00 +0000, Bob Smith  writes:\r\n"
        "> a\r\n>\r\n> b\r\n";
    // The quote is followed by two CRLFs, and the caret sits between them.
    QCOMPARE(window->Buffer().Text(), quote + "\r\n\r\n");
    QCOMPARE(window->Fields().To().text(), QString("Bob Smith <bob@far.org>"));
    QCOMPARE(window->Fields().Subject().text(), QString("Re: lunch"));
    Type(*window, "Sure.\n");
    FindCommand(*window, CM_INCLUDEORIG)->trigger();
    // "Sure.\r\n" lands after the first CRLF, and Orig Message inserts a second quote at the
    // caret. That leaves quote + "\r\nSure.\r\n" + quote + the original trailing "\r\n".
    QCOMPARE(window->Buffer().Text(), quote + "\r\nSure.\r\n" + quote + "\r\n");
    QVERIFY(m_test->prompter.boxes.empty());
}

void ComposeWindowTest::replyToOpensOneWindowPerSelectedMessage() {
    // With no mailbox open and nothing selected, Reply shows one exclamation box with an owner and
    // makes no window.
    FindCommand(Main(), CM_MSGREPLY)->trigger();  // nothing open, nothing selected
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Select a message to reply to first"});
    QCOMPARE(m_test->prompter.boxes[0].icon, BoxIcon::Exclamation);
    QVERIFY(m_test->prompter.boxes[0].hasOwner);
    QVERIFY(App().made.empty());

    OpenMailbox(Message(1) + Message(2) + Message(3) + Message(4));
    // Rows are selected in the order 3, 0, 2, but the replies come out in row order 0, 2, 3, which
    // is Messages 1, 3 and 4, each answered to its own sender.
    Select({3, 0, 2});
    FindCommand(Main(), CM_MSGREPLY)->trigger();
    QStringList subjects;
    for (const QPointer<QWidget>& made : App().made) {
        auto* reply = qobject_cast<ComposeWindow*>(made.data());
        QVERIFY(reply && reply->isVisible() && reply->IsReply());
        subjects << QString::fromStdString(reply->toList.subject + " to " +
                                           reply->toList.At(0).user);
    }
    QCOMPARE(subjects,
             (QStringList{"Re: Message 1 to s1", "Re: Message 3 to s3", "Re: Message 4 to s4"}));
}

void ComposeWindowTest::replyOutlivesTheMainWindowsRecords() {
    OpenMailbox(kAnswered);
    Select({0});
    FindCommand(Main(), CM_MSGREPLY)->trigger();
    QPointer<ComposeWindow> window = qobject_cast<ComposeWindow*>(App().made.at(0).data());
    // New mailbox empties the list, so the reply cannot depend on the main window's rows anymore.
    Main().Command(CM_MAILNEW);  // the records handed out are gone
    QCOMPARE(Main().Model().rowCount(), 0);
    FindCommand(*window, CM_INCLUDEORIG)->trigger();
    const std::string text = window->Buffer().Text();
    const std::string quote = "> a\r\n>\r\n> b\r\n";
    // The quote has to appear at least twice (first and last positions differ): once from the
    // reply itself and once from Orig Message, which read the message again through the file path.
    QVERIFY(text.find(quote) != std::string::npos && text.find(quote) != text.rfind(quote));

    // Once the file holds something else at that place, nothing wrong is quoted.
    const std::string before = window->Buffer().Text();
    // The same message now sits after another one, at a different place in the file. Orig Message
    // then reports an error instead of quoting whatever is found at the old place.
    m_profile->Dir().Write("inbox",
                           "From x@y Tue Jan  2 10:00:00 2024\r\nSubject: other\r\n\r\n"
                           "other body\r\n" +
                               kAnswered);
    FindCommand(*window, CM_INCLUDEORIG)->trigger();
    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{"Cannot reopen mail file"});
    QCOMPARE(m_test->prompter.boxes[0].caption, std::string("Error"));
    QCOMPARE(m_test->prompter.boxes[0].icon, BoxIcon::Stop);
    QVERIFY(!m_test->prompter.boxes[0].hasOwner);
    // After the error the buffer is byte-for-byte what it was.
    QCOMPARE(window->Buffer().Text(), before);
}

void ComposeWindowTest::closingTheProgramAsksEveryUnsentMessage() {
    QPointer<ComposeWindow> unsent = OpenSendWindow({"bob@far"}, "Draft");
    QPointer<ComposeWindow> sent = OpenSendWindow({"bob@far"}, "Sent");
    Type(*unsent, "half written");
    FindCommand(*sent, CM_SEND)->trigger();
    QTRY_VERIFY(sent.isNull());
    // The Send! box is cleared, so only the exit questions are counted below.
    m_test->prompter.boxes.clear();

    // Two Cancel answers: one for closing the main window and one for the session-end query. Each
    // asks once about the single unsent window.
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    // close() returns false because the unsent window refused.
    QVERIFY(!Main().close());
    QVERIFY(unsent);
    QVERIFY(!m_test->app->QueryEndSession());  // the session end asks as well
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>(2, "Message will not be sent, exit anyway?"));
    QCOMPARE(unsent->Buffer().Text(), std::string("half written"));
}

void ComposeWindowTest::optionsMenuOpensTheSettingsDialogs() {
    // The ini file is read before the dialog, so it can be compared byte for byte after Cancel.
    const std::string before = TempDir::Read(m_profile->IniPath());
    ModalDriver cancel([](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QString("User Options"));
        QCOMPARE(dialog.findChild<QLineEdit*>(QString::number(IDC_USERNAME))->text(),
                 QString("amy"));
        // The edit to bob is made only to prove that Cancel throws it away.
        dialog.findChild<QLineEdit*>(QString::number(IDC_USERNAME))->setText("bob");
        dialog.reject();
    });
    FindCommand(Main(), CM_USEROPTIONS)->trigger();
    QCOMPARE(cancel.handled, 1);
    QCOMPARE(TempDir::Read(m_profile->IniPath()), before);

    ModalDriver ok([](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QString("Directories + Files"));
        // The trailing backslash is stripped on OK, so "/var/q\\" is stored as "/var/q".
        dialog.findChild<QLineEdit*>(QString::number(IDC_MAILQUEUE))->setText("/var/q\\");
        dialog.findChild<QLineEdit*>(QString::number(IDC_ALIASFILE))->setText("aliases.txt");
        static_cast<TemplateDialog&>(dialog).Command(IDOK);
    });
    FindCommand(Main(), CM_DIRECTORIES)->trigger();
    QCOMPARE(ok.handled, 1);
    // MailDir was not edited, so it keeps the value init wrote.
    QCOMPARE(ProfileSettings::ReadSetting("MailDir"), m_profile->Dir().Path());
    QCOMPARE(ProfileSettings::ReadSetting("MailQueue"), std::string("/var/q"));
    QCOMPARE(ProfileSettings::ReadSetting("AliasFile"), std::string("aliases.txt"));
}

void ComposeWindowTest::includeFileAsksInMailDirAndInsertsAtTheCaret() {
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    // A CR LF pair and a UTF-8 character across the 500-byte pieces the file is read in, and a
    // NUL byte: all come through whole, the NUL as the sign the window shows for it.
    const std::string contents = std::string(499, 'n') + "\r\n" + std::string(497, 'n') +
                                 "\xe2\x82\xac" + std::string("a\0b", 3) +
                                 "\r\nend \xe2\x82\xac\r\n";
    const std::string included = m_profile->Dir().Write("notes.txt", contents);
    Type(*window, "Dear Bob,\nsee below.");
    // "Dear Bob,\r\n" is 9 + 2 = 11 bytes, so 11 to 14 selects "see", and the included text
    // replaces it.
    window->Buffer().SetSelection(11, 14);  // "see"
    m_test->prompter.AnswerFile(included);
    FindCommand(*window, CM_INCLUDEFILE)->trigger();
    QCOMPARE(m_test->prompter.fileDialogs.size(), size_t{1});
    const FileDialogRequest& request = m_test->prompter.fileDialogs[0];
    QVERIFY(!request.save);
    QCOMPARE(request.initialDir, m_profile->Dir().Path());
    QCOMPARE(request.filters, (std::vector<std::pair<std::string, std::string>>{
                                  {"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}}));
    // Index 1 selects the first filter in the list.
    QCOMPARE(request.filterIndex, 1);
    QVERIFY(request.fileMustExist && request.pathMustExist);
    QVERIFY(request.owner != nullptr);
    // The NUL byte shows as the NUL sign, and what the window shows is what goes out: the
    // sign, never a NUL byte in the mail.
    std::string shown = contents;
    // The expected text is the file with its one NUL replaced by the three-byte form of the NUL
    // sign.
    shown.replace(shown.find('\0'), 1, "\xe2\x90\x80");
    QCOMPARE(window->Buffer().Text(), "Dear Bob,\r\n" + shown + " below.");
    // The prompter's wait count rose during the include, and its depth is back to 0, so every wait
    // that was started was ended.
    QCOMPARE(m_test->prompter.waitDepth, 0);
    QVERIFY(m_test->prompter.waitCount > 0);
    QVERIFY(m_test->prompter.boxes.empty());
    // One undo removes the whole included file and brings back the selected "see".
    FindCommand(*window, CM_EDITUNDO)->trigger();  // the whole file at once
    QCOMPARE(window->Buffer().Text(), std::string("Dear Bob,\r\nsee below."));
}

void ComposeWindowTest::includeFileDialogErrors() {
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    // Two queued cancels: code 0 is a plain cancel and shows nothing; 0x3002 is reported in
    // decimal as 12290 in a WARNING box.
    m_test->prompter.CancelFile(0);
    m_test->prompter.CancelFile(0x3002);
    FindCommand(*window, CM_INCLUDEFILE)->trigger();
    QVERIFY(m_test->prompter.boxes.empty());
    FindCommand(*window, CM_INCLUDEFILE)->trigger();
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"GetOpenFileName returned Error #12290"});
    QCOMPARE(m_test->prompter.boxes[0].caption, std::string("WARNING"));
    QCOMPARE(m_test->prompter.boxes[0].icon, BoxIcon::Stop);
    // Neither cancel changed the empty buffer.
    QCOMPARE(window->Buffer().Text(), std::string());
}

void ComposeWindowTest::textGoesOutAsUtf8WhateverWasIncluded() {
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    // A Latin-1 file first, into the empty window; then the user types.
    m_test->prompter.AnswerFile(m_profile->Dir().Write("latin1.txt",
                                                       "Gr\xfc\xdf"
                                                       "e\r\n"));
    FindCommand(*window, CM_INCLUDEFILE)->trigger();
    Type(*window, QString::fromUtf16(u"caf\u00e9"));
    QCOMPARE(window->Buffer().Text(), std::string("Gr\xc3\xbc\xc3\x9f"
                                                  "e\r\ncaf\xc3\xa9"));
}

void ComposeWindowTest::nulSignGoesOutAsItself() {
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "");
    // The sign a view window shows for a NUL byte, typed and pasted, is a character here.
    Type(*window, QString::fromUtf16(u"a\u2400b"));
    window->Editor().insertPlainText(QString::fromUtf16(u"\u2400"));
    QCOMPARE(window->Buffer().Text(), std::string("a\xe2\x90\x80"
                                                  "b\xe2\x90\x80"));
    FindCommand(*window, CM_SEND)->trigger();
    QTRY_VERIFY(window.isNull());
    const std::string text = TempDir::Read(m_queue + "/1.txt");
    // The queued file holds no NUL byte, and its body (after the blank line) is exactly the typed
    // and pasted text.
    QVERIFY(text.find('\0') == std::string::npos);
    QVERIFY(
        text.ends_with("\r\n\r\na\xe2\x90\x80"
                       "b\xe2\x90\x80"));
}

void ComposeWindowTest::saveRemembersTheFileName() {
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    Type(*window, "draft\nmore");
    const std::string saved = m_profile->Dir().File("draft.txt");
    m_test->prompter.AnswerFile(saved);
    // The first save has no file name yet, so it asks through the file dialog and stores the
    // answer in fileName.
    FindCommand(*window, CM_COMPOSESAVE)->trigger();  // no name yet: asks
    QCOMPARE(m_test->prompter.fileDialogs.size(), size_t{1});
    QCOMPARE(window->fileName, saved);
    QCOMPARE(TempDir::Read(saved), std::string("draft\r\nmore"));
    Type(*window, "!");
    // With fileName set, the second save writes to the same file with no new dialog, and the file
    // holds the updated text.
    FindCommand(*window, CM_COMPOSESAVE)->trigger();  // writes there again, no dialog
    QCOMPARE(m_test->prompter.fileDialogs.size(), size_t{1});
    QCOMPARE(TempDir::Read(saved), std::string("draft\r\nmore!"));

    // Saved is not sent: closing still asks.
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    window->close();
    QVERIFY(window);
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Message will not be sent, exit anyway?"});
}

void ComposeWindowTest::untouchedWindowClosesWithoutAsking() {
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    QVERIFY(window);
    // Nothing typed and no recipients means close() succeeds with no box.
    QVERIFY(window->close());
    QVERIFY(m_test->prompter.boxes.empty());
    // Recipients chosen are work the user did.
    QPointer<ComposeWindow> chosen = OpenSendWindow({"bob@far"}, "");
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    // A recipient alone makes the window ask, and Cancel makes close() return false.
    QVERIFY(!chosen->close());
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Message will not be sent, exit anyway?"});
}

void ComposeWindowTest::signatureStartsANewMessage() {
    ProfileSettings::WriteSetting("SignatureFile",
                                  m_profile->Dir().Write("signature", "Amy Pond\nLeadworth\n"));
    QPointer<ComposeWindow> window = OpenSendWindow({}, "");
    QVERIFY(window);
    // The signature file's LF line ends become CRLF, and the text is placed after an empty line
    // and the "-- " separator line.
    QCOMPARE(window->Buffer().Text(), std::string("\r\n-- \r\nAmy Pond\r\nLeadworth\r\n"));
    QCOMPARE(window->Buffer().SelectionStart(), size_t{0});  // typing goes above it
    // A window that holds only the signature closes without a box.
    QVERIFY(window->close());  // the signature alone is nothing to lose
    QVERIFY(m_test->prompter.boxes.empty());
}

// Attach File... and dropping files add a line each under the text; Delete takes one away;
// the message goes out with the files as base64 parts.
void ComposeWindowTest::attachedFilesAreListedRemovableAndSent() {
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "Report");
    QVERIFY(window);
    // The attachment list stays hidden while it is empty.
    QVERIFY(!window->AttachmentList().isVisibleTo(window));
    const std::string pdf = m_profile->Dir().Write("report.pdf", "%PDF-1.4\n%%EOF\n");
    m_test->prompter.AnswerFile(pdf);
    FindCommand(*window, CM_ATTACHFILE)->trigger();
    QCOMPARE(window->AttachmentList().count(), 1);
    QCOMPARE(window->AttachmentList().item(0)->text(),
             QString("report.pdf (application/pdf, 15 bytes)"));
    QVERIFY(window->AttachmentList().isVisibleTo(window));

    const std::string notes = m_profile->Dir().Write("notes.txt", "hello\n");
    QMimeData data;
    // Two files are dropped, one of them the PDF already attached. The count going from 1 to 3
    // shows that a duplicate is listed again.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes)),
                  QUrl::fromLocalFile(QString::fromStdString(pdf))});
    // As a drag over the text delivers it: enter, then drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->Editor().viewport(), &enter);
    // The enter event has to be accepted, just as a real drag needs before Qt delivers the drop.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->Editor().viewport(), &drop);
    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{});
    QCOMPARE(window->AttachmentList().count(), 3);
    QCOMPARE(window->Buffer().Text(), std::string());  // no file names typed into the text
    // Row 2 is the second copy of the PDF. After Delete, row 1 is notes.txt, at 6 bytes for
    // "hello\n".
    window->AttachmentList().setCurrentRow(2);
    QTest::keyClick(&window->AttachmentList(), Qt::Key_Delete);
    QCOMPARE(window->AttachmentList().count(), 2);
    QCOMPARE(window->AttachmentList().item(1)->text(), QString("notes.txt (text/plain, 6 bytes)"));

    Type(*window, "see attached");
    FindCommand(*window, CM_SEND)->trigger();
    QTRY_VERIFY(window.isNull());
    const std::string text = TempDir::Read(m_queue + "/1.txt");
    // With files attached, the message goes out as multipart/mixed with one named part per
    // remaining file.
    QVERIFY(text.find("Content-Type: multipart/mixed; boundary=") != std::string::npos);
    QVERIFY(text.find("filename=\"report.pdf\"") != std::string::npos);
    QVERIFY(text.find("filename=\"notes.txt\"") != std::string::npos);
    QVERIFY(text.find("\r\naGVsbG8K\r\n") != std::string::npos);  // "hello\n" in base64
}

// A transport that refuses the message for good: one box says so, with its words; the main
// window counts it and the Queue window lists it with the reason until it is deleted.
void ComposeWindowTest::aRefusedDeliveryIsShownOnceWithTheReason() {
    // The fake transport discards the message, writes a reason to stderr and exits with status 69;
    // the box text quotes both.
    const std::string sendmail = m_profile->Dir().Write(
        "sendmail", "#!/bin/sh\ncat >/dev/null\necho 'bad -f address' >&2\nexit 69\n");
    ::chmod(sendmail.c_str(), 0755);
    ProfileSettings::WriteSetting("SendmailCommand", sendmail);
    ProfileSettings::WriteSetting("DeliverAfterSend", "1");
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far.example"}, "Lunch");
    QVERIFY(window);
    Type(*window, "lunch?");
    FindCommand(*window, CM_SEND)->trigger();
    QTRY_VERIFY(window.isNull());
    // Two boxes: boxes[0] is the queued notice, and boxes[1] is the refusal.
    QTRY_COMPARE_WITH_TIMEOUT(m_test->prompter.boxes.size(), size_t{2}, 10000);
    const ScriptedPrompter::Box& box = m_test->prompter.boxes[1];
    QVERIFY2(box.text.starts_with("The message to bob@far.example could not be sent:\n"),
             box.text.c_str());
    QVERIFY2(box.text.find("exit status 69\nbad -f address\n") != std::string::npos,
             box.text.c_str());
    // After a 1.5-second wait there is still no third box, so the refusal is reported only once.
    QTest::qWait(1500);
    QCOMPARE(m_test->prompter.boxes.size(), size_t{2});  // once

    // The label counts refused messages, which the main window reads from the queue.
    Main().ShowQueueState();
    QCOMPARE(Main().QueueStateLabel().text(), QString("1 message could not be sent"));
    ModalDriver queue([&](QDialog& dialog) {
        auto& list = dynamic_cast<QueueWindow&>(dialog);
        QCOMPARE(list.windowTitle(), QString("Queue"));
        QCOMPARE(list.Entries().topLevelItemCount(), 1);
        QTreeWidgetItem* row = list.Entries().topLevelItem(0);
        // Columns 0, 1, 2 and 4 hold the state, the recipient, the subject and the transport's
        // stderr line.
        QCOMPARE(row->text(0), QString("could not be sent"));
        QCOMPARE(row->text(1), QString("bob@far.example"));
        QCOMPARE(row->text(2), QString("Lunch"));
        QCOMPARE(row->text(4), QString("bad -f address"));
        row->setSelected(true);
        QVERIFY(list.Reason().toPlainText().contains("bad -f address"));
        // Ok answers the Delete confirmation, and the row goes away.
        m_test->prompter.AnswerBox(BoxAnswer::Ok);
        list.Delete();
        QCOMPARE(list.Entries().topLevelItemCount(), 0);
        list.accept();
    });
    FindCommand(Main(), CM_MSGQUEUE)->trigger();
    QCOMPARE(queue.handled, 1);
    QCOMPARE(Main().QueueStateLabel().text(), QString());
    // Afterwards the label is empty, and the failed folder still exists but holds nothing.
    QCOMPARE(QueueFiles(m_queue + "/failed"), std::vector<std::string>{});
}

// Edit in the Queue window: the waiting message is held in failed/, out of the runners' way,
// and comes back in a compose window; once the edited one is queued, the held one goes.
void ComposeWindowTest::aQueuedMessageIsTakenBackForEditing() {
    QPointer<ComposeWindow> window = OpenSendWindow({"Bob <bob@far.example>"}, "Lunch");
    QVERIFY(window);
    Type(*window, "lunch at noon?");
    FindCommand(*window, CM_SEND)->trigger();
    QTRY_VERIFY(window.isNull());
    const size_t made = App().made.size();
    ModalDriver queue([&](QDialog& dialog) {
        auto& list = dynamic_cast<QueueWindow&>(dialog);
        // With DeliverAfterSend 0 from init, the queued message is still "waiting".
        QCOMPARE(list.Entries().topLevelItemCount(), 1);
        QCOMPARE(list.Entries().topLevelItem(0)->text(0), QString("waiting"));
        list.Entries().topLevelItem(0)->setSelected(true);
        list.Edit();
    });
    FindCommand(Main(), CM_MSGQUEUE)->trigger();
    QCOMPARE(queue.handled, 1);
    QCOMPARE(App().made.size(), made + 1);
    QPointer<ComposeWindow> edited = qobject_cast<ComposeWindow*>(App().made.back().data());
    QVERIFY(edited);
    QCOMPARE(edited->Buffer().Text(), std::string("lunch at noon?"));
    QCOMPARE(edited->toList.subject, std::string("Lunch"));
    QCOMPARE(edited->toList.At(0).Shown(), std::string("Bob <bob@far.example>"));
    // Edit moves the entry into failed/ and adds an .err file; only sequence.seq and the folder
    // stay at the top of the queue.
    QCOMPARE(QueueFiles(m_queue), (std::vector<std::string>{"failed", "sequence.seq"}));
    QCOMPARE(QueueFiles(m_queue + "/failed"),
             (std::vector<std::string>{"1.err", "1.txt", "1.wrk"}));
    Main().ShowQueueState();
    // While it is held, the entry counts as "could not be sent".
    QCOMPARE(Main().QueueStateLabel().text(), QString("1 message could not be sent"));

    // The caret moves to the end, so the typed words are appended to the restored text.
    edited->Editor().moveCursor(QTextCursor::End);
    Type(*edited, " Or one?");
    FindCommand(*edited, CM_SEND)->trigger();
    QTRY_VERIFY(edited.isNull());
    // Once the edited text is queued, the held copy's files are removed from failed/.
    QCOMPARE(QueueFiles(m_queue + "/failed"), std::vector<std::string>{});
    QCOMPARE(QueueFiles(m_queue),
             (std::vector<std::string>{"2.txt", "2.wrk", "failed", "sequence.seq"}));
    QVERIFY(TempDir::Read(m_queue + "/2.txt").ends_with("\r\n\r\nlunch at noon? Or one?"));
}

// The Queue window's refresh runs while the Delete box is open and replaces what the window
// holds: the entry is found again by its number, and only it is deleted; one delivered
// meanwhile leaves nothing to delete (and no other entry is touched).
void ComposeWindowTest::queueWindowDeleteActsOnTheQueueAsItIsAfterTheBox() {
    struct Case {
        const char* name;
        bool deliveredDuringTheBox;
        std::vector<std::string> left;
    };
    // Both cases leave entries 2 and 3. Entry 1 goes either through Delete or through the
    // simulated delivery, and no sequence.seq exists because these entries were written directly.
    const Case cases[] = {
        {.name = "still queued",
         .deliveredDuringTheBox = false,
         .left = {"2.txt", "2.wrk", "3.txt", "3.wrk"}},
        {.name = "delivered during the box",
         .deliveredDuringTheBox = true,
         .left = {"2.txt", "2.wrk", "3.txt", "3.wrk"}},
    };
    for (const Case& c : cases) {
        qInfo() << c.name;
        for (const char* n : {"1", "2"}) {
            // Each entry's envelope names host h, sender amy@pc and recipient b1@h or b2@h; the
            // confirmation text names the recipient.
            m_profile->Dir().Write(std::string("queue/") + n + ".txt", "Subject: s\r\n\r\nx\r\n");
            m_profile->Dir().Write(std::string("queue/") + n + ".wrk",
                                   std::string("h\r\namy@pc\r\nb") + n + "@h\r\n");
        }
        // The previous case's boxes are cleared, so Texts() below holds only this case's
        // confirmation.
        m_test->prompter.boxes.clear();
        ModalDriver queue([&](QDialog& dialog) {
            auto& list = dynamic_cast<QueueWindow&>(dialog);
            QCOMPARE(list.Entries().topLevelItemCount(), 2);
            list.Entries().topLevelItem(0)->setSelected(true);
            // This runs while the Delete box is open. It may remove entry 1 as a delivery would,
            // adds entry 3, and waits until the window's refresh shows 3 rows (1, 2, 3) or 2 rows
            // (2, 3).
            m_test->prompter.whileBoxOpen = [&] {
                if (c.deliveredDuringTheBox) {
                    ::unlink((m_queue + "/1.txt").c_str());
                    ::unlink((m_queue + "/1.wrk").c_str());
                }
                m_profile->Dir().Write("queue/3.txt", "Subject: s\r\n\r\nx\r\n");
                m_profile->Dir().Write("queue/3.wrk", "h\r\namy@pc\r\nb3@h\r\n");
                const int rows = c.deliveredDuringTheBox ? 2 : 3;
                QTRY_COMPARE_WITH_TIMEOUT(list.Entries().topLevelItemCount(), rows, 5000);
            };
            m_test->prompter.AnswerBox(BoxAnswer::Ok);
            list.Delete();
            // The hook is cleared before the lambda ends because it captures c and list by
            // reference, which would no longer be valid for later boxes.
            m_test->prompter.whileBoxOpen = nullptr;
            list.accept();
        });
        FindCommand(Main(), CM_MSGQUEUE)->trigger();
        QCOMPARE(queue.handled, 1);
        QCOMPARE(m_test->prompter.Texts(),
                 std::vector<std::string>{"Delete the message to b1@h? It will not be sent."});
        QCOMPARE(QueueFiles(m_queue), c.left);
        // The queue is emptied so the next case starts from the same two entries.
        for (const std::string& name : QueueFiles(m_queue)) {
            ::unlink((m_queue + "/" + name).c_str());
        }
    }
}

// The fields above the text show the ToList and are read back into it; a piece that is no
// address marks its field and stops Send! with the piece named.
void ComposeWindowTest::fieldsAndTheHeaderDialogAgree() {
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "Lunch");
    QVERIFY(window);
    QCOMPARE(window->Fields().To().text(), QString("bob@far"));
    QCOMPARE(window->Fields().Subject().text(), QString("Lunch"));
    QLineEdit& cc = window->Fields().Cc();
    QTest::keyClicks(&cc, "Cy <cy@far>, not an address");
    // The Cc field's tooltip names the piece that is not an address as soon as it is typed.
    QVERIFY(cc.toolTip().contains("not an address"));
    FindCommand(*window, CM_SEND)->trigger();
    // Send! refuses and names the piece in a box; the window stays open and unsent.
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Cannot send to not an address: it is not an address"});
    QVERIFY(window && !window->sent);
    cc.clear();
    QTest::keyClicks(&cc, "Cy <cy@far>");
    // Retyping a valid Cc clears the tooltip.
    QVERIFY(cc.toolTip().isEmpty());
    QTest::keyClicks(&window->Fields().Bcc(), "hid@far");
    // The dialog opens on what the fields hold and its Done shows in them.
    ModalDriver headers([](QDialog& dialog) {
        auto& list = dynamic_cast<HeaderDialog&>(dialog).ToListBox();
        // The dialog opens holding the one To entry from the field (bob@far), and FillHeaders adds
        // amy@far.
        QCOMPARE(list.count(), 1);
        FillHeaders(dialog, {"amy@far"}, "Lunch at noon");
    });
    FindCommand(*window, CM_HEADERS)->trigger();
    QCOMPARE(headers.handled, 1);
    // The To field shows both addresses, amy first. Cc and Bcc, which the dialog did not touch,
    // keep what was typed.
    QCOMPARE(window->Fields().To().text(), QString("amy@far, bob@far"));
    QCOMPARE(window->Fields().Cc().text(), QString("Cy <cy@far>"));
    QCOMPARE(window->Fields().Bcc().text(), QString("hid@far"));
    QCOMPARE(window->Fields().Subject().text(), QString("Lunch at noon"));
    Type(*window, "see you");
    FindCommand(*window, CM_SEND)->trigger();
    QTRY_VERIFY(window.isNull());
    const std::string queued = TempDir::Read(m_queue + "/1.txt");
    // The queued Cc puts the display name in quotes, and the Bcc address appears nowhere in the
    // queued file.
    QVERIFY2(queued.find("Cc: \"Cy\" <cy@far>\r\n") != std::string::npos, queued.c_str());
    QVERIFY(queued.find("hid@far") == std::string::npos);
    // After Send! the window showed what was typed, never the header block.
    QVERIFY(m_test->prompter.Texts().back() == "Message(s) queued");
}

void ComposeWindowTest::replyAllAndForwardsFromTheListAndTheView() {
    ProfileSettings::WriteSetting("UserName", "amy");
    OpenMailbox(
        "From bob@far.org Mon Jan  1 10:00:00 2024\r\n"
        "From: Bob Smith <bob@far.org>\r\nTo: amy@pc.example.org, Cy <cy@far.org>\r\n"
        "Cc: dee@far.org\r\nSubject: lunch\r\n\r\nAt noon?\r\n");
    Select({0});
    FindCommand(Main(), CM_MSGREPLYALL)->trigger();
    QCOMPARE(App().made.size(), size_t{1});
    auto* all = qobject_cast<ComposeWindow*>(App().made[0].data());
    QVERIFY(all);
    QCOMPARE(all->Fields().To().text(), QString("Bob Smith <bob@far.org>, Cy <cy@far.org>"));
    QCOMPARE(all->Fields().Cc().text(), QString("dee@far.org"));
    QVERIFY(all->Buffer().Text().find("> At noon?\r\n") != std::string::npos);

    FindCommand(Main(), CM_MSGFORWARD)->trigger();
    // Forward makes another window, with "Fwd: " added to the subject and a forwarded-message
    // block in the body.
    auto* forward = qobject_cast<ComposeWindow*>(App().made.back().data());
    QVERIFY(forward && forward != all);
    QCOMPARE(forward->Fields().Subject().text(), QString("Fwd: lunch"));
    QVERIFY(forward->Buffer().Text().find("---------- Forwarded message ----------\r\n"
                                          "From: Bob Smith <bob@far.org>\r\n") !=
            std::string::npos);

    // The view window's Message menu forwards its message as an attachment.
    Main().Command(CM_MSGVIEW);
    // The view window opened from the list is an EditWindow, not a compose window.
    auto* view = qobject_cast<EditWindow*>(App().made.back().data());
    QVERIFY(view);
    FindCommand(*view, CM_MSGFORWARDATTACH)->trigger();
    auto* attached = qobject_cast<ComposeWindow*>(App().made.back().data());
    QVERIFY(attached);
    QCOMPARE(attached->attachments.size(), size_t{1});
    QCOMPARE(attached->attachments[0].type, std::string("message/rfc822"));
    // The attached message starts with its From: header, so the mbox separator line is not part of
    // the rfc822 content.
    QVERIFY(attached->attachments[0].content.starts_with("From: Bob Smith"));
    QCOMPARE(attached->AttachmentList().count(), 1);
    QVERIFY(m_test->prompter.boxes.empty());
}

void ComposeWindowTest::aDraftIsSavedContinuedAndSent() {
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "Plans");
    QVERIFY(window);
    Type(*window, "first thoughts");
    // Save Draft is bound to Ctrl+S.
    QCOMPARE(FindCommand(*window, CM_SAVEDRAFT)->shortcut(), QKeySequence("Ctrl+S"));
    FindCommand(*window, CM_SAVEDRAFT)->trigger();
    // The Drafts file lives in MailDir, which is the profile folder.
    const std::string drafts = m_profile->Dir().File("Drafts");
    QVERIFY(TempDir::Read(drafts).find("first thoughts") != std::string::npos);
    // A saved draft lets the window close with no box.
    QVERIFY(window->close());  // saved: nothing is lost, nothing asked
    QVERIFY(m_test->prompter.boxes.empty());

    // Opening the draft from the list continues it.
    m_test->prompter.AnswerFile(drafts);
    Main().Command(CM_MAILOPEN);
    Select({0});
    // Viewing a row of the Drafts mailbox opens a compose window on it, filled from the draft's
    // headers.
    Main().Command(CM_MSGVIEW);
    QPointer<ComposeWindow> continued = qobject_cast<ComposeWindow*>(App().made.back().data());
    QVERIFY(continued);
    QCOMPARE(continued->Fields().To().text(), QString("bob@far"));
    QCOMPARE(continued->Fields().Subject().text(), QString("Plans"));
    // The draft comes back with a trailing CRLF after its text.
    QCOMPARE(continued->Buffer().Text(), std::string("first thoughts\r\n"));
    // An empty selection at the end makes the typed words follow that CRLF.
    continued->Buffer().SetSelection(continued->Buffer().Length(), continued->Buffer().Length());
    Type(*continued, "and more");
    FindCommand(*continued, CM_SEND)->trigger();
    QTRY_VERIFY(continued.isNull());
    QVERIFY(TempDir::Read(m_queue + "/1.txt").find("first thoughts\r\nand more") !=
            std::string::npos);
    MailFile left;
    QVERIFY(left.Open(drafts));
    // Reading Drafts back as a mailbox shows no messages left after the send.
    QCOMPARE(left.Count(), size_t{0});  // sending took the draft out

    // The exit box's Save Draft keeps the text in the Drafts file.
    QPointer<ComposeWindow> unsent = OpenSendWindow({"cy@far"}, "Later");
    Type(*unsent, "keep me");
    // Save Draft in the exit box lets close() succeed and stores the text in Drafts.
    m_test->prompter.AnswerBox(BoxAnswer::SaveDraft);
    QVERIFY(unsent->close());
    QVERIFY(TempDir::Read(drafts).find("keep me") != std::string::npos);
}

// A window killed with SIGKILL while the user types loses at most the autosave interval:
// the next start offers the text back.
void ComposeWindowTest::aKilledWindowLosesAtMostTheAutosaveInterval() {
    // The pipe lets the child tell the parent when an autosave exists; the parent blocks on read
    // until then.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    // The forked child has the same XDG_STATE_HOME from init, so drafts it stores are found by the
    // parent afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        // A 50 ms interval makes an autosave happen within the wait below.
        ComposeWindow::SetAutosaveInterval(50);
        auto* window = new ComposeWindow;
        window->toList.Add(ToEntry("bob@far"));
        window->ShowRecipients();
        Type(*window, "typed before the crash");
        const std::string folder = DraftStore::Folder();
        // The child waits at most 400 times 10 ms, about 4 seconds, for DraftStore to report a
        // leftover draft.
        for (int i = 0; i < 400 && DraftStore::Leftovers().empty(); ++i) {
            QTest::qWait(10);
        }
        (void)!::write(ready[1], "y", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // A one-byte read means the child got as far as the autosave wait.
    QCOMPARE(::read(ready[0], &answer, 1), ssize_t{1});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    m_test->prompter.AnswerBox(BoxAnswer::Yes);
    // Yes in the one box reopens the killed window's text in a new compose window.
    RestoreUnsentDrafts(m_test->prompter, &Main());
    QCOMPARE(m_test->prompter.boxes.size(), size_t{1});
    QVERIFY2(m_test->prompter.boxes[0].text.starts_with("1 message(s) you were writing"),
             m_test->prompter.boxes[0].text.c_str());
    auto* restored = qobject_cast<ComposeWindow*>(App().made.back().data());
    QVERIFY(restored);
    QCOMPARE(restored->Buffer().Text(), std::string("typed before the crash\r\n"));
    QCOMPARE(restored->Fields().To().text(), QString("bob@far"));
    // Restored, it is kept by this process now and asked about no more.
    QVERIFY(DraftStore::Leftovers().size() == 1);
    m_test->prompter.AnswerBox(BoxAnswer::Ok);
    QVERIFY(restored->close());
    QVERIFY(DraftStore::Leftovers().empty());
}

// Words the dictionary does not know are underlined as they are typed (quoted lines and
// addresses aside); without a dictionary the commands are grayed.
void ComposeWindowTest::spellingIsCheckedAsYouType() {
    // The test is skipped when no spelling dictionary is installed.
    if (SpellChecker::Languages().isEmpty()) {
        QSKIP("scripts/setup.sh installs hunspell-en-us");
    }
    QPointer<ComposeWindow> window = OpenSendWindow({"bob@far"}, "Lunch");
    QVERIFY(window);
    // Checking as you type is on when a dictionary exists.
    QVERIFY(FindCommand(*window, CM_SPELLCHECK)->isChecked());
    Type(*window, "> quoted mispeled\nThis sentense is wrong, amy@far.example is not.");
    // Collects the words in one text block whose layout formats carry the spell-check underline.
    auto underlined = [&](int blockNumber) {
        QStringList words;
        const QTextBlock block = window->Editor().document()->findBlockByNumber(blockNumber);
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
                words << block.text().mid(range.start, range.length);
            }
        }
        return words;
    };
    // The quoted first line is not checked, so its misspelling stays unmarked.
    QCOMPARE(underlined(0), QStringList());
    QCOMPARE(underlined(1), QStringList{"sentense"});
    FindCommand(*window, CM_SPELLCHECK)->trigger();  // off
    // Turning the command off removes the underlines.
    QCOMPARE(underlined(1), QStringList());

    // DICPATH points at the profile folder only while this window opens, and then it is unset.
    // That window finds no dictionary, as the grayed command shows.
    qputenv("DICPATH", QByteArray::fromStdString(m_profile->Dir().Path()));
    QPointer<ComposeWindow> none = OpenSendWindow({"bob@far"}, "Lunch");
    qunsetenv("DICPATH");
    QVERIFY(none);
    QVERIFY(!FindCommand(*none, CM_SPELLCHECK)->isEnabled());
}

// QTEST_MAIN creates the application and runs every private slot of ComposeWindowTest, with init
// and cleanup around each one.
QTEST_MAIN(ComposeWindowTest)
#include "ComposeWindowTest.moc"
