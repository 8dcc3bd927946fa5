// SPDX-License-Identifier: GPL-3.0-or-later
#include <QListView>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "platform/File.h"
#include "ui/CommandIds.h"
#include "ui/ThePrinter.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

namespace {

// Stored as the transport writes it: LF line ends, a Latin-1 subject, a NUL in the body.
const std::string kLatin1Message = std::string(
                                       "From amy@example.org Mon Jan  1 10:00:00 2024\n"
                                       "From: Amy <amy@example.org>\n"
                                       "Date: Mon, 1 Jan 2024 10:00:00 +0000\n"
                                       "Subject: Caf\xe9 au lait\n"
                                       "\n"
                                       "123456789\tx\n"
                                       "nul") +
                                   '\0' + "byte\n";
// Uses CR LF and a UTF-8 subject, the opposite of the message above, so one mailbox holds both
// kinds.
const std::string kUtf8Message =
    "From bob@example.org Tue Jan  2 10:00:00 2024\r\n"
    "From: Bob <bob@example.org>\r\n"
    "Date: Tue, 2 Jan 2024 10:00:00 +0000\r\n"
    "Subject: \xc3\xa9t\xc3\xa9\r\n"
    "\r\n"
    "body\r\n";

// The non-blank lines of a PDF, as text.
QStringList PdfLines(const std::string& pdf) {
    // Runs pdftotext with -layout so columns keep their spacing, writing to stdout; if the tool is
    // missing or fails, the list is empty and the count checks fail.
    QProcess process;
    process.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    process.waitForFinished();
    QStringList lines;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        if (!line.trimmed().isEmpty()) {
            // Blank lines are dropped, so the indices used by the tests count only lines with
            // text.
            lines << line.trimmed();
        }
    }
    return lines;
}

}  // namespace

// Each test gets a fresh profile, directory and application from init, with a two-message inbox
// open; printing goes to a PDF named through the PRINTER variable.
class WindowPrintSaveTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void listPrintPrintsEveryLineSelectedOrNot();
    void viewPrintPrintsTheMessage();
    void viewSaveAsWritesTheStoredBytesUntilEdited();
    void composeSaveAfterSaveAsWritesTheSameFileWithoutAsking();
    void composePrintPrintsTheText();
    // Last: setup changes the printer for the rest of the run.
    void printerSetupOfEachWindowExpandsTabs();

  private:
    MessageViewWindow& ViewFirstMessage();
    std::string PrintTo(const std::string& name);

    std::unique_ptr<TempProfile> m_profile;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<TestApplication> m_test;
};

void WindowPrintSaveTest::init() {
    m_profile = std::make_unique<TempProfile>();
    m_dir = std::make_unique<TempDir>();
    m_test = std::make_unique<TestApplication>();
    // The main window must exist before CM_MAILOPEN is sent to it; the prompter answers that
    // command's file dialog with the inbox path.
    m_test->app->InitMainWindow();
    m_test->prompter.AnswerFile(m_dir->Write("inbox", kLatin1Message + kUtf8Message));
    m_test->app->MainWindow()->Command(CM_MAILOPEN);
    QCOMPARE(m_test->app->MainWindow()->Model().rowCount(), 2);
}

// PRINTER is cleared so a later test does not print into an old file; the application is destroyed
// before the directory and profile it uses.
void WindowPrintSaveTest::cleanup() {
    qunsetenv("PRINTER");
    m_test.reset();
    m_dir.reset();
    m_profile.reset();
}

// Selects row 0 and opens a view; the loop keeps the last MessageViewWindow among the top-level
// widgets, and Q_ASSERT checks this only in debug builds.
MessageViewWindow& WindowPrintSaveTest::ViewFirstMessage() {
    MailListWindow& window = *m_test->app->MainWindow();
    window.List().selectionModel()->select(window.RowIndex(0), QItemSelectionModel::Select);
    window.Command(CM_MSGVIEW);
    MessageViewWindow* view = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<MessageViewWindow*>(widget)) {
            view = candidate;
        }
    }
    Q_ASSERT(view);
    return *view;
}

std::string WindowPrintSaveTest::PrintTo(const std::string& name) {
    const std::string pdf = m_dir->File(name);
    // Only sets the variable and returns the path; the PDF appears when a later print command
    // runs.
    qputenv("PRINTER", QByteArray("Test,pdf,") + pdf.c_str());
    return pdf;
}

// Only row 1 is selected, yet both rows must come out, numbered with three digits.
void WindowPrintSaveTest::listPrintPrintsEveryLineSelectedOrNot() {
    MailListWindow& window = *m_test->app->MainWindow();
    window.List().selectionModel()->select(window.RowIndex(1), QItemSelectionModel::Select);
    const std::string pdf = PrintTo("list.pdf");
    window.Command(CM_LISTPRINT);
    QVERIFY(m_test->prompter.boxes.empty());
    const QStringList lines = PdfLines(pdf);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(QRegularExpression("^001: +N +Mon, 1 Jan +Amy +Caf\u00e9 au lait$")
                 .match(lines[0])
                 .hasMatch(),
             qPrintable(lines[0]));
    QVERIFY2(
        QRegularExpression("^002: +N +Tue, 2 Jan +Bob +\u00e9t\u00e9$").match(lines[1]).hasMatch(),
        qPrintable(lines[1]));
}

void WindowPrintSaveTest::viewPrintPrintsTheMessage() {
    MessageViewWindow& view = ViewFirstMessage();
    const std::string pdf = PrintTo("message.pdf");
    view.Command(CM_VIEWPRINT);
    QVERIFY(m_test->prompter.boxes.empty());
    const QStringList lines = PdfLines(pdf);
    // The readable text: headers decoded, no separator line.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0].simplified(), "From: Amy <amy@example.org>");
    QCOMPARE(lines[2], "Subject: Caf\u00e9 au lait");
    // Before the first printer setup a tab is drawn as it is, not at the tab stops.
    QVERIFY2(QRegularExpression("^123456789 ?x$").match(lines[3]).hasMatch(), qPrintable(lines[3]));
    // The NUL sign of the window; fonts without it print a box, which reads back as a blank.
    QVERIFY2(QRegularExpression("^nul.byte$").match(lines[4]).hasMatch(), qPrintable(lines[4]));
}

// The source view is saved first: the file does not exist yet, so no question is asked, and the
// bytes, LF ends and NUL included, match the stored message.
void WindowPrintSaveTest::viewSaveAsWritesTheStoredBytesUntilEdited() {
    MessageViewWindow& view = ViewFirstMessage();
    view.Command(CM_VIEWSOURCE);
    const std::string path = m_dir->File("saved.txt");
    m_test->prompter.AnswerFile(path);
    view.Command(CM_VIEWSAVEAS);
    QVERIFY(m_test->prompter.boxes.empty());
    QCOMPARE(TempDir::Read(path), kLatin1Message);
    // The file dialog must belong to the view window.
    QCOMPARE(m_test->prompter.fileDialogs.back().owner, static_cast<OwnerWindow>(&view));

    // Edited text goes out with CR LF line ends, still in Latin-1, after the question.
    view.Editor().moveCursor(QTextCursor::End);
    view.Editor().insertPlainText("\u00e0 bient\u00f4t");
    m_test->prompter.AnswerFile(path);
    m_test->prompter.AnswerBox(BoxAnswer::Ok);
    view.Command(CM_VIEWSAVEAS);
    // The second save finds the existing file, so exactly one overwrite question is asked, and it
    // is answered Ok.
    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{"File exists, overwrite?"});
    std::string expected;
    // Each LF becomes CR LF and every other byte, the NUL included, stays; the added text follows
    // the last line end as Latin-1 bytes.
    for (char c : kLatin1Message) {
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    QCOMPARE(TempDir::Read(path), expected + "\xe0 bient\xf4t");
}

void WindowPrintSaveTest::composeSaveAfterSaveAsWritesTheSameFileWithoutAsking() {
    ComposeWindow compose;
    compose.Editor().insertPlainText("Dear \u00e9lodie,\nsee you");
    const std::string path = m_dir->File("draft");  // no extension added
    m_test->prompter.AnswerFile(path);
    compose.Command(CM_COMPOSESAVEAS);
    // Dialog count after Save As, so the later Save can be shown to open none.
    const size_t dialogs = m_test->prompter.fileDialogs.size();
    QCOMPARE(compose.fileName, path);
    // Compose text is written as UTF-8 with CR LF line ends.
    QCOMPARE(TempDir::Read(path), std::string("Dear \xc3\xa9lodie,\r\nsee you"));
    QCOMPARE(m_test->prompter.fileDialogs.back().owner, static_cast<OwnerWindow>(&compose));

    // Removed in between: Save makes it again, with no dialog and no question.
    QVERIFY(RemoveFile(path));
    compose.Editor().insertPlainText(".");
    compose.Command(CM_COMPOSESAVE);
    QCOMPARE(TempDir::Read(path), std::string("Dear \xc3\xa9lodie,\r\nsee you."));
    QCOMPARE(m_test->prompter.fileDialogs.size(), dialogs);

    // A cancelled Save As keeps the name; an empty window saves an empty file.
    m_test->prompter.CancelFile();
    compose.Command(CM_COMPOSESAVEAS);
    QCOMPARE(compose.fileName, path);
    // Clearing leaves an empty editor, and Save then truncates the file to zero bytes.
    compose.Editor().clear();
    compose.Command(CM_COMPOSESAVE);
    QCOMPARE(TempDir::Read(path), std::string());
    QVERIFY(m_test->prompter.boxes.empty());
}

void WindowPrintSaveTest::composePrintPrintsTheText() {
    ComposeWindow compose;
    compose.Editor().insertPlainText("Dear \u00e9lodie,\n\nsee you");
    const std::string pdf = PrintTo("compose.pdf");
    compose.Command(CM_COMPOSEPRINT);
    QVERIFY(m_test->prompter.boxes.empty());
    // PdfLines drops the blank line between the two.
    QCOMPARE(PdfLines(pdf), (QStringList{"Dear \u00e9lodie,", "see you"}));
}

// Each print setup command opens a print dialog owned by its window; the driver rejects all three,
// yet the first one still switches tab expansion on.
void WindowPrintSaveTest::printerSetupOfEachWindowExpandsTabs() {
    MessageViewWindow& view = ViewFirstMessage();
    MailListWindow& window = *m_test->app->MainWindow();
    std::vector<QWidget*> owners;
    // Runs for each modal dialog and records its parent, so the owners can be compared in order.
    ModalDriver driver([&](QDialog& dialog) {
        QVERIFY(qobject_cast<QPrintDialog*>(&dialog));
        owners.push_back(dialog.parentWidget());
        dialog.reject();
    });
    QVERIFY(!ThePrinter().ExpandTabs());
    view.Command(CM_VIEWPRINTSETUP);
    QVERIFY(ThePrinter().ExpandTabs());
    QCOMPARE(ThePrinter().TabStops(), std::vector<int>{6});
    window.Command(CM_LISTPRINTSETUP);
    ComposeWindow compose;
    compose.Command(CM_COMPOSEPRINTSETUP);
    QCOMPARE(owners, (std::vector<QWidget*>{&view, &window, &compose}));

    // Tabs now go to every sixth character from the page's edge: "123456789" printed from the
    // margin of four ends at 13, so x is at 18.
    const std::string pdf = PrintTo("expanded.pdf");
    view.Command(CM_VIEWPRINT);
    const QStringList lines = PdfLines(pdf);
    // value(3) gives an empty string when fewer lines exist, so a short PDF fails the match
    // instead of reading past the end; the failure message shows all lines.
    QVERIFY2(QRegularExpression("^123456789 {3,}x$").match(lines.value(3)).hasMatch(),
             qPrintable(lines.join('|')));
}

QTEST_MAIN(WindowPrintSaveTest)
#include "WindowPrintSaveTest.moc"
