// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Prompter.h"
#include "print/PrinterNames.h"

namespace tolva {

// Measures of a printer's default font and page, in device units.
struct DeviceMetrics {
    int averageCharWidth = 0;
    int height = 0;           // ascent + descent of the font
    int externalLeading = 0;  // space the font wants between lines
    int pageHeight = 0;       // height of the printable area
};

// One print job on one printer. Coordinates count from the top left of the printable area;
// y is the top of the text cell.
class PrintDevice {
  public:
    virtual ~PrintDevice() = default;
    virtual DeviceMetrics Metrics() const = 0;
    virtual void StartDocument(const std::string& name) = 0;
    virtual void StartPage() = 0;
    // Draws UTF-8 text as it is, tab characters included.
    virtual void DrawText(int x, int y, const std::string& text) = 0;
    // Draws UTF-8 text with each tab moved to the next stop (see NextTabStop).
    virtual void DrawTabbedText(int x, int y, const std::string& text,
                                const std::vector<int>& tabStops, int tabOrigin) = 0;
    virtual void EndPage() = 0;
    // False when the output could not be produced (a file that cannot be written).
    virtual bool EndDocument() = 0;
    // Abandons the job instead of ending it: nothing of it is printed or left behind.
    virtual void AbortDocument() = 0;
};

// What the printer setup dialog leaves behind besides the printer's names (paper, orientation,
// resolution...). Only the print service that made it knows what is inside.
class PrinterSettings {
  public:
    virtual ~PrinterSettings() = default;
};

// The printer the user chose in the setup dialog; empty names mean none was chosen.
struct PrinterChoice {
    PrinterNames names;
    std::shared_ptr<PrinterSettings> settings;
};

// The system's print service: its default printer, its setup dialog and its print jobs.
class PrintService {
  public:
    virtual ~PrintService() = default;
    // The default printer as a "device,driver,port" value; empty when there is none.
    virtual std::string DefaultPrinter() = 0;
    // Runs the printer setup dialog starting from choice; on OK choice becomes the new printer,
    // on Cancel it stays as it was.
    virtual void SetupDialog(OwnerWindow owner, PrinterChoice& choice) = 0;
    // Starts a job on the named printer, with the settings of the setup dialog when there are
    // any; nullptr when the printer cannot be used.
    virtual std::unique_ptr<PrintDevice> Open(const PrinterNames& names,
                                              std::shared_ptr<PrinterSettings> settings) = 0;
};

}  // namespace tolva
