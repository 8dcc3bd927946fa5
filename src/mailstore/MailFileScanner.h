// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mailstore/BlockHasher.h"
#include "mailstore/LineStream.h"
#include "mailstore/MailMsg.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"

namespace tolva {

class Prompter;

// A stretch of a file's bytes.
struct FileRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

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
    // Shares the file with other readers until Close, waiting up to wait for a writer (a
    // delivery) to finish; false when it did not, and the scan then reads what is there.
    bool LockForScan(std::chrono::milliseconds wait = std::chrono::seconds(1));
    const std::string& FileName() const { return m_fileName; }

    // Reads the open file from its start, exactly the bytes it holds at this moment, and
    // returns one record per message; nullptr on a read error. Records the file's identity.
    // Always into new records: the window draws the old ones until the new ones are complete.
    std::unique_ptr<MessageArray> Scan(const ScanProgress& progress = {});
    // Reads the mail appended to the open file since the last scan, from offset from (the
    // scanned size, plus a line end added after an unended last line) to the end: adds one
    // record per message to messages and makes the record before them reach to from. False
    // on a read error, and nothing is changed then. Records the file's identity.
    bool ScanAppended(uint64_t from, std::vector<MailMsg>& messages);
    // The open file's last byte now; false when it is empty or cannot be read.
    bool LastByte(char& last);
    // What the last successful Scan read: size, mtime, inode and device at that moment.
    const FileIdentity& ScannedIdentity() const { return m_scanned; }
    bool HasScanned() const { return m_hasScanned; }

    // The stored bytes of msg from the open file; nullopt when they cannot be read whole,
    // when the file is no longer the one scanned (replaced or shortened), or when they do not
    // start with a separator line.
    std::optional<std::string> ReadText(const MailMsg& msg);

    // What WriteTo writes: the bytes of `before` as they stand, the messages from firstIndex on
    // that are not marked deleted, then newMail as it stands.
    struct WritePlan {
        FileRange before;
        size_t firstIndex = 0;
        FileRange newMail;
    };
    struct WriteResult {
        enum class Status {
            Ok,
            CannotReopen,    // the remembered file could not be opened again
            TextUnreadable,  // the message numbered `number` (from 1) could not be read
            WriteFailed,     // target could not be written; see error
            Stopped,         // the progress asked to stop
        };
        Status status = Status::Ok;
        size_t number = 0;
        int error = 0;
    };
    // Writes to target's position what plan names, each message with its status line brought
    // up to date. Reads the remembered file, reopening it when closed, and leaves it open.
    // Shows nothing: see ReportWriteFailure.
    [[nodiscard]] WriteResult WriteTo(File& target, const MessageArray& messages,
                                      const WritePlan& plan, const ScanProgress& progress = {});

    // How the open file stands against what the last Scan read. Appended: it only grew, and
    // a separator line starts at the old end, after lineEndAdded bytes (a line end that
    // completes the last line, where that had none). Touched: same file and size, other times
    // (mail readers reset them): only its bytes can tell whether it changed. Growing: all that
    // was added may be the start of a delivery still being written (part of a line end or of
    // a separator line). Other: any other change.
    enum class Change { None, Appended, Touched, Growing, Other };
    struct SinceScan {
        Change change = Change::Other;
        uint64_t lineEndAdded = 0;
        FileIdentity now;
    };
    SinceScan CompareWithScan();
    // Whether every message of messages from index first on still holds in the open file the
    // bytes it held when scanned (by their hash): a rewrite by another program that kept sizes
    // and header texts is not taken for an append.
    bool StillAsScanned(const std::vector<MailMsg>& messages, size_t first);
    // Whether the open file holds from offset `from` to the scanned size the bytes the scans
    // read there (compared by the hashes of the stretches they read, so a few bytes before
    // `from` are compared too).
    bool StillAsScannedFrom(uint64_t from);
    // StillAsScannedFrom for bytes read anyway: fed the open file's bytes in order from an
    // offset on, tells whether they are the ones the scans read. Bytes past the scanned size
    // are not looked at. Valid while the scanner is neither scanning nor gone.
    class ScannedBytesCheck {
      public:
        // False once bytes differ from the scanned ones (or do not follow the bytes before).
        bool Add(uint64_t offset, const char* bytes, size_t n);
        bool Mismatched() const { return m_mismatched; }
        // Every scanned byte from the offset on was fed and matched.
        bool Passed() const { return !m_mismatched && m_next == m_blocks->size(); }

      private:
        friend class MailFileScanner;
        const std::vector<BlockHash>* m_blocks = nullptr;
        size_t m_next = 0;
        uint64_t m_at = 0;
        BlockHasher m_hash;
        bool m_mismatched = false;
    };
    // Starts that check at from; the bytes before from that were hashed with it are read now.
    ScannedBytesCheck CheckScannedFrom(uint64_t from);
    // After the open file was rewritten by us from offset from on (at a message's first byte),
    // under our locks: reads it from there to its end as a scan does, into a record for each
    // message in messages (cleared first). False on a read error.
    bool ScanRewritten(uint64_t from, std::vector<MailMsg>& messages);
    // After a change that left the scanned bytes as they were (see Touched): compares with now
    // from here on.
    void TakeIdentity(const FileIdentity& now) { m_scanned = now; }
    // For a file that grew with no separator line at the old end: when the last record still
    // holds the bytes it held when scanned (a delivery was still writing that message then),
    // reads it again from its start (the file's, when there was no record) to the end of the
    // file, keeping its marks, and adds a record for each message after it. False, and nothing
    // changed, otherwise.
    bool ScanGrownLast(std::vector<MailMsg>& messages);

    // For tests: the size of the read buffer of later scans and writes.
    void SetBufferSize(size_t bytes) { m_bufferSize = m_writeWindow = bytes; }

  private:
    // Reads messages from stream into messages, from a line start on.
    void ScanLines(LineStream& stream, std::vector<MailMsg>& messages);
    // Makes the hashed stretches end at `at` (no later than the scanned size), hashing again
    // what is left of the stretch that holds it. False on a read error.
    bool CutBlocksAt(uint64_t at);
    // Adds the stretches stream read, and the bytes from the scanned size to its start.
    bool AddBlocks(uint64_t streamStart, LineStream& stream);

    File m_file;
    std::string m_fileName;
    FileIdentity m_scanned;
    bool m_hasScanned = false;
    // Hashes of what the scans read, end to end from the start of the file to m_scanned.size:
    // a rewrite by another program is found by content, not by sizes and header texts.
    std::vector<BlockHash> m_blocks;
    size_t m_bufferSize = LineStream::kDefaultBufferSize;
    // How much of the file WriteTo reads at a time.
    size_t m_writeWindow = 1024 * 1024;
};

// Tells the user why WriteTo failed, naming mailFile: "Unable to get message text (#%d)" or
// the write failure. Nothing for a file that could not be reopened, as before.
void ReportWriteFailure(Prompter& prompter, const std::string& mailFile,
                        const MailFileScanner::WriteResult& result);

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
// True when text, CRs dropped, is the first part of "From " (nothing at all included): the
// start of a separator line that is still being written.
bool MayStartSeparator(std::string_view text);

}  // namespace tolva
