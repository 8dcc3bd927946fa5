// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailstore/MailFileRecovery.h"
#include "mailstore/MailFileScanner.h"
#include "mailstore/MailMsg.h"
#include "platform/FileIdentity.h"
#include "platform/MailLock.h"
#include "platform/Prompter.h"

namespace tolva {

// Path and title of a document that has no file yet.
inline constexpr char kUntitled[] = "Untitled";

// How adding messages to another mail file (Move and Copy) ended.
struct AppendResult {
    enum class Status {
        Ok,           // every message is at the target's end, synced
        CannotOpen,   // the target could not be opened or made
        Locked,       // another program held the target's locks for the whole wait
        CannotRead,   // the text of the message at failedIndex could not be read
        WriteFailed,  // writing or syncing the target failed
    };
    Status status = Status::Ok;
    size_t failedIndex = 0;  // CannotRead: the document index of that message
    bool restored = true;    // after a failure: the target is exactly as it was
    int error = 0;
    FileRefusal refusal;  // CannotOpen: why the target was not used
};

// Tells the user how adding messages failed: "Cannot open file to write messages", the
// lock box, "Global Lock failed, cannot read message" or "Message write failed".
void ReportAppendFailure(Prompter& prompter, OwnerWindow owner, const std::string& target,
                         const AppendResult& result);

// How a save ended.
struct SaveResult {
    enum class Status {
        Saved,
        NothingToSave,   // no array, or no file to read the messages from: nothing written
        Gone,            // the file the messages are read from was renamed or deleted
        Locked,          // another program held the file's locks for the whole wait
        Cancelled,       // the user stopped the save before the file was touched
        CannotOpen,      // `file` could not be opened or made: see error
        Changed,         // changed by another program other than by adding mail at its end
        TextUnreadable,  // the message numbered `number` (from 1) could not be read
        WriteFailed,     // the new bytes could not be written; the mail file is unchanged
        Unfinished,      // the rewrite stopped midway; `journal` finishes it on the next open
        Pending,         // an earlier interrupted save could not be finished: see recovery
        RereadFailed,    // saved, but the file could not be read in again
    };
    Status status = Status::Saved;
    std::string file;
    size_t number = 0;
    int error = 0;
    std::string journal;
    FileRefusal refusal;  // CannotOpen: why the target was not used
    // WriteFailed: why the private folder for the journal could not be used, when it could not.
    std::string folderProblem;
    // An earlier interrupted save of the file, found and dealt with first.
    RecoveryResult recovery;
    // Saved to another file than the one the messages are read from (Save As).
    bool elsewhere = false;

    bool Saved() const { return status == Status::Saved; }
};

// Tells the user what went wrong in a save (and what was done about an earlier one).
void ReportSave(Prompter& prompter, const SaveResult& result);
// What went wrong in a save in one line, for the status bar; empty when nothing did.
std::string SaveStatusText(const SaveResult& result);

// What Open found worth telling once: a save interrupted earlier, and text that belongs to
// no message.
struct OpenNotice {
    enum class Text { None, NoMessages, TextBeforeFirstMessage };
    RecoveryResult recovery;
    Text text = Text::None;
};
void ReportOpenNotice(Prompter& prompter, OwnerWindow owner, const std::string& file,
                      const OpenNotice& notice);

// How looking for mail that another program appended ended.
struct NewMailResult {
    enum class Status {
        None,     // the file is as it was scanned
        Added,    // added messages were appended and are now records at the end
        Busy,     // mail is being delivered (a writer holds the file): look again later
        Changed,  // the file was changed in another way, or is gone: reopen to see it
    };
    Status status = Status::None;
    size_t added = 0;
    // Added: the record that was last before is longer now (a delivery was still writing it
    // when the file was read) and its texts may have changed.
    bool lastGrew = false;
};

// The open mail file as the user works on it: records, path, title and the scanner that
// remembers the file so message texts can be fetched again.
class MailFile {
  public:
    // Empties the document (see Reset), then gives it an empty array: an untitled mail file.
    bool New();
    // Drops the records (the document then has no array); path and title become "Untitled".
    void Reset();
    // Scans path, after finishing a save of it that a crash interrupted; on failure returns
    // false and the document, its scanner included, stays as it was. progress is called now
    // and then with bytes read and bytes in all; answering false stops the scan (a failure).
    // See Notice for what to tell the user.
    bool Open(const std::string& path, const ScanProgress& progress = {});
    const OpenNotice& Notice() const { return m_notice; }

    size_t Count() const;
    MailMsg& MessageAt(size_t index);
    const MailMsg& MessageAt(size_t index) const;
    void MarkDeleted(size_t index);
    // Clears the deleted mark; the document counts as modified only when a mark changed.
    void MarkUndeleted(size_t index);
    // Marks a message read that was shown without MessageText (a preview).
    void MarkRead(size_t index);
    // The message's stored bytes, or nullopt when the file cannot be reopened or no longer
    // holds the message there. Marks the record read (and the document modified) whenever
    // the file could be reopened.
    std::optional<std::string> MessageText(MailMsg& msg);
    bool IsModified() const;
    bool HasArray() const { return m_messages != nullptr; }

    // Writes the messages not marked deleted back to path (the document's own path when
    // empty), the read ones marked read, with the text before the first message kept as it
    // is and mail that arrived since the scan after them. The file is rewritten in place from
    // its first changed byte, through a journal; then it is read in again. After a failure the
    // file and the document are as they were (or, Unfinished, the journal holds the save).
    // progress may stop the save (Cancelled) until the in-place rewrite begins; committing is
    // called just before it, when the save can only be finished. Shows nothing: see ReportSave.
    [[nodiscard]] SaveResult Save(const std::string& path = {}, const ScanProgress& progress = {},
                                  const std::function<void()>& committing = {});

    // Adds the stored bytes of the messages at indexes, in that order, to the end of the
    // mail file target (made when missing): all of them, synced, or none. Each text that was
    // fetched marks its message read, as viewing does. Shows nothing: see ReportAppendFailure.
    AppendResult AppendMessages(const std::vector<size_t>& indexes, const std::string& target);

    // Takes in the messages another program appended since the file was read: they become
    // records after the others, whose marks stay. Only mail that starts right at the old end
    // with a separator line and whose delivery is complete is taken, as Save would carry it.
    // A delivery still under way (the file locked, or only the start of a separator line
    // there) is Busy, never Changed: only a change to the bytes that were read is.
    NewMailResult TakeNewMail();
    // Messages neither read nor marked deleted.
    size_t UnreadCount() const;

    // How long Save and AppendMessages wait for the locks of a file another program holds.
    void SetLockOptions(const MailLockOptions& options) { m_lockOptions = options; }

    const std::string& Path() const { return m_path; }
    const std::string& Title() const { return m_title; }
    // The file the records came from, as it was when scanned (size, mtime, inode, device).
    const FileIdentity& ScannedIdentity() const { return m_scanner.ScannedIdentity(); }
    MailFileScanner& Scanner() { return m_scanner; }

  private:
    std::unique_ptr<MessageArray> m_messages;
    std::string m_path;
    std::string m_title;
    MailFileScanner m_scanner;
    MailLockOptions m_lockOptions;
    OpenNotice m_notice;
    // The text before the first message belongs to the document (not after New).
    bool m_keepsLeadingText = false;
    // Read marks as the scan found them: a message whose mark is unchanged needs no rewrite.
    std::vector<bool> m_readWhenScanned;

    // recordsCurrent: the records were brought up to date with the saved file under its locks.
    SaveResult WriteBack(const std::string& target, const ScanProgress& progress,
                         const std::function<void()>& committing, bool& recordsCurrent);
    // After a save rewrote the scanned file from the message at firstIndex on: keeps the
    // records before it and reads the file from there. False, nothing changed, on a read error.
    bool ReadRewrittenPart(size_t firstIndex);
    // TakeNewMail's work on the reopened file.
    NewMailResult LookAtFileSinceScan();
    // The file no longer matches the scan in a way that may be harmless: a scan that met a
    // delivery half written recorded the last message cut short (or, in a file without one,
    // the start of the first as text before it), or a mail reader only touched
    // the file's times. Under the locks: reads the file again and, when everything the scan
    // recorded is where and as it was (the last message only longer), takes the new records
    // with the user's marks.
    bool ReadAgainUnderLocks();
    bool Reread(const std::string& path, const ScanProgress& progress);
    void TakeScan(std::unique_ptr<MessageArray> messages);
};

}  // namespace tolva
