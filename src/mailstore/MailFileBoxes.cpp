// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/MailFileBoxes.h"

#include <cerrno>
#include <cstring>

namespace tolva::MailFileBoxes {

namespace {

// Every box in this file goes through here, with the stop icon and a single OK button; the caller
// chooses the caption, which is either a file name or "Error".
void Stop(Prompter& prompter, OwnerWindow owner, const std::string& text,
          const std::string& caption) {
    prompter.MessageBox(owner, text, caption, BoxIcon::Stop, BoxButtons::Ok);
}

// Turns an errno value into a parenthesised strerror text to append after a box's message; zero
// gives an empty string, so callers pass 0 when the OS gave no reason.
std::string Reason(int error) {
    return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

}  // namespace

// savingElsewhere picks the wording, because a Save As cannot read the messages either and so is
// not offered as the way out.
std::string NoLongerExistsText(const std::string& fileName, bool savingElsewhere) {
    return fileName + (savingElsewhere
                           ? " no longer exists: its messages cannot be read to save them"
                           : " no longer exists: Save As to keep your changes");
}

// EROFS, EACCES and EPERM get the read-only wording; any other error, 0 included, falls to the
// generic "Cannot write" form.
std::string CannotWriteText(const std::string& fileName, int error) {
    // EPERM: an immutable or append-only file.
    if (error == EROFS || error == EACCES || error == EPERM) {
        return fileName + " is read-only" + Reason(error);
    }
    return "Cannot write " + fileName + Reason(error);
}

// The file name goes in the caption, and the text is fixed with no OS reason.
void OpenFailed(Prompter& prompter, const std::string& fileName) {
    Stop(prompter, nullptr, "Open failed", fileName);
}

void NoLongerExists(Prompter& prompter, const std::string& fileName, bool savingElsewhere) {
    Stop(prompter, nullptr, NoLongerExistsText(fileName, savingElsewhere), "Error");
}

void CannotWrite(Prompter& prompter, const std::string& fileName, int error) {
    Stop(prompter, nullptr, CannotWriteText(fileName, error), "Error");
}

void TextUnreadable(Prompter& prompter, size_t number) {
    Stop(prompter, nullptr, "Unable to get message text (#" + std::to_string(number) + ")",
         "Error");
}

// The mail file's name is the caption; an error of 0 leaves out the parenthesised reason.
void WriteFailed(Prompter& prompter, const std::string& mailFile, int error) {
    Stop(prompter, nullptr, "Write failed" + Reason(error) + ", the mail file was not changed",
         mailFile);
}

void PrivateFolderUnusable(Prompter& prompter, const std::string& mailFile,
                           const std::string& problem) {
    Stop(prompter, nullptr, "Write failed, the mail file was not changed. " + problem, mailFile);
}

// The journal's path is shown because the save is completed from it when the mail file is next
// opened.
void Unfinished(Prompter& prompter, const std::string& mailFile, const std::string& journal,
                int error) {
    Stop(prompter, nullptr,
         "Write failed" + Reason(error) + ", the save could not be finished. It is kept in " +
             journal + " and finished when the mail file is next opened",
         mailFile);
}

// Only this box takes the caller's owner window, since adding messages has one; saving's boxes
// pass nullptr.
void Locked(Prompter& prompter, OwnerWindow owner, const std::string& mailFile) {
    Stop(prompter, owner,
         "The mail file is locked by another program, try again later (" + mailFile + ")", "Error");
}

void ChangedByAnotherProgram(Prompter& prompter, const std::string& mailFile) {
    Stop(prompter, nullptr,
         "The mail file was changed by another program since it was read, it was not saved. "
         "Open it again to see the changes (" +
             mailFile + ")",
         "Error");
}

}  // namespace tolva::MailFileBoxes
