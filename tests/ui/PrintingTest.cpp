// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QPrintDialog>
#include <QProcess>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "platform/File.h"
#include "ui/ThePrinter.h"

using namespace tolva;

namespace {

// Prints through the program's printer code to PDF files and reads the results back with pdfinfo
// and pdftotext, checking page breaks, failure messages, the empty case and tab expansion. The
// PRINTER environment variable selects the printer; init clears it before each test, which then
// sets its own. A ScriptedPrompter collects any message box the printing functions raise, so an
// empty list of boxes means a silent success. setupKeepsThePrinterAndExpandsTabs runs last because
// the printer chosen in its dialog stays set in ThePrinter() for the rest of the run.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits with QProcess's default timeout; only standard output is returned, so a missing tool
    // yields an empty string.
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PageCount(const std::string& pdf) {
    QString info = Run("pdfinfo", {QString::fromStdString(pdf)});
    QRegularExpressionMatch match = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    // -1 when pdfinfo printed no "Pages:" line, e.g. when the PDF does not exist.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The text lines of pages first to last, blank lines dropped.
QStringList PdfLines(const std::string& pdf, int first, int last) {
    QString text = Run("pdftotext", {"-layout", "-f", QString::number(first), "-l",
                                     QString::number(last), QString::fromStdString(pdf), "-"});
    QStringList lines;
    for (const QString& line : text.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            // Lines are trimmed, so comparisons ignore the indentation that -layout adds.
            lines << line.trimmed();
        }
    }
    return lines;
}

// Answers the next modal dialog (the print dialog) once it shows.
void AnswerPrintDialog(bool accept) {
    // A zero timer fires only once the event loop runs, i.e. inside the modal dialog's own loop,
    // so this must be called before the call that opens the dialog.
    QTimer::singleShot(0, [accept] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Print Setup"));
        accept ? dialog->accept() : dialog->reject();
    });
}

QByteArray PdfPrinter(const std::string& path) {
    // The PRINTER value is three comma-separated fields ending in the output PDF path.
    return QByteArray("Mail,pdf,") + path.c_str();
}

}  // namespace

class PrintingTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { qunsetenv("PRINTER"); }

    void messageGoesToPdfPageByPage() {
        TempDir dir;
        const std::string pdf = dir.File("message.pdf");
        qputenv("PRINTER", PdfPrinter(pdf));
        QStringList lines;
        for (int i = 1; i <= 100; ++i) {
            // Accented text checks that non-ASCII characters survive into the PDF.
            lines << QString("line %1 \u00e9t\u00e9").arg(i);
        }
        QTextDocument document(lines.join('\n'));
        ScriptedPrompter prompter;
        PrintMessageText(prompter, document);
        QVERIFY(prompter.boxes.empty());

        int pages = PageCount(pdf);
        // 100 lines fill more than one page but fewer than three.
        QCOMPARE(pages, 2);
        QCOMPARE(PdfLines(pdf, 1, pages), lines);
        QStringList first = PdfLines(pdf, 1, 1);
        // Page 1 holds more than 40 and fewer than 100 of the lines, so the break is neither near
        // the start nor missing.
        QVERIFY(first.size() > 40 && first.size() < 100);
    }

    void failuresAreReported() {
        QStandardItemModel list;
        list.appendRow(new QStandardItem("one"));
        TempDir dir;
        struct Case {
            QByteArray printer;
            std::string box;
        };
        const Case cases[] = {
            {"no-such-queue", "Cannot print.\nUnable to access printer"},
            {PdfPrinter(dir.File("missing/list.pdf")), "Cannot print.\nUnable to access printer"},
            {"only,two", "Cannot print.\nThere is no default or selected printer.\n"},
        };
        for (const Case& c : cases) {
            ScriptedPrompter prompter;
            qputenv("PRINTER", c.printer);
            PrintMailList(prompter, list);
            // Each case raises exactly one box, with exactly this text.
            QCOMPARE(prompter.Texts(), std::vector<std::string>{c.box});
        }
    }

    void emptyListWritesNothing() {
        TempDir dir;
        const std::string pdf = dir.File("empty.pdf");
        qputenv("PRINTER", PdfPrinter(pdf));
        ScriptedPrompter prompter;
        QStandardItemModel list;
        PrintMailList(prompter, list);
        QVERIFY(prompter.boxes.empty());
        // With no rows, no output file is created.
        QVERIFY(!FileExists(pdf));
    }

    // Last: the printer chosen here stays for the rest of the run.
    void setupKeepsThePrinterAndExpandsTabs() {
        TempDir dir;
        const std::string chosen = dir.File("chosen.pdf");
        qputenv("PRINTER", PdfPrinter(chosen));
        AnswerPrintDialog(false);
        // Cancelling keeps the defaults: tabs expanded with stops every 6 characters, no device
        // chosen.
        PrinterSetup(nullptr);
        QVERIFY(ThePrinter().ExpandTabs());
        QCOMPARE(ThePrinter().TabStops(), std::vector<int>{6});
        QVERIFY(ThePrinter().Choice().names.device.empty());

        // The dialog starts on the default printer, here a PDF file; OK keeps it for later
        // jobs, whatever the default is by then.
        AnswerPrintDialog(true);
        PrinterSetup(nullptr);
        QCOMPARE(ThePrinter().Choice().names, (PrinterNames{"PDF", "pdf", chosen}));
        // Changing PRINTER afterwards does not matter: the job below still goes to chosen.pdf.
        qputenv("PRINTER", "no-such-queue");
        QStandardItemModel list;
        list.appendRow(new QStandardItem("001:\tN \tdate\tsender\tsubject"));
        list.appendRow(new QStandardItem("ab\tcd"));
        ScriptedPrompter prompter;
        PrintMailList(prompter, list);
        QVERIFY(prompter.boxes.empty());
        QStringList printed = PdfLines(chosen, 1, 1);
        QCOMPARE(printed.size(), 2);
        // Tabs go to every sixth character from the page's left edge and the margin is four, so
        // "ab" fills a tab cell and its tab goes on to the next stop.
        QVERIFY2(
            QRegularExpression("^001: +N +date +sender +subject$").match(printed[0]).hasMatch(),
            qPrintable(printed[0]));
        QVERIFY2(QRegularExpression("^ab +cd$").match(printed[1]).hasMatch(),
                 qPrintable(printed[1]));
    }
};

QTEST_MAIN(PrintingTest)
#include "PrintingTest.moc"
