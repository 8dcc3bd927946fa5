// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/DraftStore.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "outgoing/AnsweredHeader.h"
#include "outgoing/OwnAddress.h"
#include "platform/File.h"
#include "platform/PrivateFolder.h"
#include "settings/ProfileSettings.h"

namespace tolva::DraftStore {

namespace {

// "ID.PID.eml": the pid tells a window still writing it from what a crash left.
std::string AutosaveName(const std::string& id) {
    // Example: the id "draft.5.ab" in process 42 gives "draft.5.ab.42.eml"; Leftovers reads the
    // pid back from after the last dot.
    return id + "." + std::to_string(getpid()) + ".eml";
}

bool ProcessRuns(long pid) {
    // Signal 0 only checks that the process exists; EPERM means it exists but belongs to another
    // user. Pids 0 and below are refused, since kill would take them for process groups.
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A draft id names files: only what it was made of.
bool IsDraftId(const std::string& id) {
    // Only lowercase letters, digits and dots, as NewDraftId makes; with no slash, a name stays
    // inside the folder.
    return !id.empty() &&
           id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.") == std::string::npos;
}

}  // namespace

std::string Folder() {
    const std::string folder = PrivateFolderPath() + "/drafts";
    // Both the private folder and its drafts subfolder must be ready; otherwise the result is
    // empty, which every caller here takes as having no store.
    return PrivateFolderReady(PrivateFolderPath()) && PrivateFolderReady(folder) ? folder
                                                                                 : std::string();
}

bool Autosave(Draft& draft, std::time_t now) {
    const std::string folder = Folder();
    if (folder.empty() || !IsDraftId(draft.id)) {
        return false;
    }
    int number = 1;
    // number counts every attachment, so a part file's number is its attachment's position.
    for (Attachment& attachment : draft.attachments) {
        // Only content without a path is written, once; the path set here makes the next autosave
        // skip it and lets the message record where to read it back.
        if (!attachment.content.empty() && attachment.path.empty()) {
            const std::string path = folder + "/" + draft.id + ".part" + std::to_string(number);
            if (!ReplaceFileAtomically(path, attachment.content, 0600)) {
                // A failed part write stops before the message itself is written.
                return false;
            }
            attachment.path = path;
        }
        ++number;
    }
    return ReplaceFileAtomically(folder + "/" + AutosaveName(draft.id), DraftMessage(draft, now),
                                 0600);
}

void Forget(const std::string& id) {
    const std::string folder = Folder();
    if (folder.empty() || !IsDraftId(id)) {
        return;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The trailing dot takes in the autosaves of any process and this id's .partN files, but
        // not another id that merely starts the same.
        if (name.starts_with(id + ".")) {
            RemoveFile(entry.path().string());
        }
    }
}

std::vector<Leftover> Leftovers() {
    std::vector<Leftover> drafts;
    const std::string folder = Folder();
    if (folder.empty()) {
        return drafts;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Part files are no drafts; the other files must be named ID.PID.eml.
        if (!name.ends_with(".eml") || name.find(".part") != std::string::npos) {
            continue;
        }
        const std::string stem = name.substr(0, name.size() - 4);
        const size_t dot = stem.rfind('.');
        if (dot == std::string::npos) {
            continue;
        }
        // A pid that is no number reads as 0, which ProcessRuns calls not running, so the file
        // counts as a leftover; this process's own autosaves are listed too.
        const long pid = std::atol(stem.c_str() + dot + 1);
        if (pid != getpid() && ProcessRuns(pid)) {
            continue;  // another instance is writing it
        }
        std::string text;
        if (!ReadWholeFile(entry.path().string(), text)) {
            continue;
        }
        Draft draft = ParseDraft(text);
        if (!IsDraftId(draft.id)) {
            continue;
        }
        for (Attachment& attachment : draft.attachments) {
            // Forwarded messages that Autosave put in this folder are read back; attachments
            // elsewhere keep only their path.
            if (attachment.type == "message/rfc822" && attachment.path.starts_with(folder + "/")) {
                ReadWholeFile(attachment.path, attachment.content);
                attachment.size = attachment.content.size();
            }
        }
        drafts.push_back({std::move(draft), entry.path().string()});
    }
    return drafts;
}

std::string DraftsFile() {
    const std::string dir = WithForwardSlashes(ProfileSettings::ReadSetting("MailDir"));
    if (dir.empty()) {
        return {};
    }
    return dir.ends_with('/') ? dir + "Drafts" : dir + "/Drafts";
}

DraftSaveResult SaveToDraftsFile(Draft& draft, std::time_t now) {
    DraftSaveResult result;
    result.file = DraftsFile();
    if (result.file.empty()) {
        // Without MailDir nothing is written, and the result reports CannotOpen.
        result.append.status = MailAppender::Status::CannotOpen;
        return result;
    }
    result.append = SentMailCopy::Append(
        result.file, SentMailCopy::AsMailFileMessage(DraftMessage(draft, now), OwnAddress(), now));
    if (result.append.status == MailAppender::Status::Ok) {
        // This runs only after a good append; keepNewest spares the copy just appended, which is
        // the last of this id in the file.
        result.removal = RemoveFromDraftsFile(draft.id, true);
    }
    return result;
}

SaveResult::Status RemoveFromDraftsFile(const std::string& id, bool keepNewest) {
    const std::string path = DraftsFile();
    // With no Drafts file or no id there is nothing to remove, which is reported as Saved.
    if (path.empty() || id.empty() || !FileExists(path)) {
        return SaveResult::Status::Saved;
    }
    MailFile file;
    if (!file.Open(path)) {
        return SaveResult::Status::CannotOpen;
    }
    std::vector<size_t> copies;
    for (size_t i = 0; i < file.Count(); ++i) {
        const MailMsg& msg = file.MessageAt(i);
        const std::optional<std::string> header = ReadHeaderAt(path, msg.offset, msg.size);
        if (header && HeaderFieldValue(*header, "X-Tolva-Draft") == id) {
            copies.push_back(i);
        }
    }
    // Copies are collected in file order, so the last index is the newest.
    if (keepNewest && !copies.empty()) {
        copies.pop_back();
    }
    if (copies.empty()) {
        // With nothing to remove, the file is not rewritten.
        return SaveResult::Status::Saved;
    }
    for (size_t i : copies) {
        file.MarkDeleted(i);
    }
    return file.Save().status;
}

}  // namespace tolva::DraftStore
