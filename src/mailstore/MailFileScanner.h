#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mailstore/LineStream.h"
#include "mailstore/MailMsg.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"

namespace tolva {

// The buffered reader of one mail file: builds the records in one pass and fetches
// message texts again later by offset.
class MailFileScanner {
  public:
    // Lines longer than this keep only their first kLineLimit characters (CRs not counted).
    static constexpr size_t kLineLimit = 1023;

    // Remembers path and opens it for reading, other programs allowed to read and write it.
    // Fails for anything but a regular file (a directory, a FIFO, a device).
    bool Open(const std::string& path);
    // Opens the remembered file again.
    bool Reopen();
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& FileName() const { return m_fileName; }

    // Reads the open file from its start, exactly the bytes it holds at this moment, and
    // returns one record per message; nullptr on a read error. Records the file's identity.
    std::unique_ptr<MessageArray> Scan(const ScanProgress& progress = {});
    // What the last successful Scan read: size, mtime, inode and device at that moment.
    const FileIdentity& ScannedIdentity() const { return m_scanned; }
    bool HasScanned() const { return m_hasScanned; }

    // The stored bytes of msg from the open file; nullopt when they cannot be read whole,
    // when the file is no longer the one scanned (replaced or shortened), or when they do not
    // start with a separator line.
    std::optional<std::string> ReadText(const MailMsg& msg);

    // For tests: the size of the read buffer of later scans.
    void SetBufferSize(size_t bytes) { m_bufferSize = bytes; }

  private:
    File m_file;
    std::string m_fileName;
    FileIdentity m_scanned;
    bool m_hasScanned = false;
    size_t m_bufferSize = LineStream::kDefaultBufferSize;
};

// The header keywords in the order they are tried; a line's kind is the index of the first
// that it starts with and is longer than, else kNoHeader.
enum HeaderKind {
    kStatusHeader,
    kReceivedHeader,
    kFromHeader,
    kToHeader,
    kDateHeader,
    kMessageIdHeader,
    kSubjectHeader,
    kReplyToHeader,
    kSenderHeader,
    kNoHeader
};
HeaderKind HeaderKindOf(std::string_view line);

// True when text starts with "From " once CRs are dropped: how a separator line begins.
bool StartsWithSeparator(std::string_view text);

}  // namespace tolva
