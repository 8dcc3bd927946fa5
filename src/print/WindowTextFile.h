// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/Prompter.h"

namespace tolva {

// Save and Save As of a window's text. With givenName empty the user picks the file in the
// Save dialog and is asked before an existing file is replaced; with a name the text goes there
// without a question. The name about to be written is stored in *chosenName (when given)
// before anything is written, so it is kept even when the write fails. The file receives
// exactly text; an existing file is replaced only by a complete, synced new one.
// Answers whether the text was written.
bool SaveWindowText(Prompter& prompter, OwnerWindow owner, const std::string& text,
                    const std::string& givenName, std::string* chosenName = nullptr);

// The Save dialog of request (made a Save dialog) and, for an existing file, the question
// "File exists, overwrite?". Empty when the user backed out or the dialog failed (after its box).
std::string AskSaveFileName(Prompter& prompter, FileDialogRequest request);

// Replaces the file at path (through a symbolic link, its target) by one holding exactly text.
// A new file gets the usual mode for the user's umask; an existing one keeps its mode.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace tolva
