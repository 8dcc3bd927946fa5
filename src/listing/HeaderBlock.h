// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/MailMsg.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"

namespace tolva {

// What the list needs of a message's header block beyond its record: the threading fields
// and the whole (unfolded) subject.
struct ThreadFields {
    std::string messageId;             // without the angle brackets
    std::vector<std::string> parents;  // In-Reply-To, then References from the last one back
    std::string subject;               // unfolded, as stored (encoded words not decoded)
    bool hasSubject = false;
};

// Reads the fields out of a header block (the message's bytes from its "From " line on; only
// what comes before the first empty line is looked at).
ThreadFields ParseThreadFields(std::string_view bytes);

// Reads the bytes of messages of one mail file, as scanned. The file is opened for
// each batch of reads and given up after it, as files are never held between commands.
class MessageBytesReader {
  public:
    MessageBytesReader(std::string path, const FileIdentity& scanned);
    // The header block of msg (at most 256 KiB of it); nullopt when the file cannot be read
    // or no longer holds a message there.
    // The view lasts until the next read.
    std::optional<std::string_view> HeaderBlock(const MailMsg& msg);
    // The whole stored bytes of msg; nullopt as for HeaderBlock.
    std::optional<std::string_view> Whole(const MailMsg& msg);
    // The same, for going through the messages in file order: the bytes after msg are read
    // with it, up to a megabyte, so that one read serves many small messages.
    std::optional<std::string_view> WholeInOrder(const MailMsg& msg);

  private:
    static constexpr uint64_t kReadAhead = 1024 * 1024;

    bool EnsureOpen();
    // Makes room for n bytes in m_whole.
    void Reserve(uint64_t n);
    // msg's bytes from what m_whole holds, or read into it with up to want bytes in all.
    std::optional<std::string_view> Held(const MailMsg& msg, uint64_t want);
    std::string m_path;
    FileIdentity m_scanned;
    File m_file;
    bool m_failed = false;
    std::string m_buffer;
    std::unique_ptr<char[]> m_whole;
    uint64_t m_wholeCapacity = 0;
    // What m_whole holds for WholeInOrder: the file's bytes from m_heldStart, m_heldSize of them.
    uint64_t m_heldStart = 0;
    uint64_t m_heldSize = 0;
};

}  // namespace tolva
