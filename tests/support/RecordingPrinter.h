// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "print/PrintDevice.h"

namespace tolva {

// What a print job drew: documents of pages of rows.
struct PrintedRow {
    int x;
    int y;
    std::string text;
    bool tabbed;
    std::vector<int> tabStops;
    int tabOrigin;
};
using PrintedPage = std::vector<PrintedRow>;
struct PrintedDocument {
    std::string name;
    std::vector<PrintedPage> pages;
    bool ended = false;
    bool aborted = false;
};

// A print service for tests: every job goes to a recording device with the given metrics.
// The default printer value, the dialog's answer and whether jobs open are scripted.
class RecordingPrintService : public PrintService {
  public:
    DeviceMetrics metrics{10, 18, 2, 1200};  // w 10, h 20, 60 lines per page
    std::string defaultPrinter = "Printer,driver,port";
    bool openFails = false;
    bool endFails = false;
    // The setup dialog's answer: the printer chosen on OK, or none for Cancel.
    std::unique_ptr<PrinterChoice> dialogAnswer;

    std::vector<PrintedDocument> documents;
    std::vector<PrinterNames> openedNames;
    std::vector<const PrinterSettings*> openedSettings;
    std::vector<OwnerWindow> dialogOwners;

    std::string DefaultPrinter() override { return defaultPrinter; }
    void SetupDialog(OwnerWindow owner, PrinterChoice& choice) override;
    std::unique_ptr<PrintDevice> Open(const PrinterNames& names,
                                      std::shared_ptr<PrinterSettings> settings) override;
};

}  // namespace tolva
