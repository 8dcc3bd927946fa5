// Saving the mail file document: its kept messages replace the file, safely, under its locks.
#include <unistd.h>

#include <cstdlib>

#include "mailstore/MailFile.h"
#include "mailstore/MailFileBoxes.h"
#include "platform/ReplacementFile.h"
#include "settings/ProfileSettings.h"

namespace tolva {

namespace {

// Where the complete copy goes when the mail file's directory cannot take a new file.
std::vector<std::string> CopyDirectories() {
    const char* tmp = std::getenv("TMPDIR");
    return {ProfileSettings::ProfileDirectory(), tmp != nullptr && *tmp ? tmp : "/tmp"};
}

bool LastMessageKept(const std::vector<MailMsg>& messages) {
    return !messages.empty() && !messages.back().isDeleted;
}

bool AnyMessageKept(const std::vector<MailMsg>& messages) {
    for (const MailMsg& msg : messages) {
        if (!msg.isDeleted) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MailFile::Save(Prompter& prompter, const std::string& path) {
    if (!m_messages) {
        return false;
    }
    const std::string target = path.empty() ? m_path : path;
    if (!m_scanner.IsOpen() && !m_scanner.Reopen()) {
        return false;
    }
    const bool written = WriteBack(prompter, ResolvedPath(target));
    m_scanner.Close();
    if (!written) {
        return false;
    }
    m_messages->modified = false;
    return Open(target);
}

bool MailFile::WriteBack(Prompter& prompter, const std::string& target) {
    MailLockOptions lockOptions = m_lockOptions;
    lockOptions.create = true;
    MailLock lock;
    switch (lock.Acquire(target, lockOptions)) {
        case MailLockStatus::Locked:
            break;
        case MailLockStatus::Busy:
            MailFileBoxes::Locked(prompter, nullptr, target);
            return false;
        case MailLockStatus::OpenFailed:
            MailFileBoxes::OpenFailed(prompter, target);
            return false;
    }
    // A file that only came to be for this save goes again when the save fails.
    auto failed = [&] {
        if (lock.CreatedFile()) {
            ::unlink(target.c_str());
        }
        return false;
    };

    const std::vector<MailMsg>& messages = m_messages->messages;
    FileIdentity targetNow;
    // Read what stands at the scanned path now that no cooperating program can change it.
    if (!m_scanner.Reopen()) {
        MailFileBoxes::OpenFailed(prompter, m_scanner.FileName());
        return failed();
    }
    if (!lock.LockedFile().Identity(targetNow)) {
        MailFileBoxes::OpenFailed(prompter, target);
        return failed();
    }
    // Saving over the scanned file must carry over mail delivered since; saving elsewhere
    // leaves that mail where it is and only needs the scanned messages to be where they were.
    const bool targetIsSource = targetNow.SameFile(m_scanner.ScannedIdentity()) ||
                                target == ResolvedPath(m_scanner.FileName());
    const bool readsSource = targetIsSource || AnyMessageKept(messages);
    MailFileScanner::SinceScan since;
    since.change = MailFileScanner::Change::None;
    if (readsSource) {
        since = m_scanner.CompareWithScan();
        if (since.change == MailFileScanner::Change::Other) {
            MailFileBoxes::ChangedByAnotherProgram(prompter, target);
            return failed();
        }
    }
    FileRange newMail;
    if (targetIsSource && since.change == MailFileScanner::Change::Appended) {
        // The line end added after the old last line belongs to that message.
        newMail.offset =
            m_scanner.ScannedIdentity().size + (LastMessageKept(messages) ? 0 : since.lineEndAdded);
        newMail.length = since.now.size - newMail.offset;
    }

    ReplacementFile replacement;
    if (!replacement.Begin(target, CopyDirectories())) {
        MailFileBoxes::OpenFailed(prompter, replacement.OutputPath());
        return failed();
    }
    if (!m_scanner.WriteTo(replacement.Output(), target, *m_messages, prompter, newMail)) {
        return failed();
    }
    // Under our locks only a program that ignores them can have changed the file meanwhile.
    if (readsSource && m_scanner.CompareWithScan().now != since.now) {
        MailFileBoxes::ChangedByAnotherProgram(prompter, target);
        return failed();
    }

    switch (replacement.Commit(lock.LockedFile())) {
        case ReplacementFile::CommitStatus::Done:
            return true;
        case ReplacementFile::CommitStatus::DirSyncFailed:
            MailFileBoxes::NotConfirmed(prompter, target, replacement.Error());
            return true;
        case ReplacementFile::CommitStatus::WriteFailed:
            MailFileBoxes::WriteFailed(prompter, target, replacement.Error());
            return failed();
        case ReplacementFile::CommitStatus::RenameFailed:
            MailFileBoxes::ReplaceFailed(prompter, target, replacement.Error());
            return failed();
        case ReplacementFile::CommitStatus::RewriteFailed:
            MailFileBoxes::RewriteFailed(prompter, target, replacement.OutputPath(),
                                         replacement.Error());
            return false;
    }
    return false;
}

}  // namespace tolva
