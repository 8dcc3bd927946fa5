// SPDX-License-Identifier: GPL-3.0-or-later
#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "platform/File.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/WindowPlacement.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/main/MailListWindow.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

// Checks that window geometry is remembered in the window state file, that it is kept on the
// screen, and that view windows take their title from the message.
class WindowPlacementTest : public QObject {
    Q_OBJECT
  private slots:
    void windowsOpenWhereTheyWereClosed();
    void aWindowIsKeptWhollyOnTheScreen();
    void aViewWindowIsTitledWithItsSubject();
};

// Closing a window records its place, and a new instance of the same class reads it back.
void WindowPlacementTest::windowsOpenWhereTheyWereClosed() {
    TempProfile profile;
    TestApplication test;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Offset inside the available area so the rectangle already fits and comes back unchanged.
    const QRect mainPlace(screen.left() + 40, screen.top() + 30, 500, 300);
    {
        // Each window lives in its own block, so it is destroyed before the state file is read and
        // before the fresh instances below are made.
        MailListWindow main;
        main.setGeometry(mainPlace);
        QVERIFY(main.close());
    }
    {
        MessageViewWindow view;
        view.resize(420, 260);
        QVERIFY(view.close());
    }
    const std::string state = TempDir::Read(WindowState::StatePath());
    // The record holds x, y, width, height and a fifth field, separated by spaces and ended by CR
    // LF.
    QVERIFY(state.find("TVlistwin=" + std::to_string(mainPlace.x()) + " " +
                       std::to_string(mainPlace.y()) + " 500 300 0\r\n") != std::string::npos);
    QVERIFY(state.find("TVviewwin=") != std::string::npos);
    // The profile, which the transport shares, is not where this goes.
    QVERIFY(!FileExists(profile.IniPath()));

    MailListWindow main;
    QCOMPARE(main.geometry(), mainPlace);
    MessageViewWindow view;
    QCOMPARE(view.size(), QSize(420, 260));
    ComposeWindow compose;  // never closed before: its own default size
    QCOMPARE(compose.size(), QSize(640, 480));
}

void WindowPlacementTest::aWindowIsKeptWhollyOnTheScreen() {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        const char* name;
        QRect rect;
        QRect expected;
    };
    // Worked cases: 900 + 300 overruns 1024, so x becomes 1024 - 300 = 724; y of -50 is moved to
    // 0; a rectangle larger than the screen shrinks to 1024 x 768 at the origin.
    const Case cases[] = {
        {.name = "inside", .rect = {10, 10, 300, 200}, .expected = {10, 10, 300, 200}},
        {.name = "off the right", .rect = {900, 10, 300, 200}, .expected = {724, 10, 300, 200}},
        {.name = "above", .rect = {10, -50, 300, 200}, .expected = {10, 0, 300, 200}},
        {.name = "too large", .rect = {-5, 5, 2000, 1000}, .expected = {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        QVERIFY2(WithinScreen(c.rect, screen) == c.expected, c.name);
    }
    // A place remembered on a larger screen than this one.
    TempProfile profile;
    TestApplication test;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // x starts 500 pixels past the right edge and the width is twice the screen's, so the view
    // must be moved and narrowed; the height of 200 fits and is kept.
    QVERIFY(WindowState::Write("TVviewwin", {.x = available.right() + 500,
                                             .y = 0,
                                             .width = available.width() * 2,
                                             .height = 200,
                                             .maximized = false}));
    MessageViewWindow view;
    QVERIFY(view.width() <= available.width());
    QCOMPARE(view.height(), 200);
}

void WindowPlacementTest::aViewWindowIsTitledWithItsSubject() {
    TempProfile profile;
    TempDir dir;
    TestApplication test;
    // The first message has an encoded-word subject and the second has none, so viewing both opens
    // two windows with different titles.
    MailListWindow& window = test.OpenMailFile(
        dir.Write("inbox",
                  "From a\nSubject: =?UTF-8?B?R3LDvMOfZSBhdXMgTcO8bmNoZW4=?=\n\nx\n"
                  "From b\n\ny\n"));
    window.List().selectAll();
    window.Command(CM_MSGVIEW);
    QStringList titles;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only visible views count, so a hidden view window adds no title.
        if (auto* view = qobject_cast<MessageViewWindow*>(widget); view && view->isVisible()) {
            titles << view->windowTitle();
        }
    }
    // Sorted because topLevelWidgets gives no fixed order; the window without a subject gets the
    // bare title.
    titles.sort();
    QCOMPARE(titles,
             (QStringList{QString::fromUtf8("Grüße aus München - Message View"), "Message View"}));
}

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
