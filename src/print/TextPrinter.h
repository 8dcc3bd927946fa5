// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Prompter.h"
#include "print/PrintDevice.h"
#include "print/PrintLines.h"

namespace tolva {

// Where the lines of a page go: w and h of the printer's font, and how many lines of height h
// the page holds.
struct PrinterMeasures {
    int charWidth = 0;
    int lineHeight = 0;
    int linesPerPage = 0;
};

PrinterMeasures MeasuresOf(const DeviceMetrics& metrics);

// Prints plain text, one text line per printed line, on the printer the user chose in the
// setup dialog or else the print system's default. It also keeps the tab settings; both are
// shared by every window for the whole run.
class TextPrinter {
  public:
    static constexpr size_t MaxEditLineChars = 255;

    explicit TextPrinter(PrintService& service) : m_service(service) {}

    // Replaces the tab stops (distances in average character widths).
    void SetTabStops(const std::vector<int>& stops) { m_tabStops = stops; }
    // Sets whether tabs are expanded; answers the previous setting.
    bool SetExpandTabs(bool expand);
    // The printer setup dialog; its choice (when the user confirms) is kept for every later
    // print job.
    void Setup(OwnerWindow owner);
    // A print job on the chosen or default printer, or nullptr after telling the user why.
    std::unique_ptr<PrintDevice> OpenPrinter(Prompter& prompter);
    // The tab stops in device units for a character width of w.
    std::vector<int> ScaledTabStops(int w) const;

    // Prints every line of an edit control (longer lines are cut to MaxEditLineChars).
    void PrintEditText(Prompter& prompter, const PrintLines& lines,
                       const std::string& documentName);
    // Prints every item of a list, selected or not.
    void PrintListBox(Prompter& prompter, const PrintLines& items, const std::string& documentName);

    const std::vector<int>& TabStops() const { return m_tabStops; }
    bool ExpandTabs() const { return m_expandTabs; }
    const PrinterChoice& Choice() const { return m_choice; }

  private:
    void Print(Prompter& prompter, const PrintLines& lines, const std::string& documentName,
               size_t maxChars);

    PrintService& m_service;
    PrinterChoice m_choice;
    std::vector<int> m_tabStops;
    bool m_expandTabs = false;
};

// What Printer Setup does in every window: tabs every 6 characters and expanded from now on
// (whatever the dialog answers), then the setup dialog.
void RunPrinterSetup(TextPrinter& printer, OwnerWindow owner);

}  // namespace tolva
