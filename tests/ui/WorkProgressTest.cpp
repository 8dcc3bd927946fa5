// SPDX-License-Identifier: GPL-3.0-or-later
// Long work in the main window: the progress box says what it does, stays while the work goes
// on (Escape included) and has Cancel; a cancelled open, save or lock wait leaves the document
// and the file as they were; a failed save says why in a box and in the status bar.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <thread>

#include "LockHolder.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "ui/qt/QtPrompter.h"
#include "ui/qt/WorkProgressDialog.h"

using namespace tolva;

namespace {

// About 24 MB of ordinary messages.
std::string LargeMailFile() {
    std::string body;
    for (int line = 0; line < 30; ++line) {
        body += "Some text of an ordinary message, long enough to fill a line of it.\n";
    }
    std::string mbox;
    for (int i = 0; i < 11000; ++i) {
        mbox += "From sender" + std::to_string(i) + "@example.org Mon Jan  1 00:00:00 2024\n";
        mbox += "Subject: message " + std::to_string(i) + "\n\n" + body + "\n";
    }
    return mbox;
}

QString StatusText(MailListWindow& window) {
    return window.findChild<QLabel*>("lastaction")->text();
}

WorkProgressDialog* ShownProgress() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<WorkProgressDialog*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

}  // namespace

class WorkProgressTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { m_test = std::make_unique<TestApplication>(); }
    void cleanup() { m_test.reset(); }
    void theBoxSaysWhatItDoesAndEscapeNeverHidesIt();
    void cancelledOpenSaveAndLockWaitLeaveEverythingAsItWas();
    void aSaveOfAFileThatIsGoneSaysSo();

  private:
    std::unique_ptr<TestApplication> m_test;
};

void WorkProgressTest::theBoxSaysWhatItDoesAndEscapeNeverHidesIt() {
    QtPrompter prompter;
    constexpr long long kMB = 1024 * 1024;
    const auto untilShown = [&](const std::function<bool()>& step) {
        QElapsedTimer clock;
        clock.start();
        while (ShownProgress() == nullptr && clock.elapsed() < 5000) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ShownProgress();
    };
    prompter.BeginWait();
    prompter.ProgressText("Saving inbox", "MB");
    WorkProgressDialog* box =
        untilShown([&] { return prompter.ProgressOrStop(48 * kMB, 212 * kMB); });
    QVERIFY(box != nullptr);
    QCOMPARE(box->Text(), QString("Saving inbox: 48 of 212 MB"));
    QVERIFY(box->findChild<QPushButton*>("WorkProgressCancel")->isVisible());
    // Escape asks to stop, as Cancel does; the box stays until the work ends.
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(box->isVisible());
    QVERIFY(!prompter.ProgressOrStop(49 * kMB, 212 * kMB));
    QVERIFY(box->Text().contains("Cancelling"));
    // Past the point of no return the box says it finishes, and there is nothing to cancel.
    prompter.ProgressCommitted("Saving inbox: finishing, the save can no longer be cancelled");
    QVERIFY(!box->findChild<QPushButton*>("WorkProgressCancel")->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
    box->close();
    QVERIFY(box->isVisible());
    QVERIFY(box->Text().startsWith("Saving inbox: finishing"));
    prompter.EndWait();
    QCOMPARE(ShownProgress(), nullptr);

    // A wait for a lock: the box comes after a moment and its Cancel ends the wait.
    prompter.BeginWait();
    box = untilShown(
        [&] { return prompter.WaitingOrStop("Waiting for inbox: another program is using it"); });
    QVERIFY(box != nullptr);
    QCOMPARE(box->Text(), QString("Waiting for inbox: another program is using it"));
    QTest::mouseClick(box->findChild<QPushButton*>("WorkProgressCancel"), Qt::LeftButton);
    QVERIFY(!prompter.WaitingOrStop("Waiting for inbox: another program is using it"));
    prompter.EndWait();
}

void WorkProgressTest::cancelledOpenSaveAndLockWaitLeaveEverythingAsItWas() {
    TempDir dir;
    const std::string small = dir.Write("small", "From a@b Mon Jan  1 00:00:00 2024\n\nhi\n");
    const std::string original = LargeMailFile();
    const std::string large = dir.Write("large", original);
    MailListWindow& window = m_test->OpenMailFile(small);
    window.Document().MarkDeleted(0);
    ScriptedPrompter& prompter = m_test->prompter;

    // Open: the window still shows the file it had, with the user's marks.
    prompter.stopAfter = 2;
    prompter.AnswerBox(BoxAnswer::Ok);  // "Changes to current mail file will be lost"
    prompter.AnswerFile(large);
    window.Command(CM_MAILOPEN);
    QCOMPARE(window.Document().Path(), small);
    QCOMPARE(window.Document().Count(), size_t{1});
    QVERIFY(window.Document().IsModified());
    QCOMPARE(prompter.progress.size(), size_t{2});
    QCOMPARE(prompter.progressTexts.back(), std::string("Opening large [MB]"));
    QCOMPARE(StatusText(window),
             QString("Open of %1 cancelled").arg(QString::fromStdString(large)));
    QCOMPARE(prompter.Texts(),
             std::vector<std::string>{"Changes to current mail file will be lost"});

    // Save before the rewrite: the file byte for byte as it was, the document still modified.
    prompter.stopAfter = SIZE_MAX;
    prompter.AnswerBox(BoxAnswer::Ok);
    prompter.AnswerFile(large);
    window.Command(CM_MAILOPEN);
    QCOMPARE(window.Document().Count(), size_t{11000});
    window.Document().MarkDeleted(0);
    prompter.boxes.clear();
    prompter.progress.clear();
    prompter.stopAfter = 3;
    window.Command(CM_MAILSAVE);
    QVERIFY(TempDir::Read(large) == original);
    QVERIFY(window.Document().IsModified());
    QVERIFY(!prompter.committed);
    QVERIFY(prompter.boxes.empty());
    QCOMPARE(StatusText(window), QString("Save cancelled; the file is as it was"));

    // A lock another program holds: the wait is cancelled, nothing is written, no box.
    prompter.stopAfter = SIZE_MAX;
    prompter.stopWaitingAfter = 3;
    {
        ChildProcess holder = HoldFcntlLock(large);
        window.Command(CM_MAILSAVE);
        QCOMPARE(holder.Release(), 0);
    }
    QCOMPARE(prompter.waits, size_t{3});
    QCOMPARE(prompter.progressTexts.back(),
             std::string("Waiting for large: another program is using it"));
    QVERIFY(TempDir::Read(large) == original);
    QVERIFY(window.Document().IsModified());
    QVERIFY(prompter.boxes.empty());
    QCOMPARE(StatusText(window), QString("Save cancelled; the file is as it was"));

    // Nobody cancels: the save is done and its last part could not have been cancelled.
    prompter.stopWaitingAfter = SIZE_MAX;
    window.Command(CM_MAILSAVE);
    QVERIFY(prompter.committed);
    QVERIFY(!window.Document().IsModified());
    QCOMPARE(window.Document().Count(), size_t{10999});
    QCOMPARE(StatusText(window), QString("Saved 10999 messages"));
}

void WorkProgressTest::aSaveOfAFileThatIsGoneSaysSo() {
    TempDir dir;
    const std::string path = dir.Write("inbox", "From a@b Mon Jan  1 00:00:00 2024\n\nhi\n");
    MailListWindow& window = m_test->OpenMailFile(path);
    window.Document().MarkDeleted(0);
    QVERIFY(std::rename(path.c_str(), dir.File("elsewhere").c_str()) == 0);
    window.Command(CM_MAILSAVE);
    const std::string text = path + " no longer exists: Save As to keep your changes";
    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{text});
    QCOMPARE(StatusText(window), QString::fromStdString(text));
    QVERIFY(window.Document().IsModified());
    QVERIFY(!FileExists(path));
}

QTEST_MAIN(WorkProgressTest)
#include "WorkProgressTest.moc"
