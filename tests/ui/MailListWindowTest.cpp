// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QtTest>
#include <filesystem>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "mailstore/ListLine.h"
#include "mime/MessageRendering.h"
#include "platform/File.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/dialogs/MessageInfoDialog.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/main/ListLineDelegate.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

namespace {

// Builds one mbox message with CRLF line endings: a "From " separator line, then From, Date and
// Subject headers, then extraHeaders, then the blank line and a one-line body. extraHeaders goes
// straight before the blank line that ends the header block, so it must end in its own CRLF, as
// "Status: RO\r\n" does. Message(3) has the subject "Message 3" and the body "Body of message 3".
std::string Message(int number, const std::string& extraHeaders = "") {
    return "From sender" + std::to_string(number) + "@example.org Mon Jan  1 10:00:00 2024\r\n" +
           "From: Sender " + std::to_string(number) + " <s" + std::to_string(number) +
           "@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nSubject: Message " +
           std::to_string(number) + "\r\n" + extraHeaders + "\r\nBody of message " +
           std::to_string(number) + "\r\n";
}

// What a view window shows of Message(number).
std::string Shown(int number) {
    // Tests compare a view window's buffer with this rendering, so they do not depend on how
    // RenderMessage lays out headers.
    return RenderMessage(Message(number)).Text();
}

// Joins Message(1) through Message(count) in order; a count of zero or less gives an empty string.
// List row i holds Message(i + 1), so row 4 shows the subject "Message 5".
std::string Mailbox(int count) {
    std::string mbox;
    for (int i = 1; i <= count; ++i) {
        mbox += Message(i);
    }
    return mbox;
}

// Keeps only visible MessageViewWindow top-level widgets, so a closed view drops out of the count.
// The order follows QApplication::topLevelWidgets, not the order the windows were made, which is
// why callers sort before comparing.
std::vector<MessageViewWindow*> ViewWindows() {
    std::vector<MessageViewWindow*> views;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<MessageViewWindow*>(widget); view && view->isVisible()) {
            views.push_back(view);
        }
    }
    return views;
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it; a slot named
// with _data supplies the rows that the slot of the same name reads with QFETCH.
class MailListWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void startsEmptyAndTitledWithTheApplicationName();
    void openAsksForAMailFileInMailDir();
    void openFailuresLeaveTheDocument_data();
    void openFailuresLeaveTheDocument();
    void newAndOpenAskBeforeLosingChanges();
    void selectFirstBoxes_data();
    void selectFirstBoxes();
    void viewOpensOneWindowPerSelectedMessageInOrder();
    void doubleClickViewsTheLine();
    void exitAfterAViewAsksTheQuestion();
    void sessionEndAsksTheSameQuestion();
    void viewStopsWhenAWindowCannotBeMade();
    void viewWindowsCloseOnTheirOwnWithoutAQuestion();
    void viewOfAChangedFileSaysSoAndGoesOn();
    void viewShowsNulBytesAndTheRestOfTheMessage();
    void deleteMarksTheSelectedMessages();
    void commandsKeepTheSelectionAndRedrawOnce_data();
    void commandsKeepTheSelectionAndRedrawOnce();
    void infoShowsEachSelectedMessageInTurn();
    void moveAndCopyAddTheMessagesToTheTarget_data();
    void moveAndCopyAddTheMessagesToTheTarget();
    void moveAndCopyFailuresChangeNothing_data();
    void moveAndCopyFailuresChangeNothing();
    void saveWritesTheKeptMessagesAndListsThemAgain();
    void saveAsAsksForANewOrExistingNameAndBecomesThatFile();
    void saveWithoutAFileWritesNothing();
    void aboutAndPreferences();
    void listFieldsDecodeAsUtf8OrLatin1();
    void aTabInASubjectStaysInTheSubjectColumn();
    void openSelectsTheFirstUnreadMessage_data();
    void openSelectsTheFirstUnreadMessage();
    void fileDialogsStartInMailDirAndRememberTheirFolder();
    void copyOfUnreadMessagesCountsThemReadAtOnce();
    void saveKeepsTheSelectionAndTheFirstLineShown();

  private:
    // Both helpers act on the main window owned by the current fixture, so they are only valid
    // between init and cleanup.
    MailListWindow& OpenMailbox(const std::string& contents);
    void Select(std::initializer_list<int> rows);

    // Fixture used for the application and main window, the prompter that records message boxes
    // and file dialogs and hands out scripted answers, a temporary directory, and the path of the
    // opened mail file.
    std::unique_ptr<MainWindowFixture> m_window;
};

void MailListWindowTest::init() {
    // A fresh fixture per test keeps recorded boxes, file dialogs, scripted answers and windows
    // from one test out of the next.
    m_window = std::make_unique<MainWindowFixture>();
}

void MailListWindowTest::cleanup() {
    // Destroys the fixture and the windows it owns before the next init builds new ones.
    m_window.reset();
}

MailListWindow& MailListWindowTest::OpenMailbox(const std::string& contents) {
    // Returns the main window with the contents loaded from the fixture's path; the open records
    // one file dialog, and calling it again in a test reuses the same main window.
    return m_window->Open(contents);
}

void MailListWindowTest::Select(std::initializer_list<int> rows) {
    // Rows are zero-based and their order does not matter: Select({4, 1, 8}) comes back from
    // SelectedIndexes as 1, 4, 8.
    SelectRows(*m_window->test->app->MainWindow(), rows);
}

void MailListWindowTest::startsEmptyAndTitledWithTheApplicationName() {
    MailListWindow& window = *m_window->test->app->MainWindow();
    QCOMPARE(window.objectName(), QString("TVlistwin"));
    QCOMPARE(window.windowTitle(), QString("TolvaMail"));
    QCOMPARE(window.List().objectName(), QString("200"));
    QCOMPARE(window.List().selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(window.Model().rowCount(), 0);
    // Shown with a real size so the central widget and its children are laid out before the
    // ancestry check.
    window.resize(500, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The list sits between the folder pane and the preview.
    QVERIFY(window.centralWidget()->isAncestorOf(&window.List()));
}

void MailListWindowTest::openAsksForAMailFileInMailDir() {
    // The MailDir setting is written before the open, so the Open dialog takes its initial folder
    // from it.
    ProfileSettings::WriteSetting("MailDir", m_window->dir.Path());
    MailListWindow& window = OpenMailbox(Mailbox(12));
    // Exactly one dialog, the Open's, and no message box, because a fresh window has nothing to
    // lose.
    QCOMPARE(m_window->test->prompter.fileDialogs.size(), size_t{1});
    const FileDialogRequest& request = m_window->test->prompter.fileDialogs[0];
    QVERIFY(!request.save);
    QCOMPARE(request.owner, static_cast<OwnerWindow>(&window));
    QCOMPARE(request.initialDir, m_window->dir.Path());
    QVERIFY(request.fileMustExist && request.pathMustExist);
    QCOMPARE(request.filterIndex, 1);
    QCOMPARE(request.filters,
             (std::vector<std::pair<std::string, std::string>>{
                 {"Mail Files (mbox, *.mbox, *.mbx, *.txt)", "*.;*.mbox;*.mbx;*.txt"},
                 {"Mail Files (*.txt)", "*.txt"},
                 {"All Files (*.*)", "*.*"}}));
    QVERIFY(m_window->test->prompter.boxes.empty());
    // One wait was begun during the open and none is left open at the end.
    QCOMPARE(m_window->test->prompter.waitCount, 1);
    QCOMPARE(m_window->test->prompter.waitDepth, 0);
    // All 12 count as unread because Message() adds no Status header.
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (12 unread)");
    QCOMPARE(window.Model().rowCount(), 12);
    // Row 6 is message 7. The model returns the raw list line, which must equal FormatListLine for
    // that message: a one-based three-digit number, status "N ", the shortened date and the
    // sender.
    const QByteArray line = window.Model().index(6).data().toByteArray();
    QCOMPARE(line.toStdString(), FormatListLine(window.Document().MessageAt(6), 6));
    QVERIFY(line.startsWith("007:\tN \tMon, 1 Jan \tSender 7 "));
}

void MailListWindowTest::openFailuresLeaveTheDocument_data() {
    // pathExists chooses between answering the dialog with a file that was never written and
    // cancelling it; a zero errorCode is a plain cancel with no box, while a nonzero one reports
    // that number in a WARNING box.
    QTest::addColumn<bool>("pathExists");
    QTest::addColumn<long>("errorCode");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("cancelled") << false << 0L << QStringList{};
    QTest::newRow("dialog failed")
        << false << 12291L << QStringList{"GetOpenFileName returned Error #12291"};
    QTest::newRow("file cannot be read") << true << 0L << QStringList{};
}

void MailListWindowTest::openFailuresLeaveTheDocument() {
    QFETCH(bool, pathExists);
    QFETCH(long, errorCode);
    QFETCH(QStringList, boxes);
    MailListWindow& window = OpenMailbox(Mailbox(3));
    if (pathExists) {
        // dir.File only builds the path without writing it, so reading it fails; this row expects
        // that failure to pass without a box.
        m_window->test->prompter.AnswerFile(m_window->dir.File("missing"));
    } else {
        m_window->test->prompter.CancelFile(errorCode);
    }
    // Every case must leave the three-message document, its rows and its title as they were before
    // the failed open.
    window.Command(CM_MAILOPEN);
    QStringList shown;
    for (const auto& box : m_window->test->prompter.boxes) {
        // Each recorded box must be a WARNING with a Stop icon and an owner window; the texts are
        // gathered to compare in one step.
        shown << QString::fromStdString(box.text);
        QCOMPARE(box.caption, std::string("WARNING"));
        QCOMPARE(box.icon, BoxIcon::Stop);
        QVERIFY(box.hasOwner);
    }
    QCOMPARE(shown, boxes);
    QCOMPARE(window.Model().rowCount(), 3);
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (3 unread)");
}

void MailListWindowTest::newAndOpenAskBeforeLosingChanges() {
    MailListWindow& window = OpenMailbox(Mailbox(3));
    // After New the document has no file, so the title is "Untitled" and the list is empty.
    window.Command(CM_MAILNEW);  // not modified: no question
    QVERIFY(m_window->test->prompter.boxes.empty());
    QCOMPARE(window.windowTitle(), QString("Untitled"));
    QCOMPARE(window.Model().rowCount(), 0);

    // The return value is not kept, because OpenMailbox reloads the same main window that window
    // already refers to.
    OpenMailbox(Mailbox(3));
    // Marking a message deleted straight on the document is enough to make it modified without
    // going through a command.
    window.Document().MarkDeleted(1);
    // New and Open ask the same question; answering Cancel leaves the document modified with its
    // three rows. The boxes are cleared on each pass so Texts holds only that command's question.
    for (int command : {CM_MAILNEW, CM_MAILOPEN}) {
        m_window->test->prompter.boxes.clear();
        m_window->test->prompter.AnswerBox(BoxAnswer::Cancel);
        window.Command(command);
        QCOMPARE(m_window->test->prompter.Texts(),
                 std::vector<std::string>{"Changes to current mail file will be lost"});
        QCOMPARE(m_window->test->prompter.boxes[0].caption, std::string("Warning"));
        QCOMPARE(m_window->test->prompter.boxes[0].buttons, BoxButtons::OkCancel);
        QVERIFY(window.Document().IsModified());
        QCOMPARE(window.Model().rowCount(), 3);
    }
    // OK, then cancelling the file dialog, also leaves the document as it was.
    m_window->test->prompter.CancelFile();
    window.Command(CM_MAILOPEN);
    // A cancelled dialog after accepting the question still keeps the modified document and its
    // title.
    QVERIFY(window.Document().IsModified());
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (3 unread)");
}

void MailListWindowTest::selectFirstBoxes_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("view") << CM_MSGVIEW << "Select a message to view first";
    QTest::newRow("delete") << CM_MSGDELETE << "Select a message to delete first";
    QTest::newRow("move") << CM_MSGMOVE << "Select a message to move first";
    // Copy shares Move's wording.
    QTest::newRow("copy") << CM_MSGCOPY << "Select a message to move first";
    QTest::newRow("info") << CM_MSGINFO << "Select a message to get info on first";
}

void MailListWindowTest::selectFirstBoxes() {
    QFETCH(int, command);
    QFETCH(QString, text);
    // The box must appear both with no file open and with a file whose selection has been cleared.
    // It must come before any file dialog, and it must leave the document unmodified.
    for (bool withFile : {false, true}) {
        if (withFile) {
            OpenMailbox(Mailbox(2));
            // Opening selects the first unread message, so the selection is cleared to reach the
            // empty-selection case.
            m_window->test->app->MainWindow()->List().clearSelection();
        }
        m_window->test->prompter.boxes.clear();
        m_window->test->prompter.fileDialogs.clear();
        m_window->test->app->MainWindow()->Command(command);
        QCOMPARE(m_window->test->prompter.Texts(), std::vector<std::string>{text.toStdString()});
        QCOMPARE(m_window->test->prompter.boxes[0].caption, std::string("Error"));
        QCOMPARE(m_window->test->prompter.boxes[0].icon, BoxIcon::Exclamation);
        QVERIFY(m_window->test->prompter.boxes[0].hasOwner);
        QVERIFY(m_window->test->prompter.fileDialogs.empty());
        QVERIFY(!m_window->test->app->MainWindow()->Document().IsModified());
    }
}

void MailListWindowTest::viewOpensOneWindowPerSelectedMessageInOrder() {
    const std::string mbox = Mailbox(10);
    MailListWindow& window = OpenMailbox(mbox);
    Select({4, 1, 8});  // lines 5, 2 and 9
    // No box is expected: each selected row gets its own view window.
    window.Command(CM_MSGVIEW);
    QVERIFY(m_window->test->prompter.boxes.empty());
    std::vector<MessageViewWindow*> views = ViewWindows();
    QCOMPARE(views.size(), size_t{3});
    std::vector<std::string> texts;
    QStringList titles;
    for (MessageViewWindow* view : views) {
        QCOMPARE(view->objectName(), QString("TVviewwin"));
        titles << view->windowTitle();
        texts.push_back(view->Buffer().Text());
    }
    // Titles are sorted the same way, because QStringList::sort orders "Message 2" before "Message
    // 5" before "Message 9".
    std::sort(texts.begin(), texts.end());  // top-level order is not creation order
    titles.sort();
    QCOMPARE(titles, (QStringList{"Message 2 - Message View", "Message 5 - Message View",
                                  "Message 9 - Message View"}));
    QCOMPARE(texts, (std::vector<std::string>{Shown(2), Shown(5), Shown(9)}));
    // Viewing marks the message read, so its status column turns from "N " to "Y ", while unviewed
    // row 0 keeps "N ". This status change also makes the document modified.
    for (int row : {1, 4, 8}) {
        QVERIFY(window.Model().index(row).data().toByteArray().contains(":\tY \t"));
    }
    QVERIFY(window.Model().index(0).data().toByteArray().contains(":\tN \t"));
    // The selection survives the command unchanged.
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 4, 8}));
    QVERIFY(window.Document().IsModified());
}

void MailListWindowTest::doubleClickViewsTheLine() {
    MailListWindow& window = OpenMailbox(Mailbox(5));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Rows 0 and 1 are selected first to show that the click replaces them.
    Select({0, 1});
    // The single click selects only row 3 (message 4), and the double-click on the same spot views
    // just that line.
    const QRect line = window.List().visualRect(window.RowIndex(3));
    QTest::mouseClick(window.List().viewport(), Qt::LeftButton, {}, line.center());
    QTest::mouseDClick(window.List().viewport(), Qt::LeftButton, {}, line.center());
    const std::vector<MessageViewWindow*> views = ViewWindows();
    QCOMPARE(views.size(), size_t{1});
    QCOMPARE(views[0]->Buffer().Text(), Shown(4));
    QCOMPARE(window.SelectedIndexes(), std::vector<size_t>{3});
}

void MailListWindowTest::exitAfterAViewAsksTheQuestion() {
    MailListWindow& window = OpenMailbox(Mailbox(3));
    window.show();
    Select({0});
    // The view marks a message read, so the document is modified and Exit must ask.
    window.Command(CM_MSGVIEW);
    m_window->test->prompter.AnswerBox(BoxAnswer::Cancel);
    window.Command(CM_EXIT);
    QCOMPARE(m_window->test->prompter.Texts(),
             std::vector<std::string>{"Changes to file will be lost, exit anyway?"});
    QCOMPARE(m_window->test->prompter.boxes[0].caption, std::string("Warning"));
    QCOMPARE(m_window->test->prompter.boxes[0].icon, BoxIcon::Stop);
    // Unlike the list's other boxes, the exit question is shown without an owner window.
    QVERIFY(!m_window->test->prompter.boxes[0].hasOwner);
    // Cancel keeps the main window open.
    QVERIFY(window.isVisible());
    window.Command(CM_EXIT);  // OK this time
    QVERIFY(!window.isVisible());
    // The view windows go with the program, not with the main window.
    QCOMPARE(ViewWindows().size(), size_t{1});
}

void MailListWindowTest::sessionEndAsksTheSameQuestion() {
    MailListWindow& window = OpenMailbox(Mailbox(3));
    // Nothing changed yet, so the session may end with no question.
    QVERIFY(m_window->test->app->QueryEndSession());
    QVERIFY(m_window->test->prompter.boxes.empty());
    window.Document().MarkDeleted(0);
    m_window->test->prompter.AnswerBox(BoxAnswer::Cancel);
    // The first call gets the scripted Cancel and refuses; the second has no scripted answer and
    // proceeds. Both calls show the exit question, giving two identical texts.
    QVERIFY(!m_window->test->app->QueryEndSession());
    QVERIFY(m_window->test->app->QueryEndSession());
    QCOMPARE(m_window->test->prompter.Texts(),
             std::vector<std::string>(2, "Changes to file will be lost, exit anyway?"));
}

void MailListWindowTest::viewStopsWhenAWindowCannotBeMade() {
    // An application object that can make only one window.
    struct OneWindowApplication : MailApplication {
        using MailApplication::MailApplication;
        int made = 0;
        // made counts every request: the first window goes through the base class, and each later
        // one is deleted here and refused. With three rows selected, only the first view is made
        // and the command stops at the second.
        bool MakeWindow(QWidget* window) override {
            if (++made > 1) {
                delete window;
                return false;
            }
            return MailApplication::MakeWindow(window);
        }
    };
    // The replacement must also become TheApplication, and InitMainWindow must run before
    // OpenMailbox, which works on this application's main window.
    m_window->test->app =
        std::make_unique<OneWindowApplication>("TolvaMail", m_window->test->prompter);
    TheApplication = m_window->test->app.get();
    m_window->test->app->InitMainWindow();
    MailListWindow& window = OpenMailbox(Mailbox(4));
    Select({0, 1, 2});
    window.Command(CM_MSGVIEW);
    QCOMPARE(m_window->test->prompter.Texts(),
             std::vector<std::string>{"Cannot create view window"});
    // The refusal is reported once, with an Exclamation icon, and viewing does not go on to the
    // third row.
    QCOMPARE(m_window->test->prompter.boxes[0].icon, BoxIcon::Exclamation);
    QCOMPARE(ViewWindows().size(), size_t{1});
    QVERIFY(window.Document().MessageAt(1).isRead);                   // its text was read
    QVERIFY(!window.Document().MessageAt(2).isRead);                  // not opened
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 2}));  // not selected again
}

void MailListWindowTest::viewWindowsCloseOnTheirOwnWithoutAQuestion() {
    MailListWindow& window = OpenMailbox(Mailbox(2));
    window.show();
    Select({0, 1});
    window.Command(CM_MSGVIEW);
    std::vector<MessageViewWindow*> views = ViewWindows();
    QCOMPARE(views.size(), size_t{2});
    // Typing into the view is a change that Exit does not ask about: the view closes with no box
    // while the main window stays open.
    views[0]->Editor().insertPlainText("typed");
    m_window->test->prompter.boxes.clear();
    views[0]->Command(CM_EXIT);
    QVERIFY(m_window->test->prompter.boxes.empty());
    QCOMPARE(ViewWindows().size(), size_t{1});
    QVERIFY(window.isVisible());
    // A new mail file leaves the open view as it was.
    const std::string text = ViewWindows()[0]->Buffer().Text();
    // New and FillList empty the main list; the remaining view keeps its own copy of the text.
    window.Document().New();
    window.FillList();
    QCOMPARE(ViewWindows()[0]->Buffer().Text(), text);
}

void MailListWindowTest::viewOfAChangedFileSaysSoAndGoesOn() {
    MailListWindow& window = OpenMailbox(Mailbox(3));
    // Another program rewrites the file: message 2 no longer starts where it did.
    m_window->dir.Write("inbox", "X" + Mailbox(3));
    Select({0, 1});
    window.Command(CM_MSGVIEW);
    QCOMPARE(m_window->test->prompter.Texts(),
             (std::vector<std::string>(2, "Global Lock failed, cannot read message")));
    QCOMPARE(m_window->test->prompter.boxes[0].caption, std::string("Error"));
    QCOMPARE(m_window->test->prompter.boxes[0].icon, BoxIcon::Stop);
    QVERIFY(ViewWindows().empty());

    m_window->dir.Write("inbox", Mailbox(3));
    m_window->test->prompter.boxes.clear();
    // Message 1 keeps its offset, but the seven bytes of "garbage" shift messages 2 and 3. substr
    // drops Message(1) from Mailbox(3) so that only those two follow. Of three selected, one view
    // opens and two boxes report the failure.
    m_window->dir.Write("inbox", Mailbox(1) + "garbage" + Mailbox(3).substr(Message(1).size()));
    Select({0, 1, 2});
    window.Command(CM_MSGVIEW);
    QCOMPARE(m_window->test->prompter.boxes.size(), size_t{2});
    QCOMPARE(ViewWindows().size(), size_t{1});
}

void MailListWindowTest::viewShowsNulBytesAndTheRestOfTheMessage() {
    // The NUL has to be appended as a char, because a string literal would end at it. The message
    // has no headers, only a blank line and the body.
    const std::string withNul =
        std::string("From a@b Mon Jan  1 10:00:00 2024\r\n\r\nbefore") + '\0' + "after\r\n";
    MailListWindow& window = OpenMailbox(withNul);
    Select({0});
    window.Command(CM_MSGVIEW);
    const std::vector<MessageViewWindow*> views = ViewWindows();
    QCOMPARE(views.size(), size_t{1});
    // The rendering shows the NUL as the symbol U+2400, keeps the text after it and turns CRLF
    // into LF.
    QVERIFY(views[0]->Editor().toPlainText().endsWith(QString::fromUtf16(u"before\u2400after\n")));
    // View source shows the raw bytes, NUL and CRLF included.
    views[0]->Command(CM_VIEWSOURCE);
    QCOMPARE(views[0]->Buffer().Text(), withNul);
}

void MailListWindowTest::deleteMarksTheSelectedMessages() {
    MailListWindow& window = OpenMailbox(Mailbox(4));
    Select({1});
    window.Command(CM_MSGDELETE);
    // Deleting row 1 a second time keeps it deleted rather than toggling it back; the order 3, 1
    // does not matter.
    Select({3, 1});
    window.Command(CM_MSGDELETE);
    QVERIFY(m_window->test->prompter.boxes.empty());
    for (int row = 0; row < 4; ++row) {
        const bool deleted = row == 1 || row == 3;
        QCOMPARE(window.Document().MessageAt(row).isDeleted, deleted);
        // A deleted unread line shows "ND" in its status column.
        QCOMPARE(window.Model().index(row).data().toByteArray().contains(":\tND\t"), deleted);
    }
    // Row 3 is the last line, so there is no line after it to move on to, and the selection stays
    // on the deleted rows.
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 3}));
    // Marking removes no rows; only a save drops deleted messages from the list.
    QCOMPARE(window.Model().rowCount(), 4);
    QVERIFY(window.Document().IsModified());
}

void MailListWindowTest::commandsKeepTheSelectionAndRedrawOnce_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("view") << CM_MSGVIEW;
    QTest::newRow("delete") << CM_MSGDELETE;
    QTest::newRow("move") << CM_MSGMOVE;
    QTest::newRow("copy") << CM_MSGCOPY;
}

void MailListWindowTest::commandsKeepTheSelectionAndRedrawOnce() {
    QFETCH(int, command);
    MailListWindow& window = OpenMailbox(Mailbox(12));
    // Two blocks and a single line, with the current line outside them.
    QItemSelectionModel& selection = *window.List().selectionModel();
    selection.clearSelection();
    // NoUpdate makes row 11 current without selecting it, so the current line lies outside the
    // selection.
    selection.setCurrentIndex(window.RowIndex(11), QItemSelectionModel::NoUpdate);
    selection.select(QItemSelection(window.RowIndex(1), window.RowIndex(3)),
                     QItemSelectionModel::Select);
    selection.select(QItemSelection(window.RowIndex(6), window.RowIndex(7)),
                     QItemSelectionModel::Select);
    selection.select(window.RowIndex(9), QItemSelectionModel::Select);
    const QItemSelection before = selection.selection();
    // The spies count the model's dataChanged and the selection's selectionChanged signals emitted
    // during the command alone.
    QSignalSpy redraws(&window.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy selectionChanges(&selection, &QItemSelectionModel::selectionChanged);
    // Only Move and Copy ask for a file; for View and Delete this scripted answer is never used.
    m_window->test->prompter.AnswerFile(m_window->dir.File("saved"));
    window.Command(command);
    QVERIFY(m_window->test->prompter.boxes.empty());
    if (command == CM_MSGDELETE) {
        // Delete moves on to the line after the last one deleted.
        QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{10}));
        QCOMPARE(selection.currentIndex().row(), 10);
    } else {
        QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 2, 3, 6, 7, 9}));
        QCOMPARE(selection.selection(), before);
        QCOMPARE(selection.currentIndex().row(), 11);
        QCOMPARE(selectionChanges.count(), 0);
    }
    // Copy leaves the lines as they are; the others redraw them in one change.
    QCOMPARE(redraws.count(), command == CM_MSGCOPY ? 0 : 1);
    for (int row = 0; row < 12; ++row) {
        const bool selected = (row >= 1 && row <= 3) || row == 6 || row == 7 || row == 9;
        const QByteArray line = window.Model().index(row).data().toByteArray();
        if (command == CM_MSGVIEW) {
            // Viewed lines show "Y ", and only the selected ones change.
            QCOMPARE(line.contains(":\tY \t"), selected);
        } else if (command != CM_MSGCOPY) {
            // "D\t" matches the end of the status column of lines that Delete or Move marked
            // deleted; Copy is skipped because it marks nothing deleted.
            QCOMPARE(line.contains("D\t"), selected);
        }
    }
}

void MailListWindowTest::infoShowsEachSelectedMessageInTurn() {
    // Message 2 starts at byte 74565 (0x12345); message 3 has a status line as its second line.
    std::string first = Message(1);
    // The x's go in before the body's final CRLF, padding message 1 to exactly 74565 bytes so that
    // message 2 starts at 0x12345.
    first.insert(first.size() - 2, std::string(74565 - first.size(), 'x'));
    const std::string separator = "From abcdefghijklmnopqrstuvwxyz012345678";  // 40 characters
    // The third message is already read through "Status: RO", and its subject is a Q-encoded UTF-8
    // word.
    const std::string third =
        separator + "\r\nStatus: RO\r\nSubject: =?UTF-8?Q?th=C3=AFrd?=\r\n\r\nbody\r\n";
    MailListWindow& window = OpenMailbox(first + Message(2) + third);
    QCOMPARE(window.Model().rowCount(), 3);
    // Selected in the order 2, 0, 1, yet the dialogs come in row order: shown[0] is message 1.
    Select({2, 0, 1});
    std::vector<QStringList> shown;
    // The driver runs for each modal dialog as it opens. It reads the fields with the listed ids
    // in that order and presses OK, which lets the command open the next dialog.
    ModalDriver driver([&](QDialog& dialog) {
        auto& info = static_cast<MessageInfoDialog&>(dialog);
        QCOMPARE(info.windowTitle(), QString("Message Information"));
        QStringList fields;
        for (int id : {501, 502, 503, 504, 505, 506, 512}) {
            fields << info.Item<QLineEdit>(id)->text();
        }
        shown.push_back(fields);
        info.Command(IDOK);
    });
    window.Command(CM_MSGINFO);
    QCOMPARE(driver.handled, 3);
    QCOMPARE(shown.size(), size_t{3});
    // The fields are date, sender, subject, an empty field, the size 74565 in decimal, the start
    // offset as eight hex digits, and a last field of "0".
    QCOMPARE(shown[0], (QStringList{"Mon, 1 Jan 2024 10:00:00 +0000", "Sender 1 <s1@example.org>",
                                    "Message 1", "", "74565", "0x00000000", "0"}));
    // Message 2's offset, 74565 in decimal, prints as 0x00012345.
    QCOMPARE(shown[1][5], QString("0x00012345"));
    QCOMPARE(shown[1][4], QString::number(Message(2).size()));
    QCOMPARE(shown[2][2], QString::fromUtf8("th\xc3\xafrd"));  // decoded
    QCOMPARE(shown[2][6], QString("50"));
    // Info reads no text: nothing is marked read.
    QVERIFY(!window.Document().IsModified());
    QVERIFY(m_window->test->prompter.boxes.empty());
}

void MailListWindowTest::aboutAndPreferences() {
    MailListWindow& window = *m_window->test->app->MainWindow();
    QStringList captions;
    // Each dialog is cancelled after its title is recorded, so About and Preferences each open
    // exactly once.
    ModalDriver driver([&](QDialog& dialog) {
        captions << dialog.windowTitle();
        static_cast<TemplateDialog&>(dialog).Command(IDCANCEL);
    });
    window.Command(CM_ABOUT);
    window.Command(CM_PREFERENCES);
    window.Command(CM_HELPUSING);  // grayed, bound to nothing
    QCOMPARE(captions, (QStringList{"About TolvaMail", "Preferences"}));
    QVERIFY(m_window->test->prompter.boxes.empty());
    // FindCommand looks up the menu action for a command id: Help Using is disabled, while Help
    // Index and Preferences are enabled.
    QVERIFY(!FindCommand(window, CM_HELPUSING)->isEnabled());
    QVERIFY(FindCommand(window, CM_HELPINDEX)->isEnabled());
    QVERIFY(FindCommand(window, CM_PREFERENCES)->isEnabled());
}

void MailListWindowTest::moveAndCopyAddTheMessagesToTheTarget_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("move to a new file") << CM_MSGMOVE << false;
    QTest::newRow("move to an existing file") << CM_MSGMOVE << true;
    QTest::newRow("copy to a new file") << CM_MSGCOPY << false;
    QTest::newRow("copy to an existing file") << CM_MSGCOPY << true;
}

void MailListWindowTest::moveAndCopyAddTheMessagesToTheTarget() {
    QFETCH(int, command);
    QFETCH(bool, targetExists);
    const bool moving = command == CM_MSGMOVE;
    // An existing target starts with Message(7), and the moved or copied messages follow it.
    const std::string before = targetExists ? Message(7) : "";
    const std::string target =
        targetExists ? m_window->dir.Write("saved", before) : m_window->dir.File("saved");
    MailListWindow& window = OpenMailbox(Mailbox(4));
    Select({3, 1});
    m_window->test->prompter.AnswerFile(target);
    window.Command(command);
    QVERIFY(m_window->test->prompter.boxes.empty());
    const FileDialogRequest& request = m_window->test->prompter.fileDialogs.back();
    QVERIFY(request.save && request.pathMustExist);
    // Move and Copy add to an existing target, so their dialog does not ask before overwriting and
    // accepts a name that does not exist yet.
    QVERIFY(!request.fileMustExist && !request.overwritePrompt);
    QVERIFY(request.initialDir.empty());
    // Messages are added in file order, 2 then 4, even though rows 3 and 1 were selected in that
    // order.
    QCOMPARE(TempDir::Read(target), before + Message(2) + Message(4));
    QCOMPARE(TempDir::Read(m_window->path), Mailbox(4));  // the source changes when it is saved
    for (int row = 0; row < 4; ++row) {
        const bool chosen = row == 1 || row == 3;
        // Move marks the chosen messages deleted and Copy does not; both mark them read, because
        // their text was read.
        QCOMPARE(window.Document().MessageAt(row).isDeleted, moving && chosen);
        QCOMPARE(window.Document().MessageAt(row).isRead, chosen);
    }
    QVERIFY(window.Document().IsModified());
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1, 3}));
    QCOMPARE(m_window->test->prompter.waitDepth, 0);
}

void MailListWindowTest::moveAndCopyFailuresChangeNothing_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("box");
    QTest::newRow("dialog cancelled") << "cancel"
                                      << "";
    QTest::newRow("dialog failed") << "dialog"
                                   << "GetSaveFileName returned Error #12290";
    QTest::newRow("target cannot be made") << "target"
                                           << "Cannot open file to write messages";
    QTest::newRow("source changed") << "source"
                                    << "Global Lock failed, cannot read message";
}

void MailListWindowTest::moveAndCopyFailuresChangeNothing() {
    QFETCH(QString, failure);
    QFETCH(QString, box);
    // The target is written first, so the test can show that a failure adds nothing to it.
    const std::string target = m_window->dir.Write("saved", Message(7));
    MailListWindow& window = OpenMailbox(Mailbox(3));
    Select({0, 2});
    if (failure == "cancel") {
        m_window->test->prompter.CancelFile();
    } else if (failure == "dialog") {
        m_window->test->prompter.CancelFile(12290);
    } else if (failure == "target") {
        // The folder "no-such-dir" was never made, so the target cannot be opened for writing.
        m_window->test->prompter.AnswerFile(m_window->dir.File("no-such-dir/saved"));
    } else {
        m_window->dir.Write("inbox", Mailbox(2));  // message 3 is gone
        m_window->test->prompter.AnswerFile(target);
    }
    window.Command(CM_MSGMOVE);
    if (box.isEmpty()) {
        QVERIFY(m_window->test->prompter.boxes.empty());
    } else {
        QCOMPARE(m_window->test->prompter.Texts(), std::vector<std::string>{box.toStdString()});
        QCOMPARE(m_window->test->prompter.boxes[0].icon, BoxIcon::Stop);
        QVERIFY(m_window->test->prompter.boxes[0].hasOwner);
    }
    // Even when message 1 could still be read, the target holds only Message(7): nothing is added
    // unless every selected message can be read.
    QCOMPARE(TempDir::Read(target), Message(7));
    for (int row = 0; row < 3; ++row) {
        QVERIFY(!window.Document().MessageAt(row).isDeleted);
    }
    // Every failure path also ends with no wait left open.
    QCOMPARE(m_window->test->prompter.waitDepth, 0);
}

void MailListWindowTest::saveWritesTheKeptMessagesAndListsThemAgain() {
    MailListWindow& window = OpenMailbox(Mailbox(3));
    Select({1});
    window.Command(CM_MSGDELETE);
    // Save writes to the open file without a dialog.
    window.Command(CM_MAILSAVE);
    QVERIFY(m_window->test->prompter.boxes.empty());
    QVERIFY(m_window->test->prompter.fileDialogs.size() == 1);  // only the Open
    const std::string saved = TempDir::Read(m_window->path);
    QVERIFY(saved.find("Subject: Message 2") == std::string::npos);
    QVERIFY(saved.find("Subject: Message 3") != std::string::npos);
    // After the save the list is rebuilt from the written file: the deleted message is gone, the
    // document is unmodified, and the title counts 2 unread.
    QCOMPARE(window.Model().rowCount(), 2);
    QVERIFY(!window.Document().IsModified());
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (2 unread)");
    QCOMPARE(m_window->test->prompter.waitDepth, 0);
}

void MailListWindowTest::saveAsAsksForANewOrExistingNameAndBecomesThatFile() {
    MailListWindow& window = OpenMailbox(Mailbox(3));
    Select({0});
    window.Command(CM_MSGDELETE);
    const std::string copy = m_window->dir.File("new-name");
    m_window->test->prompter.AnswerFile(copy);
    window.Command(CM_MAILSAVEAS);
    const FileDialogRequest& request = m_window->test->prompter.fileDialogs.back();
    // Unlike Move and Copy, Save As asks before overwriting an existing file.
    QVERIFY(request.save && request.overwritePrompt && request.pathMustExist);
    QVERIFY(!request.fileMustExist);
    QVERIFY(request.initialDir.empty());
    QCOMPARE(TempDir::Read(m_window->path), Mailbox(3));  // the file open before stays as it was
    QVERIFY(TempDir::Read(copy).find("Subject: Message 1") == std::string::npos);
    // The window now works on the new file, and its title names it.
    QCOMPARE(window.windowTitle(), QString::fromStdString(copy) + " (2 unread)");
    QCOMPARE(window.Model().rowCount(), 2);

    // Saving as the open file itself is a Save.
    Select({0});
    // A second delete, saved under the name already open, leaves one row and no box.
    window.Command(CM_MSGDELETE);
    m_window->test->prompter.AnswerFile(copy);
    window.Command(CM_MAILSAVEAS);
    QVERIFY(m_window->test->prompter.boxes.empty());
    QCOMPARE(window.Model().rowCount(), 1);
    QCOMPARE(window.windowTitle(), QString::fromStdString(copy) + " (1 unread)");

    // A cancelled or failed dialog writes nothing.
    m_window->test->prompter.CancelFile();
    m_window->test->prompter.CancelFile(12291);
    // Scripted file answers are used in order: the first Save As is cancelled with no box, and the
    // second fails with error 12291 and shows one WARNING box.
    window.Command(CM_MAILSAVEAS);
    window.Command(CM_MAILSAVEAS);
    QCOMPARE(m_window->test->prompter.Texts(),
             std::vector<std::string>{"GetSaveFileName returned Error #12291"});
    QCOMPARE(m_window->test->prompter.boxes[0].caption, std::string("WARNING"));
}

void MailListWindowTest::saveWithoutAFileWritesNothing() {
    MailListWindow& window = *m_window->test->app->MainWindow();
    window.Command(CM_MAILSAVE);  // before any New or Open
    QVERIFY(m_window->test->prompter.boxes.empty());
    QVERIFY(m_window->test->prompter.fileDialogs.empty());
    QCOMPARE(window.Model().rowCount(), 0);
    window.Command(CM_MAILNEW);
    m_window->test->prompter.CancelFile();
    window.Command(CM_MAILSAVE);  // after New: Save as, cancelled
    // After New, Save has no file to write to and opens a save dialog, which is cancelled here.
    QCOMPARE(m_window->test->prompter.fileDialogs.size(), size_t{1});
    QVERIFY(m_window->test->prompter.fileDialogs[0].save);
    QCOMPARE(window.windowTitle(), QString("Untitled"));
    // With the dialog cancelled, nothing is written under the name "Untitled".
    QVERIFY(!FileExists(m_window->dir.File("Untitled")));
}

void MailListWindowTest::listFieldsDecodeAsUtf8OrLatin1() {
    // A field that is valid UTF-8 decodes as UTF-8.
    QCOMPARE(DecodeListField("Gr\xc3\xbc\xc3\x9f"), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"));
    // A field cut inside its last character drops that character.
    QCOMPARE(DecodeListField("ab\xc3"), QString("ab"));
    QCOMPARE(DecodeListField("x\xe2\x82"), QString("x"));
    // A byte that cannot start valid UTF-8 in the middle of a field makes the whole field decode
    // as Latin-1.
    QCOMPARE(DecodeListField("caf\xe9 ok"), QString::fromLatin1("caf\xe9 ok"));
    // Latin-1 letters at the end are not a cut UTF-8 character.
    QCOMPARE(DecodeListField("Gr\xfc\xdf"), QString::fromLatin1("Gr\xfc\xdf"));
    // Three Latin-1 letters in a row are not read as a cut UTF-8 sequence.
    QCOMPARE(DecodeListField("\xe4\xf6\xfc"), QString::fromLatin1("\xe4\xf6\xfc"));
}

void MailListWindowTest::aTabInASubjectStaysInTheSubjectColumn() {
    // The line is split on tabs into at most 5 fields; tabs inside the fifth field become spaces,
    // so "Lunch\tat noon\tsharp  " ends up as one subject.
    const QList<QByteArray> fields =
        SplitListLine("001:\tN \tMon, 1 Jan \tAmy             \tLunch\tat noon\tsharp  ", 5);
    QCOMPARE(fields, (QList<QByteArray>{"001:", "N ", "Mon, 1 Jan ", "Amy             ",
                                        "Lunch at noon sharp  "}));
}

void MailListWindowTest::openSelectsTheFirstUnreadMessage_data() {
    // read gives each message's state through a "Status: RO" header; selected is the row expected
    // after the open, and it is the last row when every message is read.
    QTest::addColumn<QList<bool>>("read");
    QTest::addColumn<int>("selected");
    QTest::newRow("all unread") << QList<bool>{false, false, false} << 0;
    QTest::newRow("first two read") << QList<bool>{true, true, false, false} << 2;
    QTest::newRow("all read: the last") << QList<bool>{true, true, true} << 2;
}

void MailListWindowTest::openSelectsTheFirstUnreadMessage() {
    QFETCH(QList<bool>, read);
    QFETCH(int, selected);
    std::string mbox;
    for (int i = 0; i < read.size(); ++i) {
        mbox += Message(i + 1, read[i] ? "Status: RO\r\n" : "");
    }
    MailListWindow& window = *m_window->test->app->MainWindow();
    // The window must be shown and active before the open, or the list could never take focus;
    // QTRY_VERIFY waits for the focus to arrive.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    OpenMailbox(mbox);
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{static_cast<size_t>(selected)}));
    QCOMPARE(window.List().currentIndex().row(), selected);
    QTRY_VERIFY(window.List().hasFocus());
    // Enter views it at once.
    window.Command(CM_MSGVIEW);
    QVERIFY(m_window->test->prompter.boxes.empty());
    // The view reads the selected message, which marks it read.
    QVERIFY(window.Document().MessageAt(static_cast<size_t>(selected)).isRead);
}

void MailListWindowTest::fileDialogsStartInMailDirAndRememberTheirFolder() {
    ProfileSettings::WriteSetting("MailDir", m_window->dir.Path());
    const std::string sub = m_window->dir.Path() + "/sub";
    const std::string archive = m_window->dir.Path() + "/archive";
    std::filesystem::create_directories(sub);
    std::filesystem::create_directories(archive);
    const std::string second = m_window->dir.Write("sub/second", Mailbox(2));
    MailListWindow& window = OpenMailbox(Mailbox(4));
    // Each step gives a command, the file to answer its dialog with, and the folder that dialog
    // must start in.
    struct Step {
        int command;
        std::string answer;
        std::string startsIn;
    };
    // Copy first starts in MailDir, and the Move after it starts in archive, the folder Copy
    // chose. Open has its own folder, moving from the mail folder to sub. Copy then still starts
    // in archive, and the first Save As starts with no folder at all.
    const Step steps[] = {
        {.command = CM_MSGCOPY, .answer = archive + "/a", .startsIn = m_window->dir.Path()},
        {.command = CM_MSGMOVE, .answer = archive + "/b", .startsIn = archive},
        {.command = CM_MAILOPEN, .answer = second, .startsIn = m_window->dir.Path()},
        {.command = CM_MAILOPEN, .answer = second, .startsIn = sub},
        {.command = CM_MSGCOPY, .answer = archive + "/a", .startsIn = archive},
        {.command = CM_MAILSAVEAS, .answer = archive + "/c", .startsIn = ""},
        {.command = CM_MAILSAVEAS, .answer = archive + "/c", .startsIn = archive},
    };
    for (const Step& step : steps) {
        Select({0});
        // An Open on a modified document asks first, so OK is scripted for that question. It is
        // cleared after each step so that an unused answer cannot reach a later one.
        m_window->test->prompter.AnswerBox(BoxAnswer::Ok);  // changes lost, when asked
        m_window->test->prompter.AnswerFile(step.answer);
        window.Command(step.command);
        m_window->test->prompter.boxAnswers.clear();
        QCOMPARE(m_window->test->prompter.fileDialogs.back().initialDir, step.startsIn);
    }
}

void MailListWindowTest::copyOfUnreadMessagesCountsThemReadAtOnce() {
    MailListWindow& window = OpenMailbox(Mailbox(4));
    Select({0, 2});
    m_window->test->prompter.AnswerFile(m_window->dir.File("copies"));
    window.Command(CM_MSGCOPY);
    // Copy marks both copied messages read at once, so the unread count in the title drops from 4
    // to 2.
    QCOMPARE(window.windowTitle(), QString::fromStdString(m_window->path) + " (2 unread)");
}

void MailListWindowTest::saveKeepsTheSelectionAndTheFirstLineShown() {
    // 200 messages make the list taller than the view, so scrolling matters.
    MailListWindow& window = OpenMailbox(Mailbox(200));
    window.Command(CM_VIEWPREVIEW);  // the list as tall as the window: lines 29 to 41 in sight
    window.resize(600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QItemSelectionModel& selection = *window.List().selectionModel();
    selection.select(QItemSelection(window.RowIndex(10), window.RowIndex(20)),
                     QItemSelectionModel::ClearAndSelect);
    window.Command(CM_MSGDELETE);  // 11 lines before the ones looked at go
    Select({60});
    window.Command(CM_MSGDELETE);  // and message 61, which is selected next
    // Rows 50, 52 and 60 are messages 51, 53 and 61, the last already deleted; row 40, put at the
    // top, is message 41.
    Select({50, 52, 60});
    selection.setCurrentIndex(window.RowIndex(52), QItemSelectionModel::NoUpdate);
    window.List().scrollTo(window.RowIndex(40), QAbstractItemView::PositionAtTop);
    QCOMPARE(window.List().indexAt(QPoint(0, 0)).row(), 40);
    window.Command(CM_MAILSAVE);
    QVERIFY(m_window->test->prompter.boxes.empty());
    // Eleven messages from the first delete plus message 61 leave 188 rows.
    QCOMPARE(window.Model().rowCount(), 200 - 12);
    // Messages 51 and 53 stay selected, 53 current; message 41 is still the first line shown.
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{39, 41}));
    QCOMPARE(window.Document().MessageAt(39).Subject(), std::string("Message 51"));
    QCOMPARE(window.List().currentIndex().row(), 41);
    // Message 41 moves from row 40 to row 29 and stays the first line shown.
    QCOMPARE(window.List().indexAt(QPoint(0, 0)).row(), 29);
}

// QTEST_MAIN supplies main, which creates the application and runs every slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MailListWindowTest)
#include "MailListWindowTest.moc"
