// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/MailFileScanner.h"

#include <array>
#include <exception>

#include "mailstore/BlockHasher.h"
#include "platform/MailLock.h"

namespace tolva {

namespace {

constexpr std::string_view kSeparator = "From ";

// Order matters: HeaderKindOf returns the first keyword a line matches, and the array has
// kNoHeader entries, so each HeaderKind below kNoHeader is the index of its own keyword.
constexpr std::array<std::string_view, kNoHeader> kHeaderKeywords = {
    "Status: ",     "Received: ", "From: ",     "To: ",     "Date: ",
    "Message-Id: ", "Subject: ",  "Reply-To: ", "Sender: ",
};

// Whether a header line whose first byte is c needs a closer look: it may start a keyword,
// or be empty once its CRs are dropped.
constexpr std::array<bool, 256> MakeCloserLookTable() {
    std::array<bool, 256> table{};
    for (std::string_view keyword : kHeaderKeywords) {
        table[static_cast<unsigned char>(keyword[0])] = true;
    }
    // A header line made only of CRs is empty once they are dropped, so it must be read in full to
    // be seen as the end of the header; a bare '\n' is handled before this table is consulted.
    table['\r'] = true;
    return table;
}
constexpr std::array<bool, 256> kNeedsCloserLook = MakeCloserLookTable();

// The status letter is the first character after "Status: ".
constexpr size_t kStatusLetterIndex = kHeaderKeywords[kStatusHeader].size();

// Only the five texts that ApplyHeader fills are reset, so no header text carries over from the
// previous message.
void ClearKeepingCapacity(MsgHeaders& headers) {
    for (std::string* text :
         {&headers.from, &headers.to, &headers.date, &headers.subject, &headers.replyTo}) {
        text->clear();
    }
}

// Header texts are gathered here and stored in the record once its header has ended.
void ApplyHeader(MailMsg& msg, MsgHeaders& headers, std::string_view line, uint64_t letterOffset) {
    // HeaderKindOf only matches lines longer than their keyword, so rest is non-empty for every
    // known kind and rest[0] below is in range; for kNoHeader the substr yields an empty view.
    // Example: "Status: RO" gives rest "RO".
    HeaderKind kind = HeaderKindOf(line);
    std::string_view rest = line.substr(
        std::min(line.size(), kind == kNoHeader ? line.size() : kHeaderKeywords[kind].size()));
    switch (kind) {
        case kStatusHeader:
            // isRead is only ever set here, never cleared, so a later non-R status line does not
            // undo an earlier R; statusLetterIsR follows the latest status line.
            if (rest[0] == 'R') {
                msg.isRead = true;
            }
            msg.statusLetterIsR = rest[0] == 'R';
            // Stored relative to the message start: a message at 1000 whose letter ReadLine placed
            // at 1048 gets 48. The separator line comes first, so a real status offset is never 0.
            msg.statusOffset = letterOffset - msg.offset;
            break;
        case kFromHeader:
            headers.from = rest;
            break;
        case kToHeader:
            headers.to = rest;
            break;
        case kDateHeader:
            headers.date = rest;
            break;
        case kSubjectHeader:
            headers.subject = rest;
            break;
        case kReplyToHeader:
            headers.replyTo = rest;
            break;
        default:
            break;
    }
}

}  // namespace

HeaderKind HeaderKindOf(std::string_view line) {
    for (size_t kind = 0; kind < kHeaderKeywords.size(); ++kind) {
        std::string_view keyword = kHeaderKeywords[kind];
        // The size test makes a bare "Status: " line no header at all; the first-byte test rejects
        // most keywords before the full prefix compare.
        if (keyword.size() < line.size() && keyword[0] == line[0] && line.starts_with(keyword)) {
            return static_cast<HeaderKind>(kind);
        }
    }
    return kNoHeader;
}

// CRs are skipped anywhere in the prefix, so "Fr\rom x" counts; text with fewer than five non-CR
// characters gives false.
bool StartsWithSeparator(std::string_view text) {
    size_t matched = 0;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        if (c != kSeparator[matched]) {
            return false;
        }
        if (++matched == kSeparator.size()) {
            return true;
        }
    }
    return false;
}

// Examples: "" and "Fro" give true, "Frx" and the complete "From " give false, a text of CRs only
// gives true.
bool MayStartSeparator(std::string_view text) {
    size_t matched = 0;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        if (matched == kSeparator.size() || c != kSeparator[matched]) {
            return false;
        }
        ++matched;
    }
    return matched < kSeparator.size();
}

bool MailFileScanner::Open(const std::string& path) {
    // The path is remembered even when opening fails, so Reopen can try it again.
    Close();
    m_fileName = path;
    m_file = File::OpenChecked(path, FileUse::Read).file;
    return m_file.IsOpen();
}

// An empty name means Open was never called.
bool MailFileScanner::Reopen() {
    if (m_fileName.empty()) {
        Close();
        return false;
    }
    return Open(m_fileName);
}

bool MailFileScanner::LockForScan(std::chrono::milliseconds wait) {
    return m_file.IsOpen() && LockForReading(m_file, wait);
}

void MailFileScanner::Close() {
    m_file.Close();
}

std::unique_ptr<MessageArray> MailFileScanner::Scan(const ScanProgress& progress) {
    FileIdentity identity;
    if (!m_file.IsOpen() || !m_file.Identity(identity)) {
        return nullptr;
    }
    m_file.AdviseSequential();
    // The size read before the scan bounds the stream, so bytes appended during the scan are left
    // for a later ScanAppended.
    LineStream stream(m_file, identity.size, m_bufferSize, progress);
    auto array = std::make_unique<MessageArray>();
    ScanLines(stream, array->messages);
    // On failure m_scanned and m_blocks keep what the previous scan recorded.
    if (stream.Failed()) {
        return nullptr;
    }
    identity.size = stream.EndOffset();
    m_scanned = identity;
    m_hasScanned = true;
    m_blocks = stream.TakeBlocks();
    return array;
}

bool MailFileScanner::ScanAppended(uint64_t from, std::vector<MailMsg>& messages) {
    FileIdentity identity;
    // A file smaller than from has shrunk, which an append cannot explain.
    if (!m_file.IsOpen() || !m_file.Identity(identity) || identity.size < from) {
        return false;
    }
    LineStream stream = LineStream::Between(m_file, from, identity.size, m_bufferSize);
    std::vector<MailMsg> added;
    ScanLines(stream, added);
    // Blocks are extended before messages is touched, so a failure leaves the caller's records
    // unchanged.
    if (stream.Failed() || !AddBlocks(from, stream)) {
        return false;
    }
    if (!messages.empty()) {
        // A line end added after the old last line belongs to the last message.
        messages.back().size = from - messages.back().offset;
    }
    messages.insert(messages.end(), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    identity.size = stream.EndOffset();
    m_scanned = identity;
    m_hasScanned = true;
    return true;
}

bool MailFileScanner::ScanGrownLast(std::vector<MailMsg>& messages) {
    // With no record yet, what was read was the start of the first message, or text before it.
    const uint64_t from = messages.empty() ? 0 : messages.back().offset;
    FileIdentity identity;
    // The last record's scanned bytes must be unchanged, or rescanning it would merge unrelated
    // text.
    if (!m_file.IsOpen() || !m_file.Identity(identity) || !StillAsScannedFrom(from)) {
        return false;
    }
    LineStream stream = LineStream::Between(m_file, from, identity.size, m_bufferSize);
    std::vector<MailMsg> again;
    ScanLines(stream, again);
    // The rescan must again start with a message exactly where the old last record started;
    // CutBlocksAt then drops hashes past from so AddBlocks can append the new stretch end to end.
    if (stream.Failed() || (!messages.empty() && (again.empty() || again.front().offset != from)) ||
        !CutBlocksAt(from) || !AddBlocks(from, stream)) {
        return false;
    }
    if (!messages.empty()) {
        // Read marks are merged and the deleted mark is kept from the old record, since the rescan
        // knows only the file's status lines.
        again.front().isRead = again.front().isRead || messages.back().isRead;
        again.front().isDeleted = messages.back().isDeleted;
        messages.pop_back();
    }
    messages.insert(messages.end(), std::make_move_iterator(again.begin()),
                    std::make_move_iterator(again.end()));
    identity.size = stream.EndOffset();
    m_scanned = identity;
    m_hasScanned = true;
    return true;
}

bool MailFileScanner::CutBlocksAt(uint64_t at) {
    uint64_t start = 0;
    size_t kept = 0;
    // Example: blocks ending at 100, 250 and 400 with at 300 keep two blocks (start 250), then
    // hash 250..300 into a new block ending at 300; with at 250 nothing is rehashed.
    while (kept < m_blocks.size() && m_blocks[kept].end <= at) {
        start = m_blocks[kept++].end;
    }
    uint64_t hash = 0;
    if (start < at && !BlockHasher::OfRange(m_file, start, at - start, hash)) {
        return false;
    }
    m_blocks.resize(kept);
    if (start < at) {
        m_blocks.push_back({at, hash});
    }
    return true;
}

bool MailFileScanner::AddBlocks(uint64_t streamStart, LineStream& stream) {
    const uint64_t end = m_blocks.empty() ? 0 : m_blocks.back().end;
    uint64_t hash = 0;
    // Example: blocks end at 900 and the stream starts at 902 after an added line end, so 900..902
    // becomes its own block and the hashes stay contiguous.
    if (end < streamStart) {
        if (!BlockHasher::OfRange(m_file, end, streamStart - end, hash)) {
            return false;
        }
        m_blocks.push_back({streamStart, hash});
    }
    for (const BlockHash& block : stream.TakeBlocks()) {
        m_blocks.push_back(block);
    }
    return true;
}

bool MailFileScanner::LastByte(char& last) {
    const int64_t size = m_file.IsOpen() ? m_file.Size() : -1;
    // An empty file, a closed one or a negative size gives false without reading.
    return size > 0 && m_file.ReadAt(size - 1, &last, 1);
}

void MailFileScanner::ScanLines(LineStream& stream, std::vector<MailMsg>& messages) {
    std::string line;
    line.reserve(kLineLimit);
    MsgHeaders headers;
    uint64_t letterOffset = 0;
    bool atLineStart = true;

    // Body mode: only a line that starts with "From " matters; it begins a message.
    while (stream.NextLineStartingWithFOrCr(atLineStart)) {
        // Taken before ReadLine consumes the line: the offset of the separator line's first byte
        // becomes the new record's offset.
        uint64_t lineStart = stream.Offset();
        if (!stream.ReadLine(line, kSeparator.size(), kLineLimit, letterOffset)) {
            break;
        }
        atLineStart = true;
        // With the read capped at kSeparator.size() characters, a line equals kSeparator when its
        // kept characters are exactly "From ".
        if (line != kSeparator) {
            continue;
        }
        if (!messages.empty()) {
            // The previous message ends where this separator line begins.
            messages.back().size = lineStart - messages.back().offset;
        }
        MailMsg& msg = messages.emplace_back();
        msg.offset = lineStart;
        ClearKeepingCapacity(headers);

        // Header mode: up to the first empty line.
        for (;;) {
            if (stream.AtEnd()) {
                break;
            }
            char first = stream.Peek();
            // A line that is just '\n' ends the header; Advance consumes it so body mode starts at
            // the next line.
            if (first == '\n') {
                stream.Advance();
                break;
            }
            // Lines whose first byte cannot begin a keyword or a CR-only line are skipped without
            // being copied.
            if (!kNeedsCloserLook[static_cast<unsigned char>(first)]) {
                if (!stream.SkipLine()) {
                    break;
                }
                continue;
            }
            if (!stream.ReadLine(line, kLineLimit, kStatusLetterIndex, letterOffset)) {
                break;
            }
            // A line of only CRs is empty here and ends the header too.
            if (line.empty()) {
                break;
            }
            ApplyHeader(msg, headers, line, letterOffset);
        }
        msg.SetHeaders(headers);
    }

    if (!stream.Failed() && !messages.empty()) {
        // Skipped on failure: the caller discards the records then.
        messages.back().size = stream.EndOffset() - messages.back().offset;
    }
}

std::optional<std::string> MailFileScanner::ReadText(const MailMsg& msg) {
    FileIdentity now;
    if (!m_file.IsOpen() || !m_file.Identity(now)) {
        return std::nullopt;
    }
    if (m_hasScanned && (!now.SameFile(m_scanned) || now.size < m_scanned.size)) {
        return std::nullopt;
    }
    // Written as offset > size - msg.size so that offset + size cannot overflow.
    if (msg.size > now.size || msg.offset > now.size - msg.size) {
        return std::nullopt;
    }
    std::string text;
    try {
        // A corrupt or huge size may throw from resize; that is reported as unreadable, not
        // raised.
        text.resize(msg.size);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The separator check confirms the record still lines up with a message in the file.
    if (!m_file.ReadAt(static_cast<int64_t>(msg.offset), text.data(), text.size()) ||
        !StartsWithSeparator(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace tolva
