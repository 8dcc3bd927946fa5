#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mailstore/MailMsg.h"
#include "platform/File.h"

namespace tolva {

// The buffered reader of one mail file: builds the records in one pass and fetches
// message texts again later by offset.
class MailFileScanner {
  public:
    bool Open(const std::string& path);
    bool Reopen();
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& FileName() const { return m_fileName; }

    // Reads the whole open file from its start; nullptr on a read error.
    std::unique_ptr<MessageArray> Scan();
    // The stored bytes of msg; nullopt when they cannot be read or do not start with "From ".
    std::optional<std::string> ReadText(const MailMsg& msg);

  private:
    File m_file;
    std::string m_fileName;
};

}  // namespace tolva
