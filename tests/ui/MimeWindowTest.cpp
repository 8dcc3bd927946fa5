// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "platform/File.h"
#include "ui/CommandIds.h"
#include "ui/compose/AttachmentChooser.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

namespace {

// Today's mail: encoded words in the headers, a quoted-printable text body, two base64
// attachments (one named with a path).
const std::string kMimeMessage =
    "From jm@example.org Mon Jan  1 10:00:00 2024\n"
    "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.org>\n"
    "To: ann@example.org\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\n"
    "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n"
    "\n"
    "--b1\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Sch=C3=B6ne Gr=C3=BC=C3=9Fe\n"
    "zweite Zeile\n"
    "--b1\n"
    "Content-Type: application/octet-stream; name=\"report.bin\"\n"
    "Content-Disposition: attachment; filename=\"../report.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAECAwQF/w==\n"
    "--b1\n"
    "Content-Type: text/csv; name=\"data.csv\"\n"
    "Content-Disposition: attachment; filename=\"data.csv\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "YSxiCjEsMgo=\n"
    "--b1--\n"
    "\n";
// The explicit length 7 is needed because the text starts with a NUL byte; the const char*
// constructor would stop there and give an empty string.
const std::string kReportBytes = std::string("\x00\x01\x02\x03\x04\x05\xff", 7);

// HTML only, one attachment.
const std::string kHtmlMessage =
    "From bob@example.org Tue Jan  2 10:00:00 2024\n"
    "From: Bob <bob@example.org>\n"
    "Subject: =?ISO-8859-1?Q?Caf=E9?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b2\"\n"
    "\n"
    "--b2\n"
    "Content-Type: text/html; charset=UTF-8\n"
    "\n"
    "<html><body><p>Hello <b>there</b></p></body></html>\n"
    "--b2\n"
    "Content-Type: image/png; name=\"dot.png\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "iVBORw0KGgo=\n"
    "--b2--\n"
    "\n";

// No MIME at all: shown and saved exactly as stored, whatever the menu says.
const std::string kPlainMessage =
    "From amy@example.org Wed Jan  3 10:00:00 2024\n"
    "From: Amy <amy@example.org>\n"
    "Subject: =?UTF-8?Q?caf=C3=A9?= plain\n"
    "\n"
    "Sch=C3=B6n\n"
    "\n";

// Runs pdftotext with layout kept and output to stdout, and returns what it printed. If the tool
// cannot start, the result is empty and the contains checks that use it fail.
QString PdfText(const std::string& pdf) {
    QProcess process;
    process.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class MimeWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void listShowsDecodedSenderAndSubjectFromTheRecord();
    void viewShowsTheRenderingAndSourceSwitchesToTheStoredBytes();
    void saveAsWritesWhatIsShown();
    void aLargeMessageShowsInPartsAndKeepsEveryByte();
    void sourceAfterEditingAsksFirst();
    void printPrintsTheRenderingNeverTheAttachments();
    void saveAttachmentWritesTheDecodedBytes();
    void saveAttachmentWithoutAttachmentsSaysSo();
    void attachmentFileNames();
    void replyQuotesTheDecodedText();

  private:
    MessageViewWindow& View(int row);

    // Created in this order in init() and reset in reverse in cleanup().
    std::unique_ptr<TempProfile> m_profile;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<TestApplication> m_test;
};

void MimeWindowTest::init() {
    m_profile = std::make_unique<TempProfile>();
    m_dir = std::make_unique<TempDir>();
    m_test = std::make_unique<TestApplication>();
    m_test->app->InitMainWindow();
    // The prompter answers the Open dialog with a file holding all three messages. That dialog is
    // the one entry saveAttachmentWithoutAttachmentsSaysSo expects in fileDialogs.
    m_test->prompter.AnswerFile(m_dir->Write("inbox", kMimeMessage + kHtmlMessage + kPlainMessage));
    m_test->app->MainWindow()->Command(CM_MAILOPEN);
    // All three messages must be split from the file before any test uses rows 0 to 2.
    QCOMPARE(m_test->app->MainWindow()->Model().rowCount(), 3);
}

void MimeWindowTest::cleanup() {
    // Tests that print set PRINTER, so it is cleared before the next test.
    qunsetenv("PRINTER");
    m_test.reset();  // closes the windows the commands opened
    m_dir.reset();
    m_profile.reset();
}

MessageViewWindow& MimeWindowTest::View(int row) {
    return OpenViewOfRow(*m_test->app->MainWindow(), static_cast<size_t>(row));
}

void MimeWindowTest::listShowsDecodedSenderAndSubjectFromTheRecord() {
    MessageListModel& model = m_test->app->MainWindow()->Model();
    // The line itself stays the stored bytes; the columns are read from the record.
    QVERIFY(model.index(0).data().toByteArray().contains("\t=?UTF-8?Q?J=C3=BCrgen_M=C\t"));
    struct Case {
        const char* name;
        int row;
        QString sender;
        QString subject;
    };
    const Case cases[] = {
        {.name = "utf-8 Q name, B subject",
         .row = 0,
         .sender = QString("J\u00fcrgen M\u00fcller"),
         .subject = QString("Gr\u00fc\u00dfe aus K\u00f6ln")},
        {.name = "Latin-1 subject", .row = 1, .sender = "Bob", .subject = QString("Caf\u00e9")},
        {.name = "words in a message without MIME",
         .row = 2,
         .sender = "Amy",
         .subject = QString("caf\u00e9 plain")},
    };
    for (const Case& c : cases) {
        const QStringList columns =
            model.index(c.row).data(MessageListModel::ReadableColumnsRole).toStringList();
        QCOMPARE(columns.size(), 2);
        // Readable columns are padded to fixed widths, 25 for the sender and 40 for the subject,
        // so the comparisons below trim them.
        QVERIFY2(columns[0].size() == 25 && columns[1].size() == 40, c.name);
        QCOMPARE(columns[0].trimmed(), c.sender);
        QCOMPARE(columns[1].trimmed(), c.subject);
    }

    // Printing the list prints the decoded columns too.
    const std::string pdf = m_dir->File("list.pdf");
    // PRINTER set to "Test,pdf,<path>" sends the print to that pdf file.
    qputenv("PRINTER", QByteArray("Test,pdf,") + pdf.c_str());
    m_test->app->MainWindow()->Command(CM_LISTPRINT);
    const QString printed = PdfText(pdf);
    // No "=?" may remain anywhere in the printed list.
    QVERIFY2(printed.contains(QString("J\u00fcrgen M\u00fcller")) &&
                 printed.contains(QString("Gr\u00fc\u00dfe aus K\u00f6ln")) &&
                 !printed.contains("=?"),
             qPrintable(printed));
}

void MimeWindowTest::viewShowsTheRenderingAndSourceSwitchesToTheStoredBytes() {
    MessageViewWindow& view = View(0);
    QAction* source = FindCommand(view, CM_VIEWSOURCE);
    // Source is a checkable action and a view opens on the rendering.
    QVERIFY(source && source->isCheckable() && !source->isChecked());
    const QString shown = view.Editor().toPlainText();
    // While the rendering is shown, the buffer holds exactly the rendering's text.
    QCOMPARE(view.Buffer().Text(), view.Rendering().Text());
    for (const QString& part :
         {QString("J\u00fcrgen M\u00fcller"), QString("Gr\u00fc\u00dfe aus K\u00f6ln"),
          QString("Sch\u00f6ne Gr\u00fc\u00dfe"), QString("zweite Zeile"),
          QString("[attachment] ")}) {
        QVERIFY2(shown.contains(part), qPrintable(part + " not in:\n" + shown));
    }
    for (const char* raw : {"=C3", "=?UTF-8", "AAECAwQF", "--b1"}) {
        QVERIFY2(!shown.contains(raw), raw);
    }
    // A new view puts the cursor at the start of the text.
    QCOMPARE(view.Editor().textCursor().position(), 0);

    // The readable text is styled (its header lines at least), the stored bytes are not, and
    // the readable text is styled again after them.
    const auto styledLines = [&view] {
        // Without this, blocks would still be unformatted when counted and the test would see 0
        // after switching back.
        QApplication::processEvents();  // a highlighter takes up a new document later
        int styled = 0;
        for (QTextBlock block = view.Editor().document()->begin(); block.isValid();
             block = block.next()) {
            styled += block.layout() && !block.layout()->formats().isEmpty() ? 1 : 0;
        }
        return styled;
    };
    QVERIFY(styledLines() > 0);
    view.Command(CM_VIEWSOURCE);
    QVERIFY(view.ShowsSource() && source->isChecked());
    // Source shows the stored bytes of message 1 and nothing more.
    QCOMPARE(view.Buffer().Text(), kMimeMessage);
    QCOMPARE(styledLines(), 0);
    view.Command(CM_VIEWSOURCE);
    QVERIFY(!view.ShowsSource() && !source->isChecked());
    QCOMPARE(view.Editor().toPlainText(), shown);
    QVERIFY(styledLines() > 0);

    // A message without MIME reads with its headers decoded, its body as text; Source shows
    // it as stored.
    MessageViewWindow& plain = View(2);
    // Without MIME headers the subject's encoded word is decoded, but "=C3=B6" in the body stays
    // as written, and the "From " separator line is left out of the reading.
    QCOMPARE(plain.Buffer().Text(),
             "From: Amy <amy@example.org>\nSubject: caf\xc3\xa9 plain\n\nSch=C3=B6n\n\n");
    plain.Command(CM_VIEWSOURCE);
    QCOMPARE(plain.Buffer().Text(), kPlainMessage);
    // Switching an unedited view asks nothing.
    QVERIFY(m_test->prompter.boxes.empty());
}

void MimeWindowTest::saveAsWritesWhatIsShown() {
    MessageViewWindow& view = View(0);
    const std::string path = m_dir->File("saved.txt");
    m_test->prompter.AnswerFile(path);
    view.Command(CM_VIEWSAVEAS);
    // Save As writes the rendering, not the stored message.
    QCOMPARE(TempDir::Read(path), view.Rendering().Text());
    QVERIFY(TempDir::Read(path).find("Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
                                     "e") != std::string::npos);

    view.Command(CM_VIEWSOURCE);
    m_test->prompter.AnswerFile(path);
    // The second save goes to the same path, so an overwrite prompt comes first.
    m_test->prompter.AnswerBox(BoxAnswer::Ok);  // File exists, overwrite?
    view.Command(CM_VIEWSAVEAS);
    // With Source on, Save As writes the stored bytes.
    QCOMPARE(TempDir::Read(path), kMimeMessage);
}

void MimeWindowTest::aLargeMessageShowsInPartsAndKeepsEveryByte() {
    std::string stored = "From a@b Mon Jan  1 10:00:00 2024\r\nSubject: big\r\n\r\n";
    for (int line = 1; line <= 200; ++line) {
        // std::string(1, '\0') appends one NUL; a "\0" literal would append nothing. Each line
        // thus holds a NUL, non-ASCII bytes and \r\n, all of which must come back unchanged.
        stored += "line " + std::to_string(line) + " caf\xc3\xa9" + std::string(1, '\0') + "\r\n";
    }
    stored += "last line";
    auto* view = new MessageViewWindow;
    // 300-byte parts, far less than the message, so part of it stays hidden.
    view->SetPartSize(300);
    view->SetMessage(stored);
    view->Command(CM_VIEWSOURCE);  // the stored bytes, every one of them
    // The view must be a window before parts are loaded to fill it.
    QVERIFY(TheApplication->MakeWindow(view));
    QApplication::processEvents();  // parts follow until the window is full
    const size_t hidden = view->Buffer().HiddenBytes();
    QVERIFY(hidden > 0);
    auto* note = view->findChild<QLabel*>("note");
    // The "note" label tells the user that only part is shown.
    QVERIFY(note && note->isVisible() && note->text().contains("Shown:"));
    QVERIFY(!view->Editor().toPlainText().contains("last line"));

    const std::string path = m_dir->File("saved.txt");
    m_test->prompter.AnswerFile(path);
    view->Command(CM_VIEWSAVEAS);
    // Save As writes every stored byte even while some are not in the editor.
    QCOMPARE(TempDir::Read(path), stored);

    // Scrolling to the end shows more; typed text goes out with every byte not shown yet.
    QScrollBar& scrollBar = *view->Editor().verticalScrollBar();
    scrollBar.setValue(scrollBar.maximum());
    // More parts load as events are handled, so the check waits.
    QTRY_VERIFY(view->Buffer().HiddenBytes() < hidden);
    QVERIFY(view->Buffer().HiddenBytes() > 0);
    view->Editor().moveCursor(QTextCursor::Start);
    view->Editor().insertPlainText("typed ");
    m_test->prompter.AnswerFile(path);
    m_test->prompter.AnswerBox(BoxAnswer::Ok);  // File exists, overwrite?
    view->Command(CM_VIEWSAVEAS);
    // The edited shown text is saved followed by the hidden bytes, unchanged.
    QCOMPARE(TempDir::Read(path), "typed " + stored);

    // Find looks through what is not shown yet as well.
    view->Editor().moveCursor(QTextCursor::Start);
    const size_t boxes = m_test->prompter.boxes.size();
    ModalDriver driver([](QDialog& dialog) {
        auto& search = static_cast<TemplateDialog&>(dialog);
        // The trailing space matches only the line whose number is exactly 150.
        search.Item<QLineEdit>(IDC_SEARCHTEXT)->setText("line 150 ");
        search.Command(IDOK);
    });
    view->Command(CM_EDITFIND);
    // Find selects a match that was hidden, but loads only up to it.
    QCOMPARE(view->Editor().textCursor().selectedText(), QString("line 150 "));
    QVERIFY(view->Buffer().HiddenBytes() > 0);
    // No message box, such as a not-found notice, was shown.
    QCOMPARE(m_test->prompter.boxes.size(), boxes);

    // Print takes the whole text.
    const std::string pdf = m_dir->File("message.pdf");
    qputenv("PRINTER", QByteArray("Test,pdf,") + pdf.c_str());
    view->Command(CM_VIEWPRINT);
    // Printing loads every part first.
    QCOMPARE(view->Buffer().HiddenBytes(), size_t{0});
    QVERIFY(!note->isVisible());
    QVERIFY(PdfText(pdf).contains("last line"));
}

void MimeWindowTest::sourceAfterEditingAsksFirst() {
    MessageViewWindow& view = View(0);
    view.Editor().moveCursor(QTextCursor::End);
    view.Editor().insertPlainText("my note");
    // The first prompt is answered Cancel.
    m_test->prompter.AnswerBox(BoxAnswer::Cancel);
    view.Command(CM_VIEWSOURCE);
    QCOMPARE(m_test->prompter.Texts(),
             std::vector<std::string>{"Changes to the text of this window will be lost"});
    QVERIFY(!view.ShowsSource() && !FindCommand(view, CM_VIEWSOURCE)->isChecked());
    // Cancel leaves the rendering, the unchecked action and the typed note as they were.
    QVERIFY(view.Editor().toPlainText().endsWith("my note"));

    m_test->prompter.AnswerBox(BoxAnswer::Ok);
    // Ok drops the edit and shows the stored bytes.
    view.Command(CM_VIEWSOURCE);
    QVERIFY(view.ShowsSource());
    QCOMPARE(view.Buffer().Text(), kMimeMessage);
    // Unedited again: switching back asks nothing.
    view.Command(CM_VIEWSOURCE);
    // Only the two prompts above were shown.
    QCOMPARE(m_test->prompter.boxes.size(), size_t(2));
}

void MimeWindowTest::printPrintsTheRenderingNeverTheAttachments() {
    MessageViewWindow& view = View(0);
    const std::string pdf = m_dir->File("message.pdf");
    qputenv("PRINTER", QByteArray("Test,pdf,") + pdf.c_str());
    view.Command(CM_VIEWPRINT);
    const QString printed = PdfText(pdf);
    QVERIFY2(
        printed.contains(QString("Sch\u00f6ne Gr\u00fc\u00dfe")) && !printed.contains("AAECAwQF"),
        qPrintable(printed));

    // With Source the stored text is what prints.
    view.Command(CM_VIEWSOURCE);
    view.Command(CM_VIEWPRINT);
    // The second print writes over the same pdf with the stored text, base64 included.
    QVERIFY(PdfText(pdf).contains("AAECAwQF/w=="));
}

void MimeWindowTest::saveAttachmentWritesTheDecodedBytes() {
    MessageViewWindow& view = View(0);
    QCOMPARE(view.Rendering().attachments.size(), size_t(2));

    // Two attachments: the dialog lists both, the user takes the first.
    QStringList listed;
    // Gathers the list's entries, picks the first and accepts the dialog.
    ModalDriver pickFirst([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), "Save Attachment");
        auto* list = dialog.findChild<QListWidget*>(QString::number(IDC_ATTACHMENTLIST));
        QVERIFY(list);
        for (int i = 0; i < list->count(); ++i) {
            listed << list->item(i)->text();
        }
        list->setCurrentRow(0);
        dialog.done(IDOK);
    });
    const std::string path = m_dir->File("report.bin");
    m_test->prompter.AnswerFile(path);
    view.Command(CM_SAVEATTACHMENT);
    QCOMPARE(pickFirst.handled, 1);
    QCOMPARE(listed.size(), 2);
    // The first entry gives the decoded size of 7 bytes, not the length of its base64 text.
    QVERIFY2(listed[0].contains("7 bytes") && listed[1].contains("data.csv"),
             qPrintable(listed.join('|')));
    const FileDialogRequest& request = m_test->prompter.fileDialogs.back();
    QVERIFY(request.save);
    // The message names the file "../report.bin"; only the last part is offered.
    QCOMPARE(request.initialName, "report.bin");  // never the path it was sent with
    QCOMPARE(request.owner, static_cast<OwnerWindow>(&view));
    QCOMPARE(TempDir::Read(path), kReportBytes);

    // The second over an existing file: asked first, then replaced whole.
    ModalDriver pickSecond([](QDialog& dialog) {
        dialog.findChild<QListWidget*>(QString::number(IDC_ATTACHMENTLIST))->setCurrentRow(1);
        dialog.done(IDOK);
    });
    m_test->prompter.AnswerFile(path);
    m_test->prompter.AnswerBox(BoxAnswer::Ok);
    // The second attachment goes to the path of the first, so the overwrite prompt comes first.
    view.Command(CM_SAVEATTACHMENT);
    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{"File exists, overwrite?"});
    // The file is replaced whole, with no bytes left from the first attachment.
    QCOMPARE(TempDir::Read(path), std::string("a,b\n1,2\n"));

    // Cancelling the list saves nothing and asks for no file.
    const size_t dialogs = m_test->prompter.fileDialogs.size();
    // Cancelling the list must not reach the Save dialog.
    ModalDriver cancel([](QDialog& dialog) { dialog.done(IDCANCEL); });
    view.Command(CM_SAVEATTACHMENT);
    QCOMPARE(m_test->prompter.fileDialogs.size(), dialogs);

    // One attachment goes straight to the Save dialog; a file that cannot be written is said.
    MessageViewWindow& html = View(1);
    // A path under directories that do not exist, so the write fails.
    m_test->prompter.AnswerFile(m_dir->File("no/such/dir/dot.png"));
    html.Command(CM_SAVEATTACHMENT);
    // The HTML message names its image only in Content-Type; with one attachment no list is shown.
    QCOMPARE(m_test->prompter.fileDialogs.back().initialName, "dot.png");
    QCOMPARE(m_test->prompter.Texts().back(), "Cannot write file");
    QVERIFY(!FileExists(m_dir->File("no/such/dir/dot.png")));
}

void MimeWindowTest::saveAttachmentWithoutAttachmentsSaysSo() {
    MessageViewWindow& plain = View(2);
    plain.Command(CM_SAVEATTACHMENT);
    QCOMPARE(m_test->prompter.Texts(), std::vector<std::string>{"This message has no attachments"});
    // Only the Open from init(); no Save dialog was opened.
    QVERIFY(m_test->prompter.fileDialogs.size() == 1);  // only the Open of init()
}

void MimeWindowTest::attachmentFileNames() {
    struct Case {
        const char* name;
        std::string sent;
        std::string proposed;
    };
    const Case cases[] = {
        {.name = "plain", .sent = "report.pdf", .proposed = "report.pdf"},
        {.name = "up and out", .sent = "../../.bashrc", .proposed = "bashrc"},
        {.name = "windows path", .sent = "C:\\temp\\a b.txt", .proposed = "a b.txt"},
        {.name = "control characters", .sent = "a\nb\tc", .proposed = "a_b_c"},
        {.name = "dots only", .sent = "..", .proposed = "attachment"},
        {.name = "empty", .sent = "", .proposed = "attachment"},
        {.name = "right-to-left override",
         .sent = "invoice\xe2\x80\xae"
                 "fdp.exe",
         .proposed = "invoicefdp.exe"},
        {.name = "override shown as a mark, and isolates",
         .sent = "\xe2\x81\xa6"
                 "a\xef\xbf\xbd"
                 "b.txt\xe2\x81\xa9",
         .proposed = "ab.txt"},
        {.name = "utf-8 kept",
         .sent = "Gr\xc3\xbc\xc3\x9f"
                 "e.txt",
         .proposed = "Gr\xc3\xbc\xc3\x9f"
                     "e.txt"},
    };
    for (const Case& c : cases) {
        QVERIFY2(AttachmentFileName(c.sent) == c.proposed, c.name);
    }
}

void MimeWindowTest::replyQuotesTheDecodedText() {
    MailListWindow& window = *m_test->app->MainWindow();
    // Selects each row alone and replies to it; each reply opens its own compose window.
    for (int row : {0, 1}) {
        window.List().clearSelection();
        window.List().selectionModel()->select(window.RowIndex(row), QItemSelectionModel::Select);
        window.Command(CM_MSGREPLY);
    }
    QList<ComposeWindow*> replies;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* compose = qobject_cast<ComposeWindow*>(widget)) {
            replies << compose;
        }
    }
    QCOMPARE(replies.size(), 2);
    // Descending order puts the "Re: Gr" subject first because "G" sorts after "C".
    std::sort(replies.begin(), replies.end(), [](ComposeWindow* a, ComposeWindow* b) {
        return a->toList.subject > b->toList.subject;  // "Re: Gr..." before "Re: Caf..."
    });
    ComposeWindow& reply = *replies[0];
    QCOMPARE(reply.toList.subject,
             "Re: Gr\xc3\xbc\xc3\x9f"
             "e aus K\xc3\xb6ln");
    // A reply starts quoted.
    const QStringList lines = reply.Editor().toPlainText().split('\n');
    // The attribution line carries the stored Date and the decoded sender name.
    QCOMPARE(lines.value(0),
             QString("In the message dated Mon, 1 Jan 2024 10:00:00 +0000, J\u00fcrgen M\u00fcller "
                     "writes:"));
    QCOMPARE(lines.value(1), QString("> Sch\u00f6ne Gr\u00fc\u00dfe"));
    QCOMPARE(lines.value(2), "> zweite Zeile");
    const QString quoted = lines.join('\n');
    // Attachments are quoted as a marker with their name, never their encoded content or MIME
    // boundaries.
    QVERIFY2(quoted.contains("> [attachment] ") && quoted.contains("report.bin") &&
                 !quoted.contains("AAECAwQF") && !quoted.contains("--b1"),
             qPrintable(quoted));
    // Sent as typed: UTF-8.
    QVERIFY(reply.Buffer().Text().find("J\xc3\xbcrgen") != std::string::npos);

    // HTML only: quoted as its text, through the window's HTML reading.
    ComposeWindow& htmlReply = *replies[1];
    QCOMPARE(htmlReply.toList.subject, "Re: Caf\xc3\xa9");
    const QString html = htmlReply.Editor().toPlainText();
    // The HTML part is quoted as plain text with its tags removed.
    QVERIFY2(html.contains("> Hello there") && !html.contains("<b>"), qPrintable(html));
    QVERIFY(m_test->prompter.boxes.empty());
    for (ComposeWindow* compose : replies) {
        // Marked sent, so closing the window in cleanup() asks nothing.
        compose->sent = true;  // closes without asking
    }
}

QTEST_MAIN(MimeWindowTest)
#include "MimeWindowTest.moc"
