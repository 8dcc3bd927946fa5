// Writing a mail file back: the kept messages, each with its status line up to date.
#include <algorithm>
#include <string_view>

#include "mailstore/MailFileBoxes.h"
#include "mailstore/MailFileScanner.h"
#include "platform/Prompter.h"

namespace tolva {

namespace {

constexpr uint64_t kHeadChunk = 4096;
constexpr uint64_t kScanChunk = 64 * 1024;
// Big copies go in pieces so that the disk starts writing early and progress moves.
constexpr uint64_t kCopyChunk = 64 * 1024 * 1024;
constexpr uint64_t kWritebackStep = 32 * 1024 * 1024;

// Puts the new file together from stretches of the old one and a few bytes of our own,
// copying neighbouring stretches in one go.
class Assembler {
  public:
    enum class Failure { None, Read, Write };

    Assembler(const File& source, File& target, Prompter& prompter, uint64_t total)
        : m_source(source), m_target(target), m_prompter(prompter), m_total(total) {}

    bool Copy(uint64_t offset, uint64_t length) {
        if (length == 0) {
            return true;
        }
        if (m_pendingLength > 0 && m_pendingOffset + m_pendingLength == offset) {
            m_pendingLength += length;
            return true;
        }
        if (!Flush()) {
            return false;
        }
        m_pendingOffset = offset;
        m_pendingLength = length;
        return true;
    }

    bool Insert(std::string_view bytes) {
        if (!Flush()) {
            return false;
        }
        if (!m_target.WriteAll(bytes.data(), bytes.size())) {
            return Fail(Failure::Write, 0);
        }
        m_written += bytes.size();
        return true;
    }

    bool Flush() {
        while (m_pendingLength > 0) {
            const uint64_t length = std::min(m_pendingLength, kCopyChunk);
            int64_t copied = 0;
            File::CopyStatus status =
                m_target.CopyFrom(m_source, static_cast<int64_t>(m_pendingOffset),
                                  static_cast<int64_t>(length), &copied);
            if (status != File::CopyStatus::Done) {
                return Fail(
                    status == File::CopyStatus::WriteFailed ? Failure::Write : Failure::Read,
                    m_pendingOffset + static_cast<uint64_t>(copied));
            }
            m_pendingOffset += length;
            m_pendingLength -= length;
            m_written += length;
            Progressed();
        }
        return true;
    }

    Failure GetFailure() const { return m_failure; }
    uint64_t FailedOffset() const { return m_failedOffset; }
    int Error() const { return m_error; }

  private:
    bool Fail(Failure failure, uint64_t sourceOffset) {
        m_failure = failure;
        m_failedOffset = sourceOffset;
        m_error = LastError();
        return false;
    }

    void Progressed() {
        if (m_written - m_writebackFrom >= kWritebackStep) {
            m_target.StartWriteback(static_cast<int64_t>(m_writebackFrom),
                                    static_cast<int64_t>(m_written - m_writebackFrom));
            m_writebackFrom = m_written;
        }
        m_prompter.Progress(static_cast<long long>(m_written), static_cast<long long>(m_total));
    }

    const File& m_source;
    File& m_target;
    Prompter& m_prompter;
    uint64_t m_total;
    uint64_t m_pendingOffset = 0;
    uint64_t m_pendingLength = 0;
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

// Looks for the header end in head (the message's first bytes), reading further as needed.
// False on a read error.
bool FindHeaderEnd(File& file, const MailMsg& msg, std::string& head, HeaderEnd& end) {
    end = {};
    bool inSeparatorLine = true;
    bool onlyCrs = false;
    uint64_t lineStart = 0;
    uint64_t chunkStart = 0;
    std::string_view chunk = head;
    for (;;) {
        for (size_t k = 0; k < chunk.size(); ++k) {
            const char c = chunk[k];
            if (c == '\n') {
                const uint64_t at = chunkStart + k;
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
        chunkStart += chunk.size();
        if (chunkStart >= msg.size) {
            return true;  // no empty line: the message is written as it is
        }
        head.resize(std::min(kScanChunk, msg.size - chunkStart));
        if (!file.ReadAt(static_cast<int64_t>(msg.offset + chunkStart), head.data(), head.size())) {
            return false;
        }
        chunk = head;
    }
}

enum class MessageResult { Written, Unreadable, AssemblyFailed };

MessageResult WriteMessage(File& file, const MailMsg& msg, Assembler& out, std::string& head) {
    head.resize(std::min(kHeadChunk, msg.size));
    if (!file.ReadAt(static_cast<int64_t>(msg.offset), head.data(), head.size()) ||
        !StartsWithSeparator(head)) {
        return MessageResult::Unreadable;
    }
    uint64_t splitAt = 0;
    uint64_t replaced = 0;  // bytes of the message that the inserted ones stand in for
    std::string insert;
    if (msg.statusOffset != 0) {
        char letter = 0;
        if (msg.isRead && msg.statusOffset < msg.size) {
            if (msg.statusOffset < head.size()) {
                letter = head[msg.statusOffset];
            } else if (!file.ReadAt(static_cast<int64_t>(msg.offset + msg.statusOffset), &letter,
                                    1)) {
                return MessageResult::Unreadable;
            }
        }
        // A read message's letter becomes R; nothing else of the message changes.
        if (letter != 0 && letter != 'R' && letter != '\r' && letter != '\n') {
            splitAt = msg.statusOffset;
            replaced = 1;
            insert = "R";
        }
    } else {
        HeaderEnd end;
        if (!FindHeaderEnd(file, msg, head, end)) {
            return MessageResult::Unreadable;
        }
        if (end.found) {
            splitAt = end.offset;
            insert = msg.isRead ? "Status: R" : "Status: N";
            insert += end.bareLf ? "\n" : "\r\n";
        }
    }
    if (insert.empty()) {
        return out.Copy(msg.offset, msg.size) ? MessageResult::Written
                                              : MessageResult::AssemblyFailed;
    }
    const uint64_t resumeAt = splitAt + replaced;
    bool ok = out.Copy(msg.offset, splitAt) && out.Insert(insert) &&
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

bool MailFileScanner::WriteTo(File& target, const std::string& mailFile, const MessageArray& array,
                              Prompter& prompter, FileRange newMail) {
    if (!m_file.IsOpen() && !Reopen()) {
        return false;
    }
    const std::vector<MailMsg>& messages = array.messages;
    uint64_t total = newMail.length;
    for (const MailMsg& msg : messages) {
        total += msg.isDeleted ? 0 : msg.size;
    }
    Assembler out(m_file, target, prompter, total);
    std::string head;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].isDeleted) {
            continue;
        }
        MessageResult result = WriteMessage(m_file, messages[i], out, head);
        if (result == MessageResult::Unreadable) {
            MailFileBoxes::TextUnreadable(prompter, i + 1);
            return false;
        }
        if (result == MessageResult::AssemblyFailed) {
            break;
        }
    }
    if (out.GetFailure() == Assembler::Failure::None && out.Copy(newMail.offset, newMail.length) &&
        out.Flush()) {
        return true;
    }
    if (out.GetFailure() == Assembler::Failure::Read) {
        MailFileBoxes::TextUnreadable(prompter, RecordNumberAt(messages, out.FailedOffset()));
    } else {
        MailFileBoxes::WriteFailed(prompter, mailFile, out.Error());
    }
    return false;
}

MailFileScanner::SinceScan MailFileScanner::CompareWithScan() {
    SinceScan since;
    if (!m_hasScanned || !m_file.IsOpen() || !m_file.Identity(since.now) ||
        !since.now.SameFile(m_scanned) || since.now.size < m_scanned.size) {
        return since;
    }
    if (since.now.size == m_scanned.size) {
        // Same size but written to since: something rewrote it in place.
        since.change = since.now == m_scanned ? Change::None : Change::Other;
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
                return since;
            }
            added.remove_prefix(lineEnd);
            since.lineEndAdded = lineEnd;
        }
    }
    since.change = StartsWithSeparator(added) ? Change::Appended : Change::Other;
    return since;
}

}  // namespace tolva
