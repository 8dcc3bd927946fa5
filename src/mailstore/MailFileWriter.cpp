// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a mail file back: the kept messages, each with its status line up to date.
#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "mailstore/MailFileBoxes.h"
#include "mailstore/MailFileScanner.h"

#include "mailstore/BlockHasher.h"
#include "platform/Prompter.h"

namespace tolva {

namespace {

// The stretch read at a time to compare the file with what the scan read.
constexpr uint64_t kCheckStep = 1024 * 1024;

// Stretches at least this many windows long are copied by the kernel, not through our memory.
constexpr uint64_t kDirectCopyWindows = 4;
constexpr uint64_t kDirectCopyChunk = 64 * 1024 * 1024;
// Written data is sent on to the disk in steps this large, so the final sync is short.
constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

constexpr std::string_view kLetterR = "R";
constexpr std::string_view kStatusLines[2][2] = {{"Status: N\r\n", "Status: N\n"},
                                                 {"Status: R\r\n", "Status: R\n"}};

// Puts the new file together from stretches of the old one and a few bytes of our own. The
// old file is read front to back through one window; the new one is written from that window
// with gathered writes, so every message can be looked at and is copied only once through
// our memory. Long stretches beyond the window go straight from file to file in the kernel.
class Assembler {
  public:
    enum class Failure { None, Read, Write, Stopped };

    Assembler(const File& source, File& target, const ScanProgress& progress, uint64_t total,
              size_t window)
        : m_source(source),
          m_target(target),
          m_progress(progress),
          m_total(total),
          m_capacity(std::max<size_t>(window, 1)),
          m_buffer(new char[m_capacity]) {}

    // The bytes from offset on that the window holds, at least min(atLeast, what the file
    // has) of them and at most atMost. Empty after a read failure.
    std::string_view View(uint64_t offset, uint64_t atLeast, uint64_t atMost) {
        atLeast = std::min<uint64_t>(atLeast, m_capacity);
        if (!Holds(offset) || m_windowStart + m_windowLength - offset < atLeast) {
            if (!Fill(offset)) {
                return {};
            }
        }
        const uint64_t held = m_windowStart + m_windowLength - offset;
        return {m_buffer.get() + (offset - m_windowStart),
                static_cast<size_t>(std::min(held, atMost))};
    }

    bool Copy(uint64_t offset, uint64_t length) {
        while (length > 0) {
            if (Holds(offset)) {
                const uint64_t take = std::min(length, m_windowStart + m_windowLength - offset);
                if (!Add(m_buffer.get() + (offset - m_windowStart), take)) {
                    return false;
                }
                offset += take;
                length -= take;
            } else if (length >= kDirectCopyWindows * m_capacity) {
                return CopyDirect(offset, length);
            } else if (!Fill(offset)) {
                return false;
            }
        }
        return true;
    }

    // bytes must stay valid until the next Flush: our own constants.
    bool Insert(std::string_view bytes) { return Add(bytes.data(), bytes.size()); }

    bool Flush() {
        if (m_pieces.empty()) {
            return true;
        }
        if (!m_target.WriteGather(m_pieces.data(), static_cast<int>(m_pieces.size()))) {
            return Fail(Failure::Write, 0);
        }
        m_pieces.clear();
        const uint64_t bytes = m_pendingBytes;
        m_pendingBytes = 0;
        return Written(bytes);
    }

    Failure GetFailure() const { return m_failure; }
    uint64_t FailedOffset() const { return m_failedOffset; }
    int Error() const { return m_error; }

  private:
    bool Holds(uint64_t offset) const {
        return offset >= m_windowStart && offset - m_windowStart < m_windowLength;
    }

    // Reads the window at offset; what is gathered from the old window goes out first.
    bool Fill(uint64_t offset) {
        if (!Flush()) {
            return false;
        }
        m_windowStart = offset;
        m_windowLength = 0;
        while (m_windowLength < m_capacity) {
            int64_t got =
                m_source.ReadSomeAt(static_cast<int64_t>(offset + m_windowLength),
                                    m_buffer.get() + m_windowLength, m_capacity - m_windowLength);
            if (got < 0) {
                return Fail(Failure::Read, offset + m_windowLength);
            }
            if (got == 0) {
                break;
            }
            m_windowLength += static_cast<size_t>(got);
        }
        return m_windowLength > 0 || Fail(Failure::Read, offset);
    }

    bool Add(const char* data, uint64_t length) {
        if (length == 0) {
            return true;
        }
        if (!m_pieces.empty()) {
            struct iovec& last = m_pieces.back();
            if (static_cast<const char*>(last.iov_base) + last.iov_len == data) {
                last.iov_len += length;
                m_pendingBytes += length;
                return true;
            }
        }
        m_pieces.push_back({const_cast<char*>(data), static_cast<size_t>(length)});
        m_pendingBytes += length;
        return m_pieces.size() < IOV_MAX || Flush();
    }

    bool CopyDirect(uint64_t offset, uint64_t length) {
        if (!Flush()) {
            return false;
        }
        while (length > 0) {
            const uint64_t chunk = std::min(length, kDirectCopyChunk);
            int64_t copied = 0;
            File::CopyStatus status = m_target.CopyFrom(m_source, static_cast<int64_t>(offset),
                                                        static_cast<int64_t>(chunk), &copied);
            if (status != File::CopyStatus::Done) {
                return Fail(
                    status == File::CopyStatus::WriteFailed ? Failure::Write : Failure::Read,
                    offset + static_cast<uint64_t>(copied));
            }
            offset += chunk;
            length -= chunk;
            if (!Written(chunk)) {
                return false;
            }
        }
        return true;
    }

    // False when the progress asked to stop.
    bool Written(uint64_t bytes) {
        m_written += bytes;
        if (m_written - m_writebackFrom >= kWritebackStep) {
            m_target.StartWriteback(static_cast<int64_t>(m_writebackFrom),
                                    static_cast<int64_t>(m_written - m_writebackFrom));
            m_writebackFrom = m_written;
        }
        return !m_progress || m_progress(m_written, m_total) || Fail(Failure::Stopped, 0);
    }

    bool Fail(Failure failure, uint64_t sourceOffset) {
        m_failure = failure;
        m_failedOffset = sourceOffset;
        m_error = LastError();
        return false;
    }

    const File& m_source;
    File& m_target;
    const ScanProgress& m_progress;
    uint64_t m_total;
    size_t m_capacity;
    std::unique_ptr<char[]> m_buffer;
    uint64_t m_windowStart = 0;
    size_t m_windowLength = 0;
    std::vector<struct iovec> m_pieces;
    uint64_t m_pendingBytes = 0;
    uint64_t m_written = 0;
    uint64_t m_writebackFrom = 0;
    Failure m_failure = Failure::None;
    uint64_t m_failedOffset = 0;
    int m_error = 0;
};

// Where a message without a status line gets one: at the start of the line that ends its
// header block, the first line after the separator line that holds nothing but CRs, exactly
// where the scanner ends the header block. The new line ends as that empty line does.
struct HeaderEnd {
    bool found = false;
    uint64_t offset = 0;  // from the message's first byte
    bool bareLf = false;
};

// False on a read error.
bool FindHeaderEnd(Assembler& source, const MailMsg& msg, HeaderEnd& end) {
    end = {};
    bool inSeparatorLine = true;
    bool onlyCrs = false;
    uint64_t lineStart = 0;
    for (uint64_t done = 0; done < msg.size;) {
        std::string_view chunk = source.View(msg.offset + done, 1, msg.size - done);
        if (chunk.empty()) {
            return false;
        }
        for (size_t k = 0; k < chunk.size(); ++k) {
            const char c = chunk[k];
            if (c == '\n') {
                const uint64_t at = done + k;
                if (!inSeparatorLine && onlyCrs) {
                    end = {true, lineStart, at == lineStart};
                    return true;
                }
                inSeparatorLine = false;
                lineStart = at + 1;
                onlyCrs = true;
            } else if (c != '\r') {
                onlyCrs = false;
            }
        }
        done += chunk.size();
    }
    return true;  // no empty line: the message is written as it is
}

// Whether the message still starts with a separator line ("From ", CRs dropped), as it did
// when scanned. The window may hold only a few bytes at a time.
bool StartsWithSeparator(Assembler& source, const MailMsg& msg) {
    constexpr size_t kSeparatorLength = 5;
    std::string start;  // the first bytes other than CR
    for (uint64_t done = 0; done < msg.size && start.size() < kSeparatorLength;) {
        std::string_view chunk = source.View(msg.offset + done, 1, msg.size - done);
        if (chunk.empty()) {
            return false;
        }
        for (size_t k = 0; k < chunk.size() && start.size() < kSeparatorLength; ++k) {
            if (chunk[k] != '\r') {
                start += chunk[k];
            }
        }
        done += chunk.size();
    }
    return tolva::StartsWithSeparator(start);
}

enum class MessageResult { Written, Unreadable, AssemblyFailed };

MessageResult WriteMessage(const MailMsg& msg, Assembler& out) {
    // A view that comes back empty has failed, and the assembler knows how.
    if (!StartsWithSeparator(out, msg)) {
        return out.GetFailure() == Assembler::Failure::None ? MessageResult::Unreadable
                                                            : MessageResult::AssemblyFailed;
    }
    uint64_t splitAt = 0;
    uint64_t replaced = 0;  // bytes of the message that the inserted ones stand in for
    std::string_view insert;
    if (msg.statusOffset != 0) {
        if (msg.isRead && msg.statusOffset < msg.size) {
            std::string_view letter = out.View(msg.offset + msg.statusOffset, 1, 1);
            if (letter.empty()) {
                return MessageResult::AssemblyFailed;
            }
            // A read message's letter becomes R; nothing else of the message changes.
            if (letter[0] != 'R' && letter[0] != '\r' && letter[0] != '\n') {
                splitAt = msg.statusOffset;
                replaced = 1;
                insert = kLetterR;
            }
        }
    } else {
        HeaderEnd end;
        if (!FindHeaderEnd(out, msg, end)) {
            return MessageResult::AssemblyFailed;
        }
        if (end.found) {
            splitAt = end.offset;
            insert = kStatusLines[msg.isRead ? 1 : 0][end.bareLf ? 1 : 0];
        }
    }
    const uint64_t resumeAt = splitAt + replaced;
    bool ok = insert.empty() ? out.Copy(msg.offset, msg.size)
                             : out.Copy(msg.offset, splitAt) && out.Insert(insert) &&
                                   out.Copy(msg.offset + resumeAt, msg.size - resumeAt);
    return ok ? MessageResult::Written : MessageResult::AssemblyFailed;
}

// The 1-based number of the record whose bytes hold offset (one past the last for new mail).
size_t RecordNumberAt(const std::vector<MailMsg>& messages, uint64_t offset) {
    auto after = std::upper_bound(messages.begin(), messages.end(), offset,
                                  [](uint64_t at, const MailMsg& msg) { return at < msg.offset; });
    size_t index = static_cast<size_t>(after - messages.begin());
    if (index == 0) {
        return 1;
    }
    const MailMsg& msg = messages[index - 1];
    return offset < msg.offset + msg.size ? index : messages.size() + 1;
}

}  // namespace

MailFileScanner::WriteResult MailFileScanner::WriteTo(File& target, const MessageArray& array,
                                                      const WritePlan& plan,
                                                      const ScanProgress& progress) {
    WriteResult result;
    if (!m_file.IsOpen() && !Reopen()) {
        result.status = WriteResult::Status::CannotReopen;
        return result;
    }
    const std::vector<MailMsg>& messages = array.messages;
    uint64_t total = plan.before.length + plan.newMail.length;
    for (size_t i = plan.firstIndex; i < messages.size(); ++i) {
        total += messages[i].isDeleted ? 0 : messages[i].size;
    }
    Assembler out(m_file, target, progress, total, m_writeWindow);
    bool ok = out.Copy(plan.before.offset, plan.before.length);
    for (size_t i = plan.firstIndex; ok && i < messages.size(); ++i) {
        if (messages[i].isDeleted) {
            continue;
        }
        MessageResult written = WriteMessage(messages[i], out);
        if (written == MessageResult::Unreadable) {
            result.status = WriteResult::Status::TextUnreadable;
            result.number = i + 1;
            return result;
        }
        ok = written == MessageResult::Written;
    }
    if (ok && out.Copy(plan.newMail.offset, plan.newMail.length) && out.Flush()) {
        return result;
    }
    if (out.GetFailure() == Assembler::Failure::Stopped) {
        result.status = WriteResult::Status::Stopped;
    } else if (out.GetFailure() == Assembler::Failure::Read) {
        result.status = WriteResult::Status::TextUnreadable;
        result.number = RecordNumberAt(messages, out.FailedOffset());
    } else {
        result.status = WriteResult::Status::WriteFailed;
        result.error = out.Error();
    }
    return result;
}

void ReportWriteFailure(Prompter& prompter, const std::string& mailFile,
                        const MailFileScanner::WriteResult& result) {
    switch (result.status) {
        case MailFileScanner::WriteResult::Status::Ok:
        case MailFileScanner::WriteResult::Status::CannotReopen:
        case MailFileScanner::WriteResult::Status::Stopped:
            break;
        case MailFileScanner::WriteResult::Status::TextUnreadable:
            MailFileBoxes::TextUnreadable(prompter, result.number);
            break;
        case MailFileScanner::WriteResult::Status::WriteFailed:
            MailFileBoxes::WriteFailed(prompter, mailFile, result.error);
            break;
    }
}

MailFileScanner::SinceScan MailFileScanner::CompareWithScan() {
    SinceScan since;
    if (!m_hasScanned || !m_file.IsOpen() || !m_file.Identity(since.now) ||
        !since.now.SameFile(m_scanned) || since.now.size < m_scanned.size) {
        return since;
    }
    if (since.now.size == m_scanned.size) {
        since.change = since.now == m_scanned ? Change::None : Change::Touched;
        return since;
    }
    // The last byte read at scan time and what follows it: enough to see a separator line.
    const uint64_t from = m_scanned.size > 0 ? m_scanned.size - 1 : 0;
    std::string seen(static_cast<size_t>(std::min<uint64_t>(since.now.size - from, 64)), '\0');
    if (!m_file.ReadAt(static_cast<int64_t>(from), seen.data(), seen.size())) {
        return since;
    }
    std::string_view added = seen;
    if (m_scanned.size > 0) {
        const char last = added.front();
        added.remove_prefix(1);
        if (last != '\n') {
            // Where the old last line lacks its end, an appender adds one first.
            size_t lineEnd = added.starts_with("\r\n") ? 2 : added.starts_with("\n") ? 1 : 0;
            if (lineEnd == 0) {
                since.change = added == "\r" ? Change::Growing : Change::Other;
                return since;
            }
            added.remove_prefix(lineEnd);
            since.lineEndAdded = lineEnd;
        }
    }
    since.change = StartsWithSeparator(added) ? Change::Appended
                   : MayStartSeparator(added) ? Change::Growing
                                              : Change::Other;
    return since;
}

bool MailFileScanner::StillAsScanned(const std::vector<MailMsg>& messages, size_t first) {
    return StillAsScannedFrom(first < messages.size() ? messages[first].offset : m_scanned.size);
}

bool MailFileScanner::StillAsScannedFrom(uint64_t from) {
    if (!m_file.IsOpen()) {
        return false;
    }
    ScannedBytesCheck check = CheckScannedFrom(from);
    const uint64_t end = m_blocks.empty() ? 0 : m_blocks.back().end;
    std::vector<char> bytes(
        static_cast<size_t>(std::min<uint64_t>(end - std::min(from, end), kCheckStep)));
    for (uint64_t at = from; at < end && !check.Mismatched();) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, kCheckStep));
        if (!m_file.ReadAt(static_cast<int64_t>(at), bytes.data(), n)) {
            return false;
        }
        check.Add(at, bytes.data(), n);
        at += n;
    }
    return check.Passed();
}

MailFileScanner::ScannedBytesCheck MailFileScanner::CheckScannedFrom(uint64_t from) {
    ScannedBytesCheck check;
    check.m_blocks = &m_blocks;
    uint64_t start = 0;
    while (check.m_next < m_blocks.size() && m_blocks[check.m_next].end <= from) {
        start = m_blocks[check.m_next++].end;
    }
    check.m_at = from;
    if (check.m_next == m_blocks.size() || start == from) {
        return check;
    }
    std::vector<char> before(static_cast<size_t>(from - start));
    if (!m_file.IsOpen() ||
        !m_file.ReadAt(static_cast<int64_t>(start), before.data(), before.size())) {
        check.m_mismatched = true;
        return check;
    }
    check.m_hash.Add(before.data(), before.size());
    return check;
}

bool MailFileScanner::ScannedBytesCheck::Add(uint64_t offset, const char* bytes, size_t n) {
    if (m_mismatched || offset != m_at) {
        m_mismatched = true;
        return false;
    }
    while (n > 0 && m_next < m_blocks->size()) {
        const BlockHash& block = (*m_blocks)[m_next];
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, block.end - m_at));
        m_hash.Add(bytes, take);
        bytes += take;
        n -= take;
        m_at += take;
        if (m_at == block.end) {
            if (m_hash.Value() != block.hash) {
                m_mismatched = true;
                return false;
            }
            m_hash = BlockHasher();
            ++m_next;
        }
    }
    m_at += n;
    return true;
}

bool MailFileScanner::ScanRewritten(uint64_t from, std::vector<MailMsg>& messages) {
    messages.clear();
    return CutBlocksAt(from) && ScanAppended(from, messages);
}

}  // namespace tolva
