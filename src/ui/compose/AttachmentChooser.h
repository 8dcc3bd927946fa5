// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mime/MessageRendering.h"

class QWidget;

namespace tolva {

// Which attachment to save: the only one at once, else the one the user picks in the
// "Save Attachment" dialog; nullopt when the user cancels.
std::optional<size_t> ChooseAttachment(const std::vector<AttachmentInfo>& attachments,
                                       QWidget* owner);

// The file name the Save dialog proposes for an attachment: its last path component, without
// control characters, never a name that leads out of the folder or hides the file.
std::string AttachmentFileName(const std::string& name);

}  // namespace tolva
