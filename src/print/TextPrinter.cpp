// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/TextPrinter.h"

#include <algorithm>

namespace tolva {

namespace {

// Message box texts: no usable printer names, or the job could not be started or finished.
const char NoPrinterText[] = "Cannot print.\nThere is no default or selected printer.\n";
const char NoAccessText[] = "Cannot print.\nUnable to access printer";

// Four line heights stay empty at the top of a page and at least four at the bottom.
constexpr int TopRows = 4;
constexpr int BottomRows = 4;
// The left margin, in average character widths.
constexpr int MarginChars = 4;

void ShowError(Prompter& prompter, const char* text) {
    prompter.MessageBox(nullptr, text, "Error", BoxIcon::None, BoxButtons::Ok);
}

}  // namespace

PrinterMeasures MeasuresOf(const DeviceMetrics& metrics) {
    PrinterMeasures measures;
    measures.charWidth = metrics.averageCharWidth;
    // Keeps lineHeight at least 1, so the division below cannot be by zero. For example, height
    // 50, leading 10 and page 3000 give 60 and 50 lines per page.
    measures.lineHeight = std::max(1, metrics.height + metrics.externalLeading);
    measures.linesPerPage = metrics.pageHeight / measures.lineHeight;
    return measures;
}

bool TextPrinter::SetExpandTabs(bool expand) {
    bool previous = m_expandTabs;
    m_expandTabs = expand;
    return previous;
}

void TextPrinter::Setup(OwnerWindow owner) {
    m_service.SetupDialog(owner, m_choice);
}

std::unique_ptr<PrintDevice> TextPrinter::OpenPrinter(Prompter& prompter) {
    // Settings without a device name still count as a choice, and then those settings and names
    // are used.
    bool chosen = !m_choice.names.device.empty() || m_choice.settings;
    PrinterNames names = chosen ? m_choice.names : ParsePrinterValue(m_service.DefaultPrinter());
    if (!names.IsComplete()) {
        ShowError(prompter, NoPrinterText);
        return nullptr;
    }
    // Settings are passed only with a chosen printer; the default printer gets none.
    std::unique_ptr<PrintDevice> device =
        m_service.Open(names, chosen ? m_choice.settings : nullptr);
    if (!device) {
        ShowError(prompter, NoAccessText);
    }
    return device;
}

// For example, stops {6} with w 20 give {120}.
std::vector<int> TextPrinter::ScaledTabStops(int w) const {
    std::vector<int> scaled;
    for (int stop : m_tabStops) {
        scaled.push_back(stop * w);
    }
    return scaled;
}

void RunPrinterSetup(TextPrinter& printer, OwnerWindow owner) {
    // The tabs are set before the dialog runs, so they hold even when the user cancels it.
    printer.SetTabStops({6});
    printer.SetExpandTabs(true);
    printer.Setup(owner);
}

void TextPrinter::PrintEditText(Prompter& prompter, const PrintLines& lines,
                                const std::string& documentName) {
    Print(prompter, lines, documentName, MaxEditLineChars);
}

void TextPrinter::PrintListBox(Prompter& prompter, const PrintLines& items,
                               const std::string& documentName) {
    // npos never cuts a list item.
    Print(prompter, items, documentName, std::string::npos);
}

void TextPrinter::Print(Prompter& prompter, const PrintLines& lines,
                        const std::string& documentName, size_t maxChars) {
    std::unique_ptr<PrintDevice> device = OpenPrinter(prompter);
    if (!device) {
        return;
    }
    PrinterMeasures measures = MeasuresOf(device->Metrics());
    std::vector<int> stops;
    if (m_expandTabs) {
        stops = ScaledTabStops(measures.charWidth);
        if (stops.empty()) {
            // Without stops of its own a tab goes to every eighth character.
            stops.push_back(8 * measures.charWidth);
        }
    }
    // The text starts four character widths in. Tab stops still count from 0 (the tabOrigin passed
    // below), not from this margin. For example, with w 20, x is 80, a first run 30 wide ends at
    // 110, and the tab moves it to 120.
    int x = MarginChars * measures.charWidth;
    size_t count = lines.Count();
    // Thousands of pages take a while: a progress dialog that can stop the job.
    WaitCursor wait(prompter);
    device->StartDocument(documentName);
    // line is advanced by the inner loop only, so each page resumes where the last one stopped.
    for (size_t line = 0; line < count;) {
        device->StartPage();
        // A page too short for its margins still takes one line, so printing comes to an end.
        for (int row = TopRows;
             (row + BottomRows < measures.linesPerPage || row == TopRows) && line < count;
             ++row, ++line) {
            std::string text = FirstCharacters(lines.Line(line), maxChars);
            int y = row * measures.lineHeight;
            if (m_expandTabs) {
                device->DrawTabbedText(x, y, text, stops, 0);
            } else {
                device->DrawText(x, y, text);
            }
        }
        device->EndPage();
        // Called after each page with the count of lines printed so far; false means the user
        // stopped the job.
        if (!prompter.ProgressOrStop(static_cast<long long>(line), static_cast<long long>(count))) {
            // An aborted job leaves no output, and no error box follows.
            device->AbortDocument();
            return;
        }
    }
    // Failing here, for example a file that cannot be written, gets the same box as a printer that
    // cannot be opened.
    if (!device->EndDocument()) {
        ShowError(prompter, NoAccessText);
    }
}

}  // namespace tolva
