// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Prompter.h"

namespace tolva {

// Builds "NAME returned Error #CODE"; a negative code keeps its minus sign, and the box's answer
// is dropped.
void ReportFileDialogError(Prompter& prompter, OwnerWindow owner, const char* dialog, long code) {
    prompter.MessageBox(owner, std::string(dialog) + " returned Error #" + std::to_string(code),
                        "WARNING", BoxIcon::Stop, BoxButtons::Ok);
}

// The path stands alone on the first line, before the reason.
void ReportNotARegularFile(Prompter& prompter, OwnerWindow owner, const std::string& path) {
    prompter.MessageBox(owner,
                        path +
                            "\nis not a regular file (it is a link, a pipe or a device), so it "
                            "was not used.",
                        "Error", BoxIcon::Stop, BoxButtons::Ok);
}

// The wording is all FileRefusal::Text(); only caption, icon and buttons are set here.
void ReportRefusal(Prompter& prompter, OwnerWindow owner, const FileRefusal& refusal) {
    prompter.MessageBox(owner, refusal.Text(), "Error", BoxIcon::Stop, BoxButtons::Ok);
}

}  // namespace tolva
