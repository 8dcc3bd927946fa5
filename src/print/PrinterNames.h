// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// The three names that identify a printer: what it is called, how it is driven and where its
// output goes. A printer can be used only when all three are given.
struct PrinterNames {
    std::string device;
    std::string driver;
    std::string port;

    bool IsComplete() const { return !device.empty() && !driver.empty() && !port.empty(); }
    bool operator==(const PrinterNames&) const = default;
};

// Splits a "device,driver,port" value. Each comma ends the name before it; names after a
// missing comma are empty. Blanks are kept, and commas after the second stay in the port.
PrinterNames ParsePrinterValue(const std::string& value);

// The default printer as a "device,driver,port" value, as the PRINTER variable and the print
// system give it: the variable names a queue ("NAME" is "NAME,cups,NAME") or holds a whole value
// ("Mail,pdf,/tmp/mail.pdf" writes PDF files); unset or empty, the system's default queue
// counts; with neither the value is empty.
std::string DefaultPrinterValue(const std::string& printerVariable,
                                const std::string& systemDefault);

}  // namespace tolva
