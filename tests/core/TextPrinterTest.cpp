// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "RecordingPrinter.h"
#include "ScriptedPrompter.h"
#include "print/PrintLines.h"
#include "print/TabbedText.h"
#include "print/TextPrinter.h"

using namespace tolva;

namespace {

std::vector<std::string> NumberedLines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    return lines;
}

// Members are built in declaration order, so the recording service exists before the printer is
// constructed on it; every test gets a fresh service, prompter and printer.
struct PrinterFixture : ::testing::Test {
    RecordingPrintService service;
    ScriptedPrompter prompter;
    TextPrinter printer{service};

    // EXPECT rather than ASSERT so the count mismatch is reported, while at(0) still throws
    // instead of reading an empty list.
    const PrintedDocument& OnlyDocument() {
        EXPECT_EQ(service.documents.size(), 1u);
        return service.documents.at(0);
    }
};

}  // namespace

// Only the first two commas split the value, so any further commas stay in the port, and spaces
// are kept as typed; a value counts as complete only when all three parts are non-empty.
TEST(PrinterNames, SplitsDeviceDriverPort) {
    struct Case {
        std::string value;
        PrinterNames names;
        bool complete;
    };
    const Case cases[] = {
        {"X,Y,Z", {"X", "Y", "Z"}, true},
        {"X,Y,Z,W", {"X", "Y", "Z,W"}, true},
        {"Laser, pcl, lp0", {"Laser", " pcl", " lp0"}, true},
        {"X,Y", {"X", "Y", ""}, false},
        {"X", {"X", "", ""}, false},
        {"", {"", "", ""}, false},
        {",Y,Z", {"", "Y", "Z"}, false},
        {"X,,Z", {"X", "", "Z"}, false},
        {"X,Y,", {"X", "Y", ""}, false},
    };
    for (const Case& c : cases) {
        PrinterNames names = ParsePrinterValue(c.value);
        EXPECT_EQ(names, c.names) << c.value;
        EXPECT_EQ(names.IsComplete(), c.complete) << c.value;
    }
}

// A printer variable is returned verbatim, even an incomplete one like "X,Y"; only when it is
// empty does the system printer name become "name,cups,name", and with both empty the result is
// empty.
TEST(PrinterNames, DefaultComesFromPrinterVariableThenTheSystem) {
    struct Case {
        std::string variable;
        std::string system;
        std::string value;
    };
    const Case cases[] = {
        {"", "", ""},
        {"", "office", "office,cups,office"},
        {"lab", "office", "lab,cups,lab"},
        {"Mail,pdf,/tmp/m.pdf", "office", "Mail,pdf,/tmp/m.pdf"},
        {"X,Y", "", "X,Y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultPrinterValue(c.variable, c.system), c.value) << c.variable;
    }
}

// Rows 4 to 55 give 52 printed lines, so 100 lines leave 48 for page two; a row's y is its row
// number times the line height of 20.
TEST_F(PrinterFixture, HundredLinesFillOnePageAndPartOfTheNext) {
    // w 10, h 18 + 2, page 1200: 60 lines per page, rows 4 to 55.
    printer.PrintListBox(prompter, VectorLines(NumberedLines(100)), "Mail List Print");
    const PrintedDocument& document = OnlyDocument();
    EXPECT_EQ(document.name, "Mail List Print");
    EXPECT_TRUE(document.ended);
    ASSERT_EQ(document.pages.size(), 2u);
    ASSERT_EQ(document.pages[0].size(), 52u);
    ASSERT_EQ(document.pages[1].size(), 48u);
    const PrintedRow& first = document.pages[0].front();
    EXPECT_EQ(first.x, 40);
    EXPECT_EQ(first.y, 80);
    EXPECT_EQ(first.text, "line 1");
    EXPECT_FALSE(first.tabbed);
    // Row 55 is the last printed row: 55 * 20 = 1100.
    EXPECT_EQ(document.pages[0].back().y, 55 * 20);
    EXPECT_EQ(document.pages[0].back().text, "line 52");
    // The second page starts again at row 4, y 80.
    EXPECT_EQ(document.pages[1].front().y, 80);
    EXPECT_EQ(document.pages[1].front().text, "line 53");
    EXPECT_EQ(document.pages[1].back().text, "line 100");
    EXPECT_TRUE(prompter.boxes.empty());
}

// An empty list still opens and ends a document but prints no page, while empty edit text splits
// into one empty line and so prints one row.
TEST_F(PrinterFixture, EmptyListPrintsNoPagesAndEmptyEditOneEmptyLine) {
    printer.PrintListBox(prompter, VectorLines({}), "Mail List Print");
    printer.PrintEditText(prompter, VectorLines(SplitEditLines("")), "Message Print");
    ASSERT_EQ(service.documents.size(), 2u);
    EXPECT_TRUE(service.documents[0].pages.empty());
    EXPECT_TRUE(service.documents[0].ended);
    const PrintedDocument& edit = service.documents[1];
    EXPECT_EQ(edit.name, "Message Print");
    ASSERT_EQ(edit.pages.size(), 1u);
    ASSERT_EQ(edit.pages[0].size(), 1u);
    EXPECT_EQ(edit.pages[0][0].text, "");
    EXPECT_EQ(edit.pages[0][0].y, 80);
}

// The cut counts characters, not bytes: 300 two-byte characters are cut to 255 of them, which is
// 510 bytes.
TEST_F(PrinterFixture, EditLinesAreCutAfter255CharactersListLinesAreNot) {
    std::string longLine(300, 'a');
    std::string wide;  // 300 two-byte characters
    for (int i = 0; i < 300; ++i) {
        wide += "\xc3\xa9";
    }
    printer.PrintEditText(prompter, VectorLines({longLine, wide, "short"}), "Message Print");
    printer.PrintListBox(prompter, VectorLines({longLine}), "Mail List Print");
    const PrintedPage& edit = service.documents.at(0).pages.at(0);
    EXPECT_EQ(edit.at(0).text, std::string(255, 'a'));
    EXPECT_EQ(edit.at(1).text, wide.substr(0, 510));
    EXPECT_EQ(edit.at(2).text, "short");
    EXPECT_EQ(service.documents.at(1).pages.at(0).at(0).text, longLine);
}

// When the margins leave no room, a page still takes one line. With the 20-unit line height, 0, 1,
// 8 and 9 lines per page give one line each, and 10 lines give rows 4 and 5. That makes (3 + 2 -
// 1) / 2 = 2 pages for 3 lines.
TEST_F(PrinterFixture, ShortPagesStillTakeOneLineEach) {
    for (int linesPerPage : {0, 1, 8, 9, 10}) {
        service.documents.clear();
        // Page height is set in line heights of 20, so linesPerPage is the page's size in rows.
        service.metrics.pageHeight = linesPerPage * 20;
        printer.PrintListBox(prompter, VectorLines(NumberedLines(3)), "Mail List Print");
        const PrintedDocument& document = OnlyDocument();
        size_t perPage = linesPerPage == 10 ? 2 : 1;
        EXPECT_EQ(document.pages.size(), (3 + perPage - 1) / perPage) << linesPerPage;
        EXPECT_EQ(document.pages.back().back().text, "line 3") << linesPerPage;
    }
}

// SetExpandTabs returns the previous setting, so false before setup and true after it show that
// the cancelled setup turned expansion on.
TEST_F(PrinterFixture, SetupSwitchesTabExpansionOnEvenWhenCancelled) {
    printer.PrintEditText(prompter, VectorLines({"a\tb"}), "Message Print");
    EXPECT_FALSE(service.documents.back().pages[0][0].tabbed);

    EXPECT_FALSE(printer.SetExpandTabs(false));
    int owner = 0;
    // No dialog answer is scripted, so the setup dialog returns nothing and the printer choice
    // stays empty.
    RunPrinterSetup(printer, &owner);  // cancelled: no answer scripted
    EXPECT_TRUE(printer.SetExpandTabs(true));
    // The owner pointer handed to setup must reach the print service's dialog unchanged.
    EXPECT_EQ(service.dialogOwners, std::vector<OwnerWindow>{&owner});
    EXPECT_TRUE(printer.Choice().names.device.empty());

    // With no printer chosen, the job opens the service's own default printer. With the width of
    // 10, the printer's initial stops come out as {60}, and the origin is 0.
    printer.PrintEditText(prompter, VectorLines({"a\tb"}), "Message Print");
    const PrintedRow& row = service.documents.back().pages[0][0];
    EXPECT_TRUE(row.tabbed);
    EXPECT_EQ(row.tabStops, std::vector<int>{60});
    EXPECT_EQ(row.tabOrigin, 0);
    EXPECT_EQ(row.text, "a\tb");
    EXPECT_EQ(service.openedNames.back(), (PrinterNames{"Printer", "driver", "port"}));
}

// Scaling multiplies each stop by the given width: {6, 10} at 7 gives {42, 70}. An empty list
// scales to nothing, but a printed row then gets one stop of eight widths, 80.
TEST_F(PrinterFixture, TabStopsScaleAndDefaultToEightCharacters) {
    printer.SetTabStops({6, 10});
    EXPECT_EQ(printer.ScaledTabStops(7), (std::vector<int>{42, 70}));
    printer.SetTabStops({});
    EXPECT_TRUE(printer.ScaledTabStops(7).empty());
    printer.SetExpandTabs(true);
    printer.PrintEditText(prompter, VectorLines({"a\tb"}), "Message Print");
    EXPECT_EQ(service.documents.back().pages[0][0].tabStops, std::vector<int>{80});
}

// A choice made in setup, names and settings pointer together, is used by later jobs even after
// the default printer is cleared.
TEST_F(PrinterFixture, ChosenPrinterAndItsSettingsServeEveryLaterJob) {
    auto settings = std::make_shared<PrinterSettings>();
    service.dialogAnswer =
        std::make_unique<PrinterChoice>(PrinterChoice{{"Office", "cups", "Office"}, settings});
    printer.Setup(nullptr);
    service.defaultPrinter = "";
    printer.PrintListBox(prompter, VectorLines({"x"}), "Mail List Print");
    EXPECT_EQ(service.openedNames.back(), (PrinterNames{"Office", "cups", "Office"}));
    EXPECT_EQ(service.openedSettings.back(), settings.get());

    // Cancel later leaves the choice as it was.
    service.dialogAnswer.reset();
    printer.Setup(nullptr);
    EXPECT_EQ(printer.Choice().names.device, "Office");
}

// Progress is reported after each finished page as (lines printed, total), reaching 52, 104 and
// 120.
TEST_F(PrinterFixture, ProgressAfterEachPageAndTheUserMayStop) {
    // 52 lines a page: 120 lines are three pages.
    printer.PrintListBox(prompter, VectorLines(NumberedLines(120)), "Mail List Print");
    EXPECT_EQ(prompter.progress,
              (std::vector<std::pair<long long, long long>>{{52, 120}, {104, 120}, {120, 120}}));
    EXPECT_TRUE(OnlyDocument().ended);
    EXPECT_EQ(prompter.waitDepth, 0);

    service.documents.clear();
    prompter.progress.clear();
    // Stopping at the first progress report aborts the document after one page without ending it
    // or showing a box, and the wait count still returns to zero.
    prompter.stopAfter = 1;
    printer.PrintListBox(prompter, VectorLines(NumberedLines(120)), "Mail List Print");
    EXPECT_EQ(OnlyDocument().pages.size(), 1u);
    EXPECT_TRUE(OnlyDocument().aborted);
    EXPECT_FALSE(OnlyDocument().ended);
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_EQ(prompter.waitDepth, 0);
}

// A missing or incomplete printer value fails before any open; an open failure opens once and
// records no document; a failed end leaves one recorded document. Every case shows exactly one
// ownerless "Error" box with no icon and an Ok button.
TEST_F(PrinterFixture, FailuresTellTheUserAndPrintNothing) {
    const std::string noPrinter = "Cannot print.\nThere is no default or selected printer.\n";
    const std::string noAccess = "Cannot print.\nUnable to access printer";
    struct Case {
        const char* name;
        std::string defaultPrinter;
        bool openFails = false;
        bool endFails = false;
        std::string box;
        size_t opened = 0;
    };
    const Case cases[] = {
        {.name = "no printer", .defaultPrinter = "", .box = noPrinter},
        {.name = "no port", .defaultPrinter = "X,Y", .box = noPrinter},
        {.name = "cannot open",
         .defaultPrinter = "X,Y,Z",
         .openFails = true,
         .box = noAccess,
         .opened = 1},
        {.name = "output not written",
         .defaultPrinter = "X,Y,Z",
         .endFails = true,
         .box = noAccess,
         .opened = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own service and prompter, so open and box counts do not carry over
        // from the case before.
        RecordingPrintService failing;
        ScriptedPrompter boxes;
        TextPrinter textPrinter(failing);
        failing.defaultPrinter = c.defaultPrinter;
        failing.openFails = c.openFails;
        failing.endFails = c.endFails;
        textPrinter.PrintEditText(boxes, VectorLines({"text"}), "Message Print");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.box);
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_FALSE(boxes.boxes[0].hasOwner);
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::None);
        EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::Ok);
        EXPECT_EQ(failing.openedNames.size(), c.opened);
        EXPECT_EQ(failing.documents.size(), c.endFails ? 1u : 0u);
    }
}

// Both "\r\n" and a lone "\n" end a line; a trailing line end yields a final empty line, and empty
// text yields one empty line.
TEST(PrintLines, EditTextSplitsAtLineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n", {"a", ""}},
        {"a\r\n\r\nb\n", {"a", "", "b", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitEditLines(c.text), c.lines) << c.text;
    }
}

// A single stop repeats: 40 and 59 go to 60, but 60 goes on to 120. With {30, 100}, 10 goes to 30,
// while 40 and 100 go to 100. A stop of 0 leaves 10 at 10. With origin 50, x 40 goes to 50.
TEST(TabbedText, TabsGoToTheNextStopFromTheOrigin) {
    struct Case {
        int x;
        std::vector<int> stops;
        int origin;
        int next;
    };
    const Case cases[] = {
        {40, {60}, 0, 60},        {60, {60}, 0, 120},     {59, {60}, 0, 60},
        {0, {60}, 0, 60},         {40, {60}, 50, 50},     {40, {30, 100}, 0, 100},
        {100, {30, 100}, 0, 100}, {10, {30, 100}, 0, 30}, {10, {0}, 0, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextTabStop(c.x, c.stops, c.origin), c.next) << c.x << " origin " << c.origin;
    }
    // Ten units per character: "ab" at 40 ends at 60, so its tab goes on to 120.
    auto width = [](std::string_view run) { return static_cast<int>(run.size()) * 10; };
    // "c" at 120 ends at 130; its tab goes to 180 and the second tab to 240, where "d" starts. The
    // empty text between the two tabs makes no run, so three runs remain.
    std::vector<TextRun> runs = LayoutTabbedText(40, "ab\tc\t\td", {60}, 0, width);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].x, 40);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[1].x, 120);
    EXPECT_EQ(runs[1].text, "c");
    EXPECT_EQ(runs[2].x, 240);
    EXPECT_EQ(runs[2].text, "d");
}
