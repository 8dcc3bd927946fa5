#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
};

// Tells the user how adding messages failed: "Cannot open file to write messages", the
// lock box, "Global Lock failed, cannot read message" or "Message write failed".
void ReportAppendFailure(Prompter& prompter, OwnerWindow owner, const std::string& target,
                         const AppendResult& result);

// The open mail file as the user works on it: records, path, title and the scanner that
// remembers the file so message texts can be fetched again.
class MailFile {
  public:
    // Empties the document (see Reset), then gives it an empty array: an untitled mail file.
    bool New();
    // Drops the records (the document then has no array); path and title become "Untitled".
    void Reset();
    // Scans path; on failure returns false and the document, its scanner included, stays as
    // it was. progress is called now and then with bytes read and bytes in all.
    bool Open(const std::string& path, const ScanProgress& progress = {});

    size_t Count() const;
    MailMsg& MessageAt(size_t index);
    const MailMsg& MessageAt(size_t index) const;
    void MarkDeleted(size_t index);
    // Clears the deleted mark; the document counts as modified only when a mark changed.
    void MarkUndeleted(size_t index);
    // The message's stored bytes, or nullopt when the file cannot be reopened or no longer
    // holds the message there. Marks the record read (and the document modified) whenever
    // the file could be reopened.
    std::optional<std::string> MessageText(MailMsg& msg);
    bool IsModified() const;
    bool HasArray() const { return m_messages != nullptr; }

    // Writes the messages not marked deleted back to path (the document's own path when
    // empty), the read ones marked read, in place of the file there, and mail that arrived
    // since the scan after them; then reads the written file in again and answers whether
    // that worked. Tells the user of every failure, after which the file and the document
    // are as they were. False without a word when there is no array or no file to read.
    bool Save(Prompter& prompter, const std::string& path = {});

    // Adds the stored bytes of the messages at indexes, in that order, to the end of the
    // mail file target (made when missing): all of them, synced, or none. Each text that was
    // fetched marks its message read, as viewing does. Shows nothing: see ReportAppendFailure.
    AppendResult AppendMessages(const std::vector<size_t>& indexes, const std::string& target);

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

    bool WriteBack(Prompter& prompter, const std::string& target);
};

}  // namespace tolva
