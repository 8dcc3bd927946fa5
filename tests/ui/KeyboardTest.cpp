// SPDX-License-Identifier: GPL-3.0-or-later
#include <QListView>
#include <QPlainTextEdit>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "mailstore/ListLine.h"
#include "ui/CommandIds.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

namespace {

// A window that records the commands its menu items send instead of running them.
template <class Window>
class Recording : public Window {
  public:
    // The ids are kept in the order they arrive, and each test case clears the vector before its
    // key is sent.
    std::vector<int> commands;
    // Overriding Command keeps each shortcut from running, so the test sees only which id its menu
    // action dispatches.
    void Command(int id) override { commands.push_back(id); }
};

// Builds an mbox of count messages numbered from 1, each with a From_ line, a From header, a
// "Message n" subject and a body, using CRLF line ends. For count 3 it holds subjects Message 1 to
// Message 3, and index 2 is Message 3.
std::string Mailbox(int count) {
    std::string mbox;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        mbox += "From s" + n + "@example.org Mon Jan  1 10:00:00 2024\r\nFrom: s" + n +
                "@example.org\r\nSubject: Message " + n + "\r\n\r\nBody " + n + "\r\n";
    }
    return mbox;
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
  private slots:
    void shortcutsReachTheirCommands();
    void undeleteClearsTheMarkOfTheSelectedMessages();
    void questionsThatLoseWorkDefaultToCancel();
};

void KeyboardTest::shortcutsReachTheirCommands() {
    TestApplication test;
    Recording<MailListWindow> main;
    Recording<MessageViewWindow> view;
    Recording<ComposeWindow> compose;
    struct Case {
        const char* name;
        QMainWindow* window;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command;  // 0: none, the key is the editor's
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // The same key may mean different commands in different windows. Ctrl+P is main, view or
    // compose print, and Ctrl+W is Exit in view and compose. So each case names the window that
    // must receive the key.
    const Case cases[] = {
        {.name = "main Open",
         .window = &main,
         .key = Qt::Key_O,
         .modifiers = Qt::ControlModifier,
         .command = CM_MAILOPEN},
        {.name = "main Save",
         .window = &main,
         .key = Qt::Key_S,
         .modifiers = Qt::ControlModifier,
         .command = CM_MAILSAVE},
        {.name = "main Print",
         .window = &main,
         .key = Qt::Key_P,
         .modifiers = Qt::ControlModifier,
         .command = CM_LISTPRINT},
        {.name = "main Exit",
         .window = &main,
         .key = Qt::Key_Q,
         .modifiers = Qt::ControlModifier,
         .command = CM_EXIT},
        {.name = "main View Return",
         .window = &main,
         .key = Qt::Key_Return,
         .modifiers = none,
         .command = CM_MSGVIEW},
        {.name = "main View Enter",
         .window = &main,
         .key = Qt::Key_Enter,
         .modifiers = Qt::KeypadModifier,
         .command = CM_MSGVIEW},
        {.name = "main Delete",
         .window = &main,
         .key = Qt::Key_Delete,
         .modifiers = none,
         .command = CM_MSGDELETE},
        {.name = "main Send",
         .window = &main,
         .key = Qt::Key_N,
         .modifiers = Qt::ControlModifier,
         .command = CM_MSGSEND},
        {.name = "main Reply",
         .window = &main,
         .key = Qt::Key_R,
         .modifiers = Qt::ControlModifier,
         .command = CM_MSGREPLY},
        {.name = "main Alt+M, U",
         .window = &main,
         .key = Qt::Key_M,
         .modifiers = Qt::AltModifier,
         .command = CM_MSGUNDELETE},
        {.name = "view Print",
         .window = &view,
         .key = Qt::Key_P,
         .modifiers = Qt::ControlModifier,
         .command = CM_VIEWPRINT},
        {.name = "view Exit",
         .window = &view,
         .key = Qt::Key_W,
         .modifiers = Qt::ControlModifier,
         .command = CM_EXIT},
        {.name = "view Find",
         .window = &view,
         .key = Qt::Key_F,
         .modifiers = Qt::ControlModifier,
         .command = CM_EDITFIND},
        {.name = "view Find Next",
         .window = &view,
         .key = Qt::Key_F3,
         .modifiers = none,
         .command = CM_EDITFINDNEXT},
        {.name = "compose Save Draft",
         .window = &compose,
         .key = Qt::Key_S,
         .modifiers = Qt::ControlModifier,
         .command = CM_SAVEDRAFT},
        {.name = "compose Print",
         .window = &compose,
         .key = Qt::Key_P,
         .modifiers = Qt::ControlModifier,
         .command = CM_COMPOSEPRINT},
        {.name = "compose Exit",
         .window = &compose,
         .key = Qt::Key_W,
         .modifiers = Qt::ControlModifier,
         .command = CM_EXIT},
        {.name = "compose Find",
         .window = &compose,
         .key = Qt::Key_F,
         .modifiers = Qt::ControlModifier,
         .command = CM_EDITFIND},
        {.name = "compose Find Next",
         .window = &compose,
         .key = Qt::Key_F3,
         .modifiers = none,
         .command = CM_EDITFINDNEXT},
        {.name = "compose Send!",
         .window = &compose,
         .key = Qt::Key_Return,
         .modifiers = Qt::ControlModifier,
         .command = CM_SEND},
        {.name = "compose Return types",
         .window = &compose,
         .key = Qt::Key_Return,
         .modifiers = none,
         .command = 0},
    };
    // Only the target window is left visible for each case, so a shortcut bound to the same key in
    // another window cannot take the key press.
    for (const Case& c : cases) {
        for (QMainWindow* window :
             {static_cast<QMainWindow*>(&main), static_cast<QMainWindow*>(&view),
              static_cast<QMainWindow*>(&compose)}) {
            window->setVisible(window == c.window);
        }
        QApplication::setActiveWindow(c.window);
        // The key press is sent only once the window is really active. Otherwise it could be
        // delivered to no window or to the wrong one.
        QVERIFY2(QTest::qWaitForWindowActive(c.window), c.name);
        c.window->setFocus();
        // This picks the recording vector that belongs to the case's window; every case points at
        // one of the three windows.
        std::vector<int>* commands = c.window == &main   ? &main.commands
                                     : c.window == &view ? &view.commands
                                                         : &compose.commands;
        commands->clear();
        // The key goes to whatever widget has focus, as a real key press would. This is how the
        // compose editor gets the chance to take a plain Return instead of a window shortcut.
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        // Alt+M by itself only opens the Message menu, so no command is recorded until the U key
        // picks Undelete.
        if (c.key == Qt::Key_M && c.modifiers == Qt::AltModifier) {
            // The Message menu is open: its new last item is reached by its letter.
            QTRY_VERIFY2(QApplication::activePopupWidget() != nullptr, c.name);
            // The active popup must be a QMenu for the letter key to select one of its items.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY2(menu != nullptr, c.name);
            QTest::keyClick(menu, Qt::Key_U);
        }
        // A command of 0 means no command may be recorded at all; any other value must be the only
        // one recorded.
        const std::vector<int> expected =
            c.command == 0 ? std::vector<int>{} : std::vector<int>{c.command};
        QVERIFY2(*commands == expected, c.name);
    }
    // After every case the editor holds exactly one newline. It comes from the plain Return case,
    // which shows that Ctrl+Return sent Send! without also typing a line break.
    QCOMPARE(compose.Editor().toPlainText(), QString("\n"));
}

void KeyboardTest::undeleteClearsTheMarkOfTheSelectedMessages() {
    TempProfile profile;
    TempDir dir;
    const std::string path = dir.Write("inbox", Mailbox(3));
    TestApplication test;
    MailListWindow& window = test.OpenMailFile(path);
    // The row text is split on tabs and field 1 holds the flags. In these expectations "N " is an
    // unmarked message and "ND" one marked deleted.
    const auto flags = [&](int row) {
        return window.Model().index(row).data().toByteArray().split('\t').at(1);
    };
    // Rows 0 and 2 are deleted, then rows 0 and 1 are undeleted. Row 0 loses its mark, row 1 never
    // had one, and row 2 keeps its mark because it was not selected.
    SelectRows(window, {0, 2});
    window.Command(CM_MSGDELETE);
    SelectRows(window, {0, 1});
    window.Command(CM_MSGUNDELETE);
    QCOMPARE(flags(0), QByteArray("N "));
    QCOMPARE(flags(1), QByteArray("N "));
    QCOMPARE(flags(2), QByteArray("ND"));
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{0, 1}));
    QVERIFY(test.prompter.boxes.empty());

    // Saving drops the one message still marked, Message 3, so two rows remain and the file on
    // disk no longer holds its subject.
    window.Command(CM_MAILSAVE);
    QCOMPARE(window.Model().rowCount(), 2);
    const std::string saved = TempDir::Read(path);
    QVERIFY(saved.find("Subject: Message 1") != std::string::npos);
    QVERIFY(saved.find("Subject: Message 3") == std::string::npos);

    window.List().clearSelection();
    // With nothing selected, Undelete does nothing but show the one message box checked next.
    window.Command(CM_MSGUNDELETE);
    QCOMPARE(test.prompter.Texts(), std::vector<std::string>{"Select a message to undelete first"});
}

// Enter on "exit anyway?" keeps the mail file's changes and the unsent message.
void KeyboardTest::questionsThatLoseWorkDefaultToCancel() {
    TempProfile profile;
    TempDir dir;
    TestApplication test;
    MailListWindow& window = test.OpenMailFile(dir.Write("inbox", Mailbox(1)));
    SelectRows(window, {0});
    window.Command(CM_MSGDELETE);
    // The scripted Cancel answers the warning raised by the unsaved deletion, so CanClose must
    // report that the window stays open.
    test.prompter.AnswerBox(BoxAnswer::Cancel);
    QVERIFY(!window.CanClose());
    ComposeWindow compose;
    compose.Editor().insertPlainText("draft");  // an untouched window would close at once
    test.prompter.AnswerBox(BoxAnswer::Cancel);
    QVERIFY(!compose.CanClose());
    // The two warnings appear in the order they were asked: the mail file's first, then the
    // compose window's.
    QCOMPARE(test.prompter.Texts(),
             (std::vector<std::string>{"Changes to file will be lost, exit anyway?",
                                       "Message will not be sent, exit anyway?"}));
    for (const ScriptedPrompter::Box& box : test.prompter.boxes) {
        // Every box makes Cancel the default button, so pressing Enter keeps the work. Each also
        // carries the Warning caption.
        QVERIFY(box.cancelIsDefault);
        QCOMPARE(box.caption, std::string("Warning"));
    }
    QVERIFY(test.prompter.boxes[0].buttons == BoxButtons::OkCancel);
    // Only the compose window also offers to save the unsent message as a draft.
    QVERIFY(test.prompter.boxes[1].buttons == BoxButtons::OkSaveDraftCancel);
}

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
