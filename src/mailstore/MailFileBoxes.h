// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "platform/Prompter.h"

namespace tolva {

// The message boxes of saving a mail file and of adding messages to one. Saving's boxes have
// no owner window; all show the stop icon and an OK button.
namespace MailFileBoxes {

// The file a save reads its messages from was renamed or deleted by another program:
// "FILE no longer exists: Save As to keep your changes" (savingElsewhere: a Save As, which
// cannot read them either).
std::string NoLongerExistsText(const std::string& fileName, bool savingElsewhere);
// A file we have to write could not be opened or made: "FILE is read-only (reason)" for a
// read-only file or file system, else the OS's reason.
std::string CannotWriteText(const std::string& fileName, int error);
// A file could not be opened again, to read it after it was saved.
void OpenFailed(Prompter& prompter, const std::string& fileName);
void NoLongerExists(Prompter& prompter, const std::string& fileName, bool savingElsewhere);
void CannotWrite(Prompter& prompter, const std::string& fileName, int error);
// A message's stored bytes could not be read; number counts records from 1.
void TextUnreadable(Prompter& prompter, size_t number);
// Writing the new mail file failed; the mail file was left as it was.
void WriteFailed(Prompter& prompter, const std::string& mailFile, int error);
// The save found no private folder it may use for its journal: problem names it and why.
void PrivateFolderUnusable(Prompter& prompter, const std::string& mailFile,
                           const std::string& problem);
// The rewrite stopped midway; journal holds the save, finished when the file is next used.
void Unfinished(Prompter& prompter, const std::string& mailFile, const std::string& journal,
                int error);
// Another program held the mail file's locks for the whole wait.
void Locked(Prompter& prompter, OwnerWindow owner, const std::string& mailFile);
// The mail file is no longer what was read: only mail added at its end can be carried over.
void ChangedByAnotherProgram(Prompter& prompter, const std::string& mailFile);

}  // namespace MailFileBoxes

}  // namespace tolva
