// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the mail file document: the file is rewritten in place from its first changed byte,
// under its locks, after the new bytes went to a synced journal. Programs that keep the file
// open (or opened it before locking it) go on writing to the very file we save.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mailstore/MailFile.h"
#include "mailstore/MailFileBoxes.h"
#include "platform/PrivateFolder.h"
#include "platform/RewriteJournal.h"

namespace tolva {

namespace {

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

// The first message a save may change: deleted, read since the scan or read with a last
// status letter other than R (its letter becomes R), or without a status line (it may get
// one). Everything before it stays byte for byte.
size_t FirstChangedIndex(const std::vector<MailMsg>& messages,
                         const std::vector<bool>& readWhenScanned) {
    for (size_t i = 0; i < messages.size(); ++i) {
        const MailMsg& msg = messages[i];
        const bool readSinceScan =
            msg.isRead && !(i < readWhenScanned.size() && readWhenScanned[i]);
        if (msg.isDeleted || msg.statusOffset == 0 || readSinceScan ||
            (msg.isRead && !msg.statusLetterIsR)) {
            return i;
        }
    }
    return messages.size();
}

// Under our locks, after the first look: a mail reader may still reset the file's times
// (they take no lock for it); the bytes the save keeps are checked by their hashes.
bool ChangedOtherThanTimes(const MailFileScanner::SinceScan& since) {
    return since.change == MailFileScanner::Change::Growing ||
           since.change == MailFileScanner::Change::Other;
}

}  // namespace

SaveResult MailFile::Save(const std::string& path, const ScanProgress& progress,
                          const std::function<void()>& committing) {
    SaveResult result;
    if (!m_messages) {
        result.status = SaveResult::Status::NothingToSave;
        return result;
    }
    const std::string target = path.empty() ? m_path : path;
    if (!m_scanner.IsOpen() && !m_scanner.Reopen()) {
        const int error = LastError();
        result.file = m_scanner.FileName();
        result.elsewhere = !path.empty();
        result.error = error;
        result.status = m_scanner.FileName().empty() ? SaveResult::Status::NothingToSave
                        : error == ENOENT            ? SaveResult::Status::Gone
                                                     : SaveResult::Status::CannotOpen;
        return result;
    }
    bool recordsCurrent = false;
    result = WriteBack(target, progress, committing, recordsCurrent);
    result.elsewhere = !path.empty();
    m_scanner.Close();
    if (!result.Saved()) {
        return result;
    }
    m_messages->modified = false;
    if (recordsCurrent) {
        // Mail that came once the locks were let go is taken as any new mail is.
        TakeNewMail();
        return result;
    }
    // The file is saved: reading it in again is not for stopping.
    const ScanProgress shown = [&progress](uint64_t done, uint64_t total) {
        if (progress) {
            progress(done, total);
        }
        return true;
    };
    if (!Reread(target, shown)) {
        result.status = SaveResult::Status::RereadFailed;
    }
    return result;
}

bool MailFile::Reread(const std::string& path, const ScanProgress& progress) {
    MailFileScanner scanner;
    std::unique_ptr<MessageArray> messages;
    if (scanner.Open(path)) {
        scanner.LockForScan();
        // Into records of its own: the progress lets the window draw the old ones meanwhile.
        messages = scanner.Scan(progress);
        scanner.Close();
    }
    if (!messages) {
        // The records no longer match the file: better none than wrong ones.
        Reset();
        return false;
    }
    TakeScan(std::move(messages));
    m_path = path;
    m_title = path;
    m_scanner = std::move(scanner);
    m_notice = {};
    return true;
}

bool MailFile::ReadRewrittenPart(size_t firstIndex) {
    std::vector<MailMsg> rewritten;
    if (firstIndex >= m_messages->messages.size() ||
        !m_scanner.ScanRewritten(m_messages->messages[firstIndex].offset, rewritten)) {
        return false;
    }
    auto fresh = std::make_unique<MessageArray>();
    fresh->messages = std::move(m_messages->messages);
    std::vector<MailMsg>& messages = fresh->messages;
    messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(firstIndex), messages.end());
    // The bytes before were left as they were, and so are their marks in the file.
    for (size_t i = 0; i < firstIndex; ++i) {
        messages[i].isRead = i < m_readWhenScanned.size() && m_readWhenScanned[i];
    }
    messages.insert(messages.end(), std::make_move_iterator(rewritten.begin()),
                    std::make_move_iterator(rewritten.end()));
    TakeScan(std::move(fresh));
    m_notice = {};
    return true;
}

bool MailFile::ReadAgainUnderLocks() {
    const std::vector<MailMsg>& old = m_messages->messages;
    MailFileScanner scanner;
    if (!scanner.Open(m_scanner.FileName())) {
        return false;
    }
    std::unique_ptr<MessageArray> fresh = scanner.Scan();
    if (!fresh || !scanner.ScannedIdentity().SameFile(m_scanner.ScannedIdentity())) {
        return false;
    }
    std::vector<MailMsg>& now = fresh->messages;
    // Every byte the scan read is still there as it was.
    if (!m_scanner.StillAsScannedFrom(0)) {
        return false;
    }
    const bool grown = scanner.ScannedIdentity().size > m_scanner.ScannedIdentity().size;
    // With no record, the scan may have met the first delivery half written.
    if (grown ? now.size() < old.size() : now.size() != old.size()) {
        return false;
    }
    for (size_t i = 0; i < old.size(); ++i) {
        // Only a message cut short by a delivery may have grown, and its header texts with it
        // (a separator line it ended with may now start the next message).
        const bool cut = grown && i + 1 == old.size();
        auto sameText = [&](std::string_view was, std::string_view is) {
            return cut ? is.starts_with(was) : is == was;
        };
        const bool readInFile = i < m_readWhenScanned.size() && m_readWhenScanned[i];
        const bool same =
            now[i].offset == old[i].offset &&
            (cut || (now[i].size == old[i].size && now[i].statusOffset == old[i].statusOffset &&
                     now[i].isRead == readInFile)) &&
            sameText(old[i].From(), now[i].From()) && sameText(old[i].To(), now[i].To()) &&
            sameText(old[i].Date(), now[i].Date()) &&
            sameText(old[i].Subject(), now[i].Subject()) &&
            sameText(old[i].ReplyTo(), now[i].ReplyTo());
        if (!same) {
            return false;
        }
    }
    m_readWhenScanned.assign(now.size(), false);
    for (size_t i = 0; i < now.size(); ++i) {
        m_readWhenScanned[i] = now[i].isRead;
        if (i < old.size()) {
            now[i].isRead = now[i].isRead || old[i].isRead;
            now[i].isDeleted = old[i].isDeleted;
        }
    }
    fresh->modified = m_messages->modified;
    m_messages = std::move(fresh);
    m_scanner = std::move(scanner);
    return true;
}

SaveResult MailFile::WriteBack(const std::string& givenTarget, const ScanProgress& progress,
                               const std::function<void()>& committing, bool& recordsCurrent) {
    using Status = SaveResult::Status;
    // Locked under the name as given as well: a peer may know the file by that name only.
    const std::string target = ResolvedPath(givenTarget);
    SaveResult result;
    result.file = target;
    MailLockOptions lockOptions = m_lockOptions;
    lockOptions.create = true;
    const MailFileRecovery::SaveNote note(givenTarget);
    MailLock lock;
    switch (lock.Acquire(givenTarget, lockOptions)) {
        case MailLockStatus::Locked:
            break;
        case MailLockStatus::Busy:
            result.status = lock.Stopped() ? Status::Cancelled : Status::Locked;
            return result;
        case MailLockStatus::OpenFailed:
            result.status = Status::CannotOpen;
            result.error = lock.Error();
            result.refusal = lock.Refusal();
            return result;
    }
    // A file that only came to be for this save goes again when the save fails.
    auto failed = [&](Status status) {
        if (lock.CreatedFile()) {
            ::unlink(target.c_str());
        }
        result.status = status;
        return result;
    };
    File& file = lock.LockedFile();

    result.recovery = MailFileRecovery::FinishPending(target, file, m_lockOptions);
    if (result.recovery.status == RecoveryResult::Status::Kept) {
        return failed(Status::Pending);
    }

    FileIdentity targetNow;
    // Read what stands at the scanned path now that no cooperating program can change it.
    if (!m_scanner.Reopen()) {
        result.file = m_scanner.FileName();
        result.error = LastError();
        return failed(result.error == ENOENT ? Status::Gone : Status::CannotOpen);
    }
    if (!file.Identity(targetNow)) {
        return failed(Status::CannotOpen);
    }
    // Saving over the scanned file must carry over mail delivered since; saving elsewhere
    // leaves that mail where it is and only needs the scanned messages to be where they were.
    const bool targetIsSource = targetNow.SameFile(m_scanner.ScannedIdentity()) ||
                                target == ResolvedPath(m_scanner.FileName());
    if (targetIsSource) {
        const MailFileScanner::SinceScan first = m_scanner.CompareWithScan();
        if (first.change != MailFileScanner::Change::None &&
            first.change != MailFileScanner::Change::Appended &&
            first.now.SameFile(m_scanner.ScannedIdentity()) &&
            first.now.size >= m_scanner.ScannedIdentity().size) {
            ReadAgainUnderLocks();
        }
    }
    const std::vector<MailMsg>& messages = m_messages->messages;
    const uint64_t scannedSize = m_scanner.ScannedIdentity().size;
    const uint64_t firstMessageAt = messages.empty() ? scannedSize : messages.front().offset;
    // Text before the first message belongs to no message and stays as it is.
    const uint64_t leadingText = m_keepsLeadingText ? firstMessageAt : 0;
    const bool readsSource = targetIsSource || AnyMessageKept(messages) || leadingText > 0;
    MailFileScanner::SinceScan since;
    since.change = MailFileScanner::Change::None;
    if (readsSource) {
        since = m_scanner.CompareWithScan();
        if (ChangedOtherThanTimes(since)) {
            return failed(Status::Changed);
        }
    }

    MailFileScanner::WritePlan write;
    RewritePlan plan;
    plan.path = target;
    plan.device = targetNow.device;
    plan.inode = targetNow.inode;
    plan.oldSize = targetNow.size;
    if (targetIsSource) {
        if (since.change == MailFileScanner::Change::Appended) {
            // The line end added after the old last line belongs to that message.
            write.newMail.offset =
                scannedSize + (LastMessageKept(messages) ? 0 : since.lineEndAdded);
            write.newMail.length = since.now.size - write.newMail.offset;
        }
        if (leadingText < firstMessageAt) {
            plan.from = leadingText;
        } else {
            write.firstIndex = FirstChangedIndex(messages, m_readWhenScanned);
            if (write.firstIndex == messages.size()) {
                return result;  // the file already holds what a save would write
            }
            plan.from = messages[write.firstIndex].offset;
        }
    } else {
        write.before = {0, leadingText};
    }
    // Every message the save keeps or drops from there on must hold what the scan read. In
    // place, the journal reads those bytes anyway for its own hashes, and checks them then.
    if (readsSource && !targetIsSource && !m_scanner.StillAsScanned(messages, write.firstIndex)) {
        return failed(Status::Changed);
    }
    MailFileScanner::ScannedBytesCheck scanned = m_scanner.CheckScannedFrom(plan.from);
    RewriteJournal::OldBytesSeen seeOld;
    if (targetIsSource) {
        seeOld = [&scanned](uint64_t at, const char* bytes, size_t n) {
            return scanned.Add(at, bytes, n);
        };
    }
    FileIdentity checkedAs;
    if (!file.Identity(checkedAs)) {
        return failed(Status::CannotOpen);
    }

    MailFileScanner::WriteResult written;
    auto writeTail = [&](File& out) {
        written = m_scanner.WriteTo(out, *m_messages, write, progress);
        return written.status == MailFileScanner::WriteResult::Status::Ok;
    };
    const std::string journal = MailFileRecovery::NewJournalName(plan.device, plan.inode);
    int error = journal.empty() ? LastError() : 0;
    if (journal.empty()) {
        const PrivateFolderCheck folder = CheckPrivateFolder(PrivateFolderPath());
        if (!folder.ok) {
            result.folderProblem = folder.Text();
        }
    }
    const bool journaled =
        !journal.empty() && RewriteJournal::Write(journal, plan, file, writeTail, error, seeOld);
    // A message that no longer reads as one may be another program's change.
    const bool changed = targetIsSource &&
                         (scanned.Mismatched() ||
                          (written.status == MailFileScanner::WriteResult::Status::TextUnreadable &&
                           !m_scanner.StillAsScanned(messages, write.firstIndex)));
    if (journaled && targetIsSource && !scanned.Passed()) {
        RemoveFile(journal);
        return failed(Status::Changed);
    }
    if (!journaled && changed) {
        return failed(Status::Changed);
    }
    if (!journaled) {
        if (written.status == MailFileScanner::WriteResult::Status::TextUnreadable) {
            result.number = written.number;
            return failed(Status::TextUnreadable);
        }
        if (written.status == MailFileScanner::WriteResult::Status::Stopped) {
            return failed(Status::Cancelled);
        }
        result.error = written.status == MailFileScanner::WriteResult::Status::WriteFailed
                           ? written.error
                           : error;
        return failed(Status::WriteFailed);
    }
    // Under our locks only a program that ignores them can have changed the file meanwhile.
    // Mail it added at the end is carried along by the rewrite; any other change stops us.
    if (readsSource && ChangedOtherThanTimes(m_scanner.CompareWithScan())) {
        RemoveFile(journal);
        return failed(Status::Changed);
    }

    if (committing) {
        committing();
    }
    const RewriteOutcome outcome = RewriteJournal::Finish(journal, file, true, journal, &checkedAs);
    result.error = outcome.error;
    switch (outcome.status) {
        case RewriteOutcome::Status::Done:
            // Still under the locks, only what was rewritten needs reading again.
            recordsCurrent = targetIsSource && givenTarget == m_path && write.firstIndex > 0 &&
                             plan.from == messages[write.firstIndex].offset &&
                             ReadRewrittenPart(write.firstIndex);
            return result;
        case RewriteOutcome::Status::NotStarted:
        case RewriteOutcome::Status::Incomplete:
        case RewriteOutcome::Status::NotOurs:  // not after our own Write; never touched
            return failed(Status::WriteFailed);
        case RewriteOutcome::Status::Changed:
            // Untouched unless it already carried an append along: then the journal stays.
            if (outcome.carried == 0) {
                RemoveFile(journal);
                return failed(Status::Changed);
            }
            [[fallthrough]];
        case RewriteOutcome::Status::Unfinished:
        case RewriteOutcome::Status::Unreadable:
            result.journal = journal;
            result.status = Status::Unfinished;
            return result;
    }
    return result;
}

void ReportSave(Prompter& prompter, const SaveResult& result) {
    MailFileRecovery::ReportRecovery(prompter, nullptr, result.recovery);
    using Status = SaveResult::Status;
    switch (result.status) {
        case Status::Saved:
        case Status::NothingToSave:
        case Status::Cancelled:  // the user knows
        case Status::Pending:    // the recovery's box said why
            break;
        case Status::Gone:
            MailFileBoxes::NoLongerExists(prompter, result.file, result.elsewhere);
            break;
        case Status::Locked:
            MailFileBoxes::Locked(prompter, nullptr, result.file);
            break;
        case Status::CannotOpen:
            if (result.refusal.ByPolicy()) {
                ReportRefusal(prompter, nullptr, result.refusal);
                break;
            }
            MailFileBoxes::CannotWrite(prompter, result.file, result.error);
            break;
        case Status::RereadFailed:
            MailFileBoxes::OpenFailed(prompter, result.file);
            break;
        case Status::Changed:
            MailFileBoxes::ChangedByAnotherProgram(prompter, result.file);
            break;
        case Status::TextUnreadable:
            MailFileBoxes::TextUnreadable(prompter, result.number);
            break;
        case Status::WriteFailed:
            if (!result.folderProblem.empty()) {
                MailFileBoxes::PrivateFolderUnusable(prompter, result.file, result.folderProblem);
                break;
            }
            MailFileBoxes::WriteFailed(prompter, result.file, result.error);
            break;
        case Status::Unfinished:
            MailFileBoxes::Unfinished(prompter, result.file, result.journal, result.error);
            break;
    }
}

std::string SaveStatusText(const SaveResult& result) {
    using Status = SaveResult::Status;
    const std::string reason =
        result.error != 0 ? std::string(" (") + std::strerror(result.error) + ")" : std::string();
    switch (result.status) {
        case Status::Saved:
        case Status::NothingToSave:
            return {};
        case Status::Gone:
            return MailFileBoxes::NoLongerExistsText(result.file, result.elsewhere);
        case Status::CannotOpen:
            return "Not saved: " + MailFileBoxes::CannotWriteText(result.file, result.error);
        case Status::Cancelled:
            return "Save cancelled; the file is as it was";
        case Status::Locked:
            return "Not saved: the mail file is locked by another program";
        case Status::Changed:
            return "Not saved: the mail file was changed by another program";
        case Status::TextUnreadable:
            return "Not saved: unable to get message text (#" + std::to_string(result.number) + ")";
        case Status::WriteFailed:
            return "Not saved: write failed" + reason + ", the mail file was not changed";
        case Status::Unfinished:
            return "The save stopped midway" + reason +
                   ": it is finished when the file is next opened";
        case Status::Pending:
            return "Not saved: an earlier save of the file could not be finished";
        case Status::RereadFailed:
            return "Saved, but the file could not be read again" + reason;
    }
    return {};
}

}  // namespace tolva
