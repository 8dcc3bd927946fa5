// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrinterNames.h"

namespace tolva {

// The device is everything before the first comma, or the whole value when there is no comma.
PrinterNames ParsePrinterValue(const std::string& value) {
    PrinterNames names;
    size_t first = value.find(',');
    names.device = value.substr(0, first);
    if (first == std::string::npos) {
        return names;
    }
    size_t second = value.find(',', first + 1);
    // With no second comma, second - first - 1 wraps to a huge count, so substr takes the rest.
    // For example, "dev,drv" gives driver "drv" and an empty port.
    names.driver = value.substr(first + 1, second - first - 1);
    if (second != std::string::npos) {
        names.port = value.substr(second + 1);
    }
    return names;
}

std::string DefaultPrinterValue(const std::string& printerVariable,
                                const std::string& systemDefault) {
    // A variable set to an empty string counts as unset. A value that already holds a comma is
    // passed on unchanged.
    const std::string& name = printerVariable.empty() ? systemDefault : printerVariable;
    if (name.empty() || name.find(',') != std::string::npos) {
        return name;
    }
    return name + ",cups," + name;
}

}  // namespace tolva
