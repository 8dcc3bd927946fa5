#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "mailstore/MailFileScanner.h"
#include "mailstore/MailMsg.h"
#include "platform/FileIdentity.h"

namespace tolva {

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
    // The message's stored bytes, or nullopt when the file cannot be reopened or no longer
    // holds the message there. Marks the record read (and the document modified) whenever
    // the file could be reopened.
    std::optional<std::string> MessageText(MailMsg& msg);
    bool IsModified() const;
    bool HasArray() const { return m_messages != nullptr; }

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
};

}  // namespace tolva
