// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include "UiTestSupport.h"
#include "ui/CommandIds.h"
#include "ui/EditWindow.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/qt/EditTextBuffer.h"

using namespace tolva;

class EditWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void loadedBytesComeBackExactly_data();
    void loadedBytesComeBackExactly();
    void editedTextHasCrLfLineEndsAndItsCodec();
    void nulBytesShowAsASymbolAndMapBack();
    void textShownInPartsComesBackExactly_data();
    void textShownInPartsComesBackExactly();
    void editsWhileShownInPartsKeepTheRestAsItIs();
    void aLongTextShownAtOnceComesBackExactly();
    void selectionAndInsertCountBytes();
    void findSearchesForwardAndSaysWhenNotFound();
    void findNextWithoutASearchOpensTheDialog();
    void textOpensScrolledToTheStart();
};

// Each row is loaded and read back as-is, covering CR LF, bare LF, a lone CR, UTF-8, Latin-1, NUL
// and a byte order mark, so none of these may be normalised on the way through the editor.
void EditWindowTest::loadedBytesComeBackExactly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("From a\r\nSubject: x\r\n\r\nbody\r\n");
    QTest::newRow("bare LF") << QByteArray("From a\nSubject: x\n\nbody\n");
    QTest::newRow("mixed, lone CR") << QByteArray("a\r\nb\nc\rd");
    QTest::newRow("UTF-8") << QByteArray(
        "Gr\xc3\xbc\xc3\x9f"
        "e\r\n");
    QTest::newRow("Latin-1, no-break space") << QByteArray(
        "Gr\xfc\xdf"
        "e\xa0x\r\n");
    // The explicit length 5 keeps the embedded NUL; without it the literal would stop at "a".
    QTest::newRow("NUL") << QByteArray("a\0b\r\n", 5);
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfhi");
    // An empty load must give an empty Text() and a Length() of zero.
    QTest::newRow("empty") << QByteArray();
}

// Nothing is edited here, so Text() must return the loaded bytes unchanged, line ends and codec
// included, and Length() must count bytes rather than characters.
void EditWindowTest::loadedBytesComeBackExactly() {
    QFETCH(QByteArray, bytes);
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    buffer.SetBytes(bytes.toStdString());
    QCOMPARE(QByteArray::fromStdString(buffer.Text()), bytes);
    QCOMPARE(buffer.Length(), static_cast<size_t>(bytes.size()));
}

// Once the text is edited, Text() re-encodes it: every line end becomes CR LF and the codec stays
// Latin-1 until a character needs more.
void EditWindowTest::editedTextHasCrLfLineEndsAndItsCodec() {
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    buffer.SetBytes("caf\xe9\nline\n");  // not UTF-8: shown as Latin-1
    // The editor holds bare "\n" line ends, and the lone 0xE9 byte is decoded as é.
    QCOMPARE(edit.toPlainText(), QString::fromUtf16(u"caf\u00e9\nline\n"));
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText("x");
    // Appending "x" is enough for both bare LFs to come back as CR LF, and é to come back as the
    // single Latin-1 byte.
    QCOMPARE(buffer.Text(), std::string("caf\xe9\r\nline\r\nx"));
    // A character that Latin-1 cannot hold makes the whole text UTF-8.
    edit.insertPlainText(QString::fromUtf16(u"\u20ac"));
    // The euro sign switches the whole text to UTF-8, so é becomes two bytes and the euro three.
    QCOMPARE(buffer.Text(), std::string("caf\xc3\xa9\r\nline\r\nx\xe2\x82\xac"));
}

// A NUL byte cannot sit in the editor as-is, so it is shown as U+2400 and mapped back to NUL when
// the text is re-encoded after an edit.
void EditWindowTest::nulBytesShowAsASymbolAndMapBack() {
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    // The length 14 keeps the NUL inside the literal.
    buffer.SetBytes(std::string("before\0after\r\n", 14));
    QCOMPARE(edit.toPlainText(), QString::fromUtf16(u"before\u2400after\n"));
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText("more");
    QCOMPARE(buffer.Text(), std::string("before\0after\r\nmore", 18));
}

// Each part size is chosen so that a part ends inside a CR LF pair, a multi-byte character or a
// long line, which is where splitting the text could go wrong.
void EditWindowTest::textShownInPartsComesBackExactly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("part");
    QTest::newRow("CR LF pair across a part's end") << QByteArray("ab\r\ncd\r\nef\r\n") << 3;
    QTest::newRow("UTF-8 character across a part's end")
        << QByteArray("x\xe2\x82\xacy \xc3\xa9\xc3\xa9\xc3\xa9 \xf0\x9f\x93\xa7!") << 2;
    QTest::newRow("Latin-1 and NUL bytes") << QByteArray("caf\xe9\0\nmore\nlines\n", 17) << 6;
    QTest::newRow("one long line") << QByteArray(40, 'a') << 7;
    QTest::newRow("lone CRs") << QByteArray("a\rb\rc\r\r\nd") << 2;
}

// Compares a buffer shown in parts against a buffer given all the bytes at once, both before and
// after the rest is shown.
void EditWindowTest::textShownInPartsComesBackExactly() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, part);
    QPlainTextEdit whole;
    EditTextBuffer(whole).SetBytes(bytes.toStdString());
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    buffer.SetBytes(std::make_shared<const std::string>(bytes.toStdString()), part);
    // The part must be smaller than the text, or this row would not test partial showing.
    QVERIFY(buffer.HiddenBytes() > 0);
    QVERIFY(edit.toPlainText().size() < whole.toPlainText().size());
    // Even while bytes are still hidden, Text() and Length() cover the whole text.
    QCOMPARE(QByteArray::fromStdString(buffer.Text()), bytes);
    QCOMPARE(buffer.Length(), static_cast<size_t>(bytes.size()));
    // The loop stops after at most bytes.size() calls, so a ShowMore() that never finishes fails
    // the test rather than hanging it.
    for (int shown = 0; buffer.HiddenBytes() > 0 && shown < bytes.size(); ++shown) {
        buffer.ShowMore(part);
    }
    QCOMPARE(buffer.HiddenBytes(), size_t{0});
    QCOMPARE(edit.toPlainText(), whole.toPlainText());
    QCOMPARE(QByteArray::fromStdString(buffer.Text()), bytes);
    // Showing more is neither an edit nor a step to undo.
    QVERIFY(!edit.document()->isModified() && !edit.document()->isUndoAvailable());
}

// An edit made while part of the text is hidden re-encodes only the shown part, and the hidden
// bytes are joined on exactly as loaded.
void EditWindowTest::editsWhileShownInPartsKeepTheRestAsItIs() {
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    // Ten bytes: "line2", a bare LF, a NUL, a Latin-1 é and CR LF; the explicit length keeps the
    // NUL.
    const std::string rest = std::string("line2\n\0\xe9\r\n", 10);
    // Only the first 6 bytes, "line1\n", are shown.
    buffer.SetBytes(std::make_shared<const std::string>("line1\n" + rest), 6);
    QCOMPARE(edit.toPlainText(), QString("line1\n"));
    edit.moveCursor(QTextCursor::Start);
    edit.insertPlainText("X");
    QCOMPARE(buffer.Text(), "Xline1\r\n" + rest);  // the rest as loaded, not re-encoded
    // Once everything is shown, the whole text is re-encoded: 8 bytes for "Xline1\r\n", 7 for
    // "line2\r\n" and 4 for NUL, 0xE9, CR, LF, which gives 19.
    buffer.ShowMore(SIZE_MAX);
    QCOMPARE(QByteArray::fromStdString(buffer.Text()),
             QByteArray("Xline1\r\nline2\r\n\0\xe9\r\n", 19));
}

// Showing the rest of a long text decodes it a piece at a time: pieces must meet where the
// whole would have been cut, never inside a character nor between CR and LF.
void EditWindowTest::aLongTextShownAtOnceComesBackExactly() {
    std::string bytes;
    // This builds about 9 MiB of text, well beyond a part of 1000 bytes, and mixes lone CRs and
    // bare LFs (every third line) with UTF-8 lines ending in CR LF.
    for (int line = 0; bytes.size() < (9u << 20); ++line) {
        bytes += "line " + std::to_string(line) + (line % 3 ? " caf\xc3\xa9\r\n" : " a\rb\n");
        if (line == 40000) {
            // Longer than a piece: it is cut within, between two characters.
            for (int euro = 0; euro < (2 << 20); ++euro) {
                bytes += "\xe2\x82\xac";
            }
            bytes += "\r\n";
        }
    }
    QPlainTextEdit whole;
    EditTextBuffer(whole).SetBytes(bytes);
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    buffer.SetBytes(std::make_shared<const std::string>(bytes), 1000);
    buffer.ShowMore(SIZE_MAX);
    QCOMPARE(buffer.HiddenBytes(), size_t{0});
    // Equal block counts show that no CR LF was split into two line ends while showing more.
    QCOMPARE(edit.document()->blockCount(), whole.document()->blockCount());
    QVERIFY(edit.toPlainText() == whole.toPlainText());
    QVERIFY(buffer.Text() == bytes);
    QVERIFY(!edit.document()->isModified() && !edit.document()->isUndoAvailable());
}

// Selection positions are byte offsets into Text(), not character positions in the editor.
void EditWindowTest::selectionAndInsertCountBytes() {
    QPlainTextEdit edit;
    EditTextBuffer buffer(edit);
    buffer.Insert(
        "\xc3\xa4"
        "b\r\ncd");  // ä b CR LF c d: 7 bytes, 5 characters
    QCOMPARE(buffer.Text(), std::string("\xc3\xa4"
                                        "b\r\ncd"));
    // Inserting into an empty buffer leaves the caret after all 7 bytes.
    QCOMPARE(buffer.SelectionStart(), size_t{7});
    // Bytes 0 and 1 are ä, 2 is b, 3 and 4 are CR LF, so byte 5 is "c".
    buffer.SetSelection(5, 6);  // "c"
    QCOMPARE(edit.textCursor().selectedText(), QString("c"));
    QCOMPARE(buffer.SelectionStart(), size_t{5});
    QCOMPARE(buffer.SelectionEnd(), size_t{6});
    // This replaces the selected "c", and the caret lands at 5 plus 4 inserted bytes, which is 9.
    buffer.Insert("X\r\nY");
    QCOMPARE(buffer.Text(), std::string("\xc3\xa4"
                                        "b\r\nX\r\nYd"));
    QCOMPARE(buffer.SelectionStart(), size_t{9});
    buffer.SetSelection(0, 0);
    buffer.Insert("Top\r\n");
    QCOMPARE(buffer.Text(), std::string("Top\r\n\xc3\xa4"
                                        "b\r\nX\r\nYd"));
}

// In the text, "beta" starts at byte 6, the second "beta" at 12, and "BETA" at 17, after "Alpha
// beta", CR LF, "beta" and a space.
void EditWindowTest::findSearchesForwardAndSaysWhenNotFound() {
    TestApplication test;
    EditWindow window(302, "Message View", "TVviewwin", 403);
    window.SetTextBytes("Alpha beta\r\nbeta BETA\r\n");
    // The driver runs this lambda on the modal Search dialog that the next command opens.
    ModalDriver driver([](QDialog& dialog) {
        auto& search = static_cast<TemplateDialog&>(dialog);
        QCOMPARE(search.windowTitle(), QString("Search"));
        search.Item<QLineEdit>(IDC_SEARCHTEXT)->setText("BETA");
        search.Item<QCheckBox>(IDC_CASESENSITIVE)->setChecked(true);
        search.Command(IDOK);
    });
    // Searching forward from the caret's place, case-sensitively, skips both lowercase "beta" and
    // selects "BETA".
    window.Command(CM_EDITFIND);
    QCOMPARE(driver.handled, 1);
    QCOMPARE(window.Buffer().SelectionStart(), size_t{17});
    QCOMPARE(window.Editor().textCursor().selectedText(), QString("BETA"));
    QVERIFY(test.prompter.boxes.empty());

    // The search repeats from after the selection, finds nothing, and reports this in a message
    // box that has an owner window.
    window.Command(CM_EDITFINDNEXT);  // nothing further
    QCOMPARE(test.prompter.Texts(), std::vector<std::string>{"\"BETA\" not found."});
    QVERIFY(test.prompter.boxes[0].hasOwner);

    // Case-insensitive from the start finds the first "beta".
    window.Editor().moveCursor(QTextCursor::Start);
    // The dialog opens with the last search text already filled in.
    ModalDriver again([](QDialog& dialog) {
        auto& search = static_cast<TemplateDialog&>(dialog);
        QCOMPARE(search.Item<QLineEdit>(IDC_SEARCHTEXT)->text(), QString("BETA"));
        search.Item<QCheckBox>(IDC_CASESENSITIVE)->setChecked(false);
        search.Command(IDOK);
    });
    window.Command(CM_EDITFIND);
    QCOMPARE(window.Buffer().SelectionStart(), size_t{6});
}

// With no earlier search, Find Next opens the Search dialog; cancelling it must not show a "not
// found" box.
void EditWindowTest::findNextWithoutASearchOpensTheDialog() {
    TestApplication test;
    EditWindow window(302, "Message View", "TVviewwin", 403);
    window.SetTextBytes("text");
    ModalDriver driver([](QDialog& dialog) { static_cast<TemplateDialog&>(dialog).reject(); });
    window.Command(CM_EDITFINDNEXT);
    QCOMPARE(driver.handled, 1);
    QVERIFY(test.prompter.boxes.empty());
}

// Stale content and a scrolled position are set up first, to prove that SetTextBytes resets both
// scroll bars and the caret.
void EditWindowTest::textOpensScrolledToTheStart() {
    TestApplication test;
    EditWindow window(302, "Message View", "TVviewwin", 403);
    window.resize(300, 200);
    window.show();
    std::string text;
    // 500 lines of 300 characters give the view enough content to scroll.
    for (int i = 0; i < 500; ++i) {
        text += std::string(300, 'x') + "\r\n";
    }
    window.Editor().setPlainText("old");
    window.Editor().verticalScrollBar()->setValue(50);
    window.SetTextBytes(text);
    // Events are processed so that any layout or scrolling that is still queued has happened
    // before the positions are checked.
    QCoreApplication::processEvents();
    QCOMPARE(window.Editor().verticalScrollBar()->value(), 0);
    QCOMPARE(window.Editor().horizontalScrollBar()->value(), 0);
    QCOMPARE(window.Editor().textCursor().position(), 0);
}

QTEST_MAIN(EditWindowTest)
#include "EditWindowTest.moc"
