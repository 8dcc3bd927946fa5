// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "mailstore/MailFile.h"

namespace tolva {

// Saves the document as File / Save does: the boxes of a failure go to prompter.
inline bool SaveAndReport(MailFile& doc, Prompter& prompter, const std::string& path = {}) {
    const SaveResult result = doc.Save(path);
    ReportSave(prompter, result);
    return result.Saved();
}

}  // namespace tolva
