// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "print/PrintDevice.h"

namespace tolva {

// Printing through Qt PrintSupport: the print system's queues (CUPS) or PDF files, the
// system's print dialog for Printer Setup.
class QtPrintService : public PrintService {
  public:
    std::string DefaultPrinter() override;
    void SetupDialog(OwnerWindow owner, PrinterChoice& choice) override;
    std::unique_ptr<PrintDevice> Open(const PrinterNames& names,
                                      std::shared_ptr<PrinterSettings> settings) override;
};

}  // namespace tolva
