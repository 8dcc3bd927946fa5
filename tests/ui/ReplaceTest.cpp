// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "UiTestSupport.h"
#include "ui/CommandIds.h"
#include "ui/EditWindow.h"
#include "ui/dialogs/TemplateDialog.h"

using namespace tolva;

namespace {

// Tests the Replace command of an edit window by answering its dialog through a ModalDriver:
// AnswerReplace fills the two text fields and three check boxes from a ReplaceRequest and presses
// OK, then each test runs CM_EDITREPLACE and checks the buffer text and the message boxes the
// prompter recorded. Cases cover replacing from the caret with and without case, replacing all,
// asking at each match, a search with no match, cancelling the dialog, and one undo taking back a
// whole replace. ReplaceRequest's fields follow the dialog's order, so tests fill it with brace
// initialisers in that order.
struct ReplaceRequest {
    QString search;
    QString replacement;
    bool caseSensitive = false;
    bool all = false;
    bool prompt = false;
};

// Fills in the Replace dialog and presses OK.
ModalDriver AnswerReplace(const ReplaceRequest& request) {
    // The request is captured by value because the driver runs later, when the command opens the
    // modal dialog.
    return ModalDriver([request](QDialog& dialog) {
        auto& replace = static_cast<TemplateDialog&>(dialog);
        // QCOMPARE returns from the lambda on failure, so a dialog with another title is left
        // unfilled.
        QCOMPARE(replace.windowTitle(), QString("Replace"));
        replace.Item<QLineEdit>(IDC_SEARCHTEXT)->setText(request.search);
        replace.Item<QLineEdit>(IDC_REPLACETEXT)->setText(request.replacement);
        replace.Item<QCheckBox>(IDC_CASESENSITIVE)->setChecked(request.caseSensitive);
        replace.Item<QCheckBox>(IDC_REPLACEALL)->setChecked(request.all);
        replace.Item<QCheckBox>(IDC_PROMPTONREPLACE)->setChecked(request.prompt);
        replace.Command(IDOK);
    });
}

}  // namespace

class ReplaceTest : public QObject {
    Q_OBJECT
  private slots:
    void replacesFromTheCaret_data();
    void replacesFromTheCaret();
    void promptAsksForEveryMatch();
    void notFoundIsSaid();
    void cancelChangesNothing();
    void oneUndoTakesBackAReplaceAll();
};

void ReplaceTest::replacesFromTheCaret_data() {
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QByteArray>("after");
    // The same text is set by replacesFromTheCaret for every row.
    const QByteArray text = "cat Cat\r\ncat";
    // Not all and any case: only the first match after the caret, at 0, is replaced.
    QTest::newRow("first after caret") << 0 << "cat"
                                       << "dog" << false << false << QByteArray("dog Cat\r\ncat");
    QTest::newRow("all, any case") << 0 << "cat"
                                   << "dog" << false << true << QByteArray("dog dog\r\ndog");
    // With case counting only the "Cat" at 4 matches; both lower-case words stay.
    QTest::newRow("all, case counts") << 0 << "Cat"
                                      << "dog" << true << true << QByteArray("cat dog\r\ncat");
    // Caret at 3 skips the word at 0; "Cat" at 4 and "cat" after the line break both match.
    QTest::newRow("only after the caret") << 3 << "cat"
                                          << "x" << false << true << QByteArray("cat x\r\nx");
    // Text put in is not searched again, so each of the three words gains one "s" and the replace
    // ends.
    QTest::newRow("replacement holds the search")
        << 0 << "cat"
        << "cats" << false << true << QByteArray("cats cats\r\ncats");
    // "cat " with its space matches only the first word, since the others end in a line break or
    // the text's end.
    QTest::newRow("replace by nothing") << 0 << "cat "
                                        << "" << false << true << QByteArray("Cat\r\ncat");
}

void ReplaceTest::replacesFromTheCaret() {
    QFETCH(int, caret);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, all);
    QFETCH(QByteArray, after);
    TestApplication test;
    EditWindow window(300, "Send Message", "TVsendwin", 402);
    window.SetTextBytes("cat Cat\r\ncat");
    // An empty selection at the row's offset stands as the caret.
    window.Buffer().SetSelection(caret, caret);
    // Prompt off, so no box should be asked during the replace.
    auto driver = AnswerReplace({search, replacement, caseSensitive, all, false});
    window.Command(CM_EDITREPLACE);
    // handled counts the dialogs the driver answered; one shows the command opened Replace once.
    QCOMPARE(driver.handled, 1);
    QCOMPARE(QByteArray::fromStdString(window.Buffer().Text()), after);
    QVERIFY(test.prompter.boxes.empty());
}

void ReplaceTest::promptAsksForEveryMatch() {
    TestApplication test;
    EditWindow window(300, "Send Message", "TVsendwin", 402);
    window.SetTextBytes("a a a a");
    // Answers are used in order: Yes replaces the first a, No keeps the second, Yes replaces the
    // third, Cancel stops before the fourth, giving "b a b a" after four boxes.
    test.prompter.AnswerBox(BoxAnswer::Yes);
    test.prompter.AnswerBox(BoxAnswer::No);
    test.prompter.AnswerBox(BoxAnswer::Yes);
    test.prompter.AnswerBox(BoxAnswer::Cancel);
    auto driver = AnswerReplace({"a", "b", false, true, true});
    window.Command(CM_EDITREPLACE);
    QCOMPARE(window.Buffer().Text(), std::string("b a b a"));
    QCOMPARE(test.prompter.boxes.size(), size_t{4});
    QCOMPARE(test.prompter.boxes[0].text, std::string("Replace this occurrence?"));
    QCOMPARE(test.prompter.boxes[0].buttons, BoxButtons::YesNoCancel);
}

void ReplaceTest::notFoundIsSaid() {
    TestApplication test;
    EditWindow window(300, "Send Message", "TVsendwin", 402);
    window.SetTextBytes("nothing here");
    auto driver = AnswerReplace({"dog", "cat", false, true, false});
    window.Command(CM_EDITREPLACE);
    // A search with no match is reported in one box quoting the search text, and the buffer stays
    // as it was.
    QCOMPARE(test.prompter.Texts(), std::vector<std::string>{"\"dog\" not found."});
    QCOMPARE(window.Buffer().Text(), std::string("nothing here"));

    // The dialog opens again with what was asked last time.
    ModalDriver again([](QDialog& dialog) {
        auto& replace = static_cast<TemplateDialog&>(dialog);
        QCOMPARE(replace.Item<QLineEdit>(IDC_SEARCHTEXT)->text(), QString("dog"));
        QCOMPARE(replace.Item<QLineEdit>(IDC_REPLACETEXT)->text(), QString("cat"));
        QVERIFY(replace.Item<QCheckBox>(IDC_REPLACEALL)->isChecked());
        replace.reject();
    });
    window.Command(CM_EDITREPLACE);
    QCOMPARE(again.handled, 1);
}

void ReplaceTest::cancelChangesNothing() {
    TestApplication test;
    EditWindow window(300, "Send Message", "TVsendwin", 402);
    window.SetTextBytes("cat");
    // The fields are filled but the dialog is rejected, so none of it may be applied.
    ModalDriver driver([](QDialog& dialog) {
        auto& replace = static_cast<TemplateDialog&>(dialog);
        replace.Item<QLineEdit>(IDC_SEARCHTEXT)->setText("cat");
        replace.Item<QLineEdit>(IDC_REPLACETEXT)->setText("dog");
        replace.reject();
    });
    window.Command(CM_EDITREPLACE);
    QCOMPARE(window.Buffer().Text(), std::string("cat"));
    QVERIFY(test.prompter.boxes.empty());
}

void ReplaceTest::oneUndoTakesBackAReplaceAll() {
    TestApplication test;
    EditWindow window(300, "Send Message", "TVsendwin", 402);
    // The text is set through the editor before the replace that undo must take back.
    window.Editor().setPlainText("x x x");
    auto driver = AnswerReplace({"x", "yy", false, true, false});
    window.Command(CM_EDITREPLACE);
    QCOMPARE(window.Buffer().Text(), std::string("yy yy yy"));
    // A single undo restores all three replacements at once.
    window.Command(CM_EDITUNDO);
    QCOMPARE(window.Buffer().Text(), std::string("x x x"));
}

QTEST_MAIN(ReplaceTest)
#include "ReplaceTest.moc"
