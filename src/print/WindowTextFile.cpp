// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/WindowTextFile.h"

#include <sys/stat.h>

#include <cstdint>

#include "platform/File.h"

namespace tolva {

namespace {

// umask can only be read by setting it, so it is set to 0 and then restored at once. For example,
// umask 022 gives 0644.
int NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(0666 & ~mask);
}

}  // namespace

std::string AskSaveFileName(Prompter& prompter, FileDialogRequest request) {
    // Whatever the caller asked for, this is a Save dialog whose folder must exist.
    request.save = true;
    request.pathMustExist = true;
    const OwnerWindow owner = request.owner;
    FileDialogResult result = prompter.AskFileName(request);
    if (!result.accepted) {
        // A zero code means a plain Cancel, which gets no box; any other code is reported.
        if (result.errorCode != 0) {
            ReportFileDialogError(prompter, owner, "GetSaveFileName", result.errorCode);
        }
        return {};
    }
    if (result.path.empty()) {
        return {};
    }
    // Only an existing file brings up the question, and any answer but OK backs out.
    if (FileExists(result.path) &&
        prompter.MessageBox(owner, "File exists, overwrite?", "Warning", BoxIcon::Stop,
                            BoxButtons::OkCancel) != BoxAnswer::Ok) {
        return {};
    }
    return result.path;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    return ReplaceFileAtomically(path, text, NewFileMode());
}

// A failed write still leaves the name in *chosenName, because it is stored before the write.
bool SaveWindowText(Prompter& prompter, OwnerWindow owner, const std::string& text,
                    const std::string& givenName, std::string* chosenName) {
    FileDialogRequest request;
    request.owner = owner;
    request.filters = {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}};
    // A given name bypasses both the dialog and the overwrite question.
    std::string name = givenName.empty() ? AskSaveFileName(prompter, request) : givenName;
    if (name.empty()) {
        return false;
    }
    if (chosenName) {
        *chosenName = name;
    }
    // The wait cursor covers only the write, not the dialog.
    WaitCursor wait(prompter);
    if (!WriteTextFile(name, text)) {
        prompter.MessageBox(owner, "Cannot write file", "Error", BoxIcon::Stop, BoxButtons::Ok);
        return false;
    }
    return true;
}

}  // namespace tolva
