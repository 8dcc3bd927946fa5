#include "platform/Prompter.h"

namespace tolva {

void ReportFileDialogError(Prompter& prompter, OwnerWindow owner, const char* dialog, long code) {
    prompter.MessageBox(owner, std::string(dialog) + " returned Error #" + std::to_string(code),
                        "WARNING", BoxIcon::Stop, BoxButtons::Ok);
}

}  // namespace tolva
