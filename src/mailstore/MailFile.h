#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "mailstore/MailFileScanner.h"
#include "mailstore/MailMsg.h"

namespace tolva {

class Prompter;

// The open mail file as the user works on it: records, path, title and the scanner that
// remembers the file so message texts can be fetched again.
class MailFile {
  public:
    // Empties the document: no records, path and title "Untitled". Then makes an empty array.
    bool New();
    void Reset();
    // Scans path; on failure returns false and the document stays as it was.
    bool Open(const std::string& path);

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

  private:
    std::unique_ptr<MessageArray> m_messages;
    std::string m_path;
    std::string m_title;
    MailFileScanner m_scanner;
};

}  // namespace tolva
