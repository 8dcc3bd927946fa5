// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RewriteJournal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ContentHash.h"

namespace tolva::RewriteJournal {

namespace {

// Version 1 (earlier versions, recovered but never written): a guard before `from`.
// Version 2 (recovered, never written): hashes of the old bytes after the new ones; a shrinking
// rewrite marks its cut with zeros.
// Version 3: the new bytes start at an offset congruent with `from` modulo kAlign, so their
// pages are the file's pages; a shrinking rewrite cuts the file first and marks nothing.
constexpr char kMagic1[8] = {'T', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr char kMagic2[8] = {'T', 'V', 'J', 'R', 'N', 'L', '2', '\n'};
constexpr char kMagic3[8] = {'T', 'V', 'J', 'R', 'N', 'L', '3', '\n'};
// A journal still being written: its head names the file, nothing else of it counts yet.
constexpr char kDraftMagic[8] = {'T', 'V', 'J', 'D', 'R', 'A', 'F', 'T'};
constexpr char kCommit[8] = {'T', 'V', 'C', 'O', 'M', 'M', 'I', 'T'};
constexpr uint64_t kStateOffset = 8;
constexpr uint64_t kFieldsOffset = 16;
// device inode from oldSize newSize guard (version 2: hash of the hashes) pathLength checksum
constexpr size_t kFieldCount = 8;
constexpr uint64_t kPathOffset = kFieldsOffset + kFieldCount * 8;
constexpr uint64_t kCommitSize = 16;
constexpr uint64_t kGuardSpan = 4096;
// Version 2: zero bytes written over the end of a shrinking file before it was cut.
constexpr uint64_t kCutMarkSize = 16;
// The old bytes are hashed in pieces of a page at most: a write cut short by a kill or a power
// failure leaves each page old or new.
constexpr uint64_t kPiece = 4096;
constexpr uint64_t kWindow = 1024 * 1024;
// A copy between files that a kill cuts short stops at a page boundary of the file it reads or
// of the one it writes. With the new bytes at the file's offset modulo this (every page size
// there is divides it) both are the same places, and each page of the file is old or new.
constexpr uint64_t kAlign = 64 * 1024;

// kCutting: a shrinking rewrite may have cut the file; kSizeSet: the file has its new size.
enum State : char { kPlanned = 0, kSizeSet = 1, kCutting = 2 };

uint64_t Fnv(uint64_t hash, const void* data, size_t n) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    }
    return hash;
}
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ULL;

void PutU64(char* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>(value >> (8 * i));
    }
}

uint64_t GetU64(const char* in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    return value;
}

// The header fields as stored, and their checksum (path included).
std::array<char, kFieldCount * 8> Fields(const RewritePlan& plan, uint64_t& checksum) {
    std::array<char, kFieldCount * 8> fields{};
    const uint64_t values[] = {plan.device,  plan.inode, plan.from,       plan.oldSize,
                               plan.newSize, plan.guard, plan.path.size()};
    for (size_t i = 0; i < 7; ++i) {
        PutU64(fields.data() + 8 * i, values[i]);
    }
    checksum = Fnv(Fnv(kFnvStart, fields.data(), 7 * 8), plan.path.data(), plan.path.size());
    PutU64(fields.data() + 7 * 8, checksum);
    return fields;
}

uint64_t TailLength(const RewritePlan& plan) {
    return plan.newSize - plan.from;
}

// Where the new bytes start in a journal of version 3 naming a path of pathLength bytes.
uint64_t TailOffsetFor(uint64_t pathLength, uint64_t from) {
    const uint64_t least = kPathOffset + pathLength;
    return least + (from % kAlign + kAlign - least % kAlign) % kAlign;
}

uint64_t MarkSize(const RewritePlan& plan, int version) {
    return version < 3 && plan.newSize < plan.oldSize
               ? std::min(kCutMarkSize, plan.oldSize - plan.newSize)
               : 0;
}

uint64_t PageEnd(uint64_t at) {
    return (at / kPiece + 1) * kPiece;
}

// The end of the piece of the old bytes that starts at `at` (from <= at < oldSize): at a page's
// end, and at the new end of a shrinking rewrite (version 2: and at the end of its cut mark).
uint64_t PieceEnd(const RewritePlan& plan, int version, uint64_t at) {
    uint64_t end = std::min(PageEnd(at), plan.oldSize);
    const uint64_t mark = MarkSize(plan, version);
    const bool shrinks = plan.newSize < plan.oldSize && (version >= 3 || mark > 0);
    for (uint64_t cut : {plan.newSize, plan.newSize + mark}) {
        if (shrinks && cut > at && cut < end) {
            end = cut;
        }
    }
    return end;
}

uint64_t PieceCount(const RewritePlan& plan, int version) {
    uint64_t count = 0;
    for (uint64_t at = plan.from; at < plan.oldSize; at = PieceEnd(plan, version, at)) {
        ++count;
    }
    return count;
}

// Reads a file through a window of kWindow bytes, for pieces that lie within a page.
class WindowReader {
  public:
    explicit WindowReader(File& file) : m_file(file), m_bytes(kWindow) {}
    const char* Bytes(uint64_t at, uint64_t end) {
        if (at < m_start || end > m_start + m_length) {
            m_start = at;
            m_length = std::min<uint64_t>(kWindow, m_limit - at);
            if (end > at + m_length || !m_file.ReadAt(static_cast<int64_t>(at), m_bytes.data(),
                                                      static_cast<size_t>(m_length))) {
                m_length = 0;
                return nullptr;
            }
        }
        return m_bytes.data() + (at - m_start);
    }
    void SetLimit(uint64_t limit) { m_limit = limit; }

  private:
    File& m_file;
    std::vector<char> m_bytes;
    uint64_t m_start = 0;
    uint64_t m_length = 0;
    uint64_t m_limit = UINT64_MAX;
};

void AddHash(std::vector<char>& table, const char* bytes, uint64_t n) {
    char value[8];
    PutU64(value, ContentHash::Of(bytes, n));
    table.insert(table.end(), value, value + 8);
}

// The hashes of the old bytes from `from` to oldSize, a piece for each page, as though the
// rewrite did not shrink the file (its new size is not known yet); seen is shown every byte.
bool HashOldPages(File& file, uint64_t from, uint64_t oldSize, std::vector<char>& table,
                  const OldBytesSeen& seen, const std::atomic<bool>& stop) {
    table.clear();
    table.reserve(static_cast<size_t>((oldSize - std::min(from, oldSize)) / kPiece + 2) * 8);
    std::vector<char> bytes(kWindow);
    for (uint64_t at = from; at < oldSize;) {
        // Windows end at page ends, so no piece spans two of them.
        const uint64_t n = std::min((at + kWindow) / kPiece * kPiece, oldSize) - at;
        if (stop || !file.ReadAt(static_cast<int64_t>(at), bytes.data(), n) ||
            (seen && !seen(at, bytes.data(), n))) {
            return false;
        }
        for (uint64_t piece = at; piece < at + n;) {
            const uint64_t end = std::min(PageEnd(piece), at + n);
            AddHash(table, bytes.data() + (piece - at), end - piece);
            piece = end;
        }
        at += n;
    }
    return true;
}

// A shrinking rewrite's new end cuts the page it falls in into two pieces (see PieceEnd).
bool SplitPieceAtCut(File& file, const RewritePlan& plan, std::vector<char>& table) {
    if (plan.newSize >= plan.oldSize || plan.newSize <= plan.from || plan.newSize % kPiece == 0) {
        return true;
    }
    const uint64_t pageStart = plan.newSize / kPiece * kPiece;
    const uint64_t start = std::max(plan.from, pageStart);
    const uint64_t end = std::min(PageEnd(plan.newSize), plan.oldSize);
    const size_t index = static_cast<size_t>((pageStart - plan.from / kPiece * kPiece) / kPiece);
    char bytes[kPiece];
    if (8 * (index + 1) > table.size() ||
        !file.ReadAt(static_cast<int64_t>(start), bytes, end - start)) {
        return false;
    }
    std::vector<char> split;
    AddHash(split, bytes, plan.newSize - start);
    AddHash(split, bytes + (plan.newSize - start), end - plan.newSize);
    // The piece was hashed before, from the same bytes: they must not have changed since.
    if (ContentHash::Of(bytes, end - start) != GetU64(table.data() + 8 * index)) {
        return false;
    }
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(8 * index),
                table.begin() + static_cast<std::ptrdiff_t>(8 * (index + 1)));
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(8 * index), split.begin(),
                 split.end());
    return true;
}

struct Journal {
    File file;
    RewritePlan plan;
    int version = 3;  // 1: a guard, no hashes
    char state = kPlanned;
    uint64_t tailOffset = 0;
    std::vector<char> table;  // from version 2: the hashes of the old bytes
    bool tableBroken = false;
};

enum class LoadStatus { Complete, Incomplete, Unreadable, NotOurs };

LoadStatus Load(const std::string& path, Journal& journal, int& error) {
    journal.file = File::OpenPrivate(path);
    if (!journal.file.IsOpen()) {
        error = LastError();
        if (error == ENOENT) {
            return LoadStatus::Incomplete;
        }
        return IsNotRegularFileError(error) || error == EPERM || error == EMLINK
                   ? LoadStatus::NotOurs
                   : LoadStatus::Unreadable;
    }
    const int64_t size = journal.file.Size();
    char head[kPathOffset];
    if (size < static_cast<int64_t>(kPathOffset + kCommitSize) ||
        !journal.file.ReadAt(0, head, sizeof head)) {
        return LoadStatus::Incomplete;
    }
    journal.version = 0;
    for (const char* magic : {kMagic1, kMagic2, kMagic3}) {
        if (std::memcmp(head, magic, 8) == 0) {
            journal.version = magic[6] - '0';
        }
    }
    if (journal.version == 0) {
        return LoadStatus::Incomplete;
    }
    RewritePlan& plan = journal.plan;
    const char* fields = head + kFieldsOffset;
    plan.device = GetU64(fields);
    plan.inode = GetU64(fields + 8);
    plan.from = GetU64(fields + 16);
    plan.oldSize = GetU64(fields + 24);
    plan.newSize = GetU64(fields + 32);
    plan.guard = GetU64(fields + 40);
    const uint64_t pathLength = GetU64(fields + 48);
    const uint64_t stored = GetU64(fields + 56);
    if (plan.newSize < plan.from || plan.oldSize < plan.from || pathLength > 64 * 1024) {
        return LoadStatus::Incomplete;
    }
    // Never more than the new bytes and what describes them.
    const uint64_t tableSize = journal.version == 1 ? 0 : PieceCount(plan, journal.version) * 8;
    journal.tailOffset =
        journal.version >= 3 ? TailOffsetFor(pathLength, plan.from) : kPathOffset + pathLength;
    if (static_cast<uint64_t>(size) !=
        journal.tailOffset + TailLength(plan) + tableSize + kCommitSize) {
        return LoadStatus::Incomplete;
    }
    plan.path.assign(pathLength, '\0');
    char commit[kCommitSize];
    uint64_t checksum = 0;
    if (!journal.file.ReadAt(kPathOffset, plan.path.data(), pathLength) ||
        !journal.file.ReadAt(size - static_cast<int64_t>(kCommitSize), commit, kCommitSize)) {
        return LoadStatus::Incomplete;
    }
    Fields(plan, checksum);
    if (checksum != stored || std::memcmp(commit, kCommit, 8) != 0 ||
        GetU64(commit + 8) != checksum) {
        return LoadStatus::Incomplete;
    }
    journal.state = head[kStateOffset];
    if (journal.version != 1) {
        journal.table.resize(tableSize);
        if (!journal.file.ReadAt(static_cast<int64_t>(journal.tailOffset + TailLength(plan)),
                                 journal.table.data(), tableSize) ||
            ContentHash::Of(journal.table.data(), tableSize) != plan.guard) {
            journal.tableBroken = true;
        }
    }
    return LoadStatus::Complete;
}

bool SetState(Journal& journal, char state) {
    return journal.file.Seek(kStateOffset) && journal.file.WriteAll(&state, 1) &&
           journal.file.Sync();
}

// Copied in steps, each sent on to the disk at once, so the sync that follows is short.
constexpr uint64_t kCopyStep = 64 * 1024 * 1024;

// Where the step of a copy that starts at `at` of the file ends. A kill stops a copy where the
// kernel has moved one batch of it, and a batch ends a fixed number of bytes after the start:
// so each step starts on a page boundary of the file (only the first runs up to one), and all
// batches end on page boundaries.
uint64_t StepEnd(uint64_t at) {
    return at % kPiece != 0 ? PageEnd(at) : (at / kCopyStep + 1) * kCopyStep;
}

bool CopyTail(Journal& journal, File& file, uint64_t at, uint64_t tailFrom, uint64_t length) {
    if (!file.Seek(static_cast<int64_t>(at))) {
        return false;
    }
    for (uint64_t done = 0; done < length;) {
        const uint64_t step = std::min(length - done, StepEnd(at + done) - (at + done));
        if (file.CopyFrom(journal.file, static_cast<int64_t>(journal.tailOffset + tailFrom + done),
                          static_cast<int64_t>(step)) != File::CopyStatus::Done) {
            return false;
        }
        file.StartWriteback(static_cast<int64_t>(at + done), static_cast<int64_t>(step));
        done += step;
    }
    return true;
}

bool AllZero(File& file, uint64_t at, uint64_t length) {
    std::array<char, kCutMarkSize> bytes{};
    if (!file.ReadAt(static_cast<int64_t>(at), bytes.data(), length)) {
        return false;
    }
    return std::all_of(bytes.begin(), bytes.begin() + static_cast<long>(length),
                       [](char c) { return c == 0; });
}

// Whether the old bytes past the new end of a shrinking rewrite are all still there.
bool OldTailStands(Journal& journal, File& file) {
    const RewritePlan& plan = journal.plan;
    WindowReader reader(file);
    reader.SetLimit(plan.oldSize);
    uint64_t index = 0;
    for (uint64_t at = plan.from; at < plan.oldSize; ++index) {
        const uint64_t end = PieceEnd(plan, journal.version, at);
        if (at >= plan.newSize) {
            const char* bytes = reader.Bytes(at, end);
            if (bytes == nullptr ||
                ContentHash::Of(bytes, end - at) != GetU64(journal.table.data() + 8 * index)) {
                return false;
            }
        }
        at = end;
    }
    return true;
}

// Whether the bytes at `at` start a message: "From ", after the line end that an appender
// adds where the file's last line has none.
bool MailStartsAt(File& file, uint64_t at) {
    char bytes[8] = {};
    const int64_t got = file.ReadSomeAt(static_cast<int64_t>(at), bytes, sizeof bytes);
    std::string_view start(bytes, got > 0 ? static_cast<size_t>(got) : 0);
    for (std::string_view lineEnd : {"\r\n", "\n"}) {
        if (start.starts_with(lineEnd)) {
            start.remove_prefix(lineEnd.size());
            break;
        }
    }
    return start.starts_with("From ");
}

// How long the file was when the rewrite stopped: whatever lies beyond was appended since.
uint64_t SizeWhenStopped(Journal& journal, File& file, uint64_t now) {
    const RewritePlan& plan = journal.plan;
    if (plan.newSize < plan.oldSize && journal.version < 3) {
        // Cut only after the cut mark was synced and the state said so.
        const uint64_t mark = std::min(kCutMarkSize, plan.oldSize - plan.newSize);
        if (journal.state == kPlanned) {
            return plan.oldSize;
        }
        return now >= plan.oldSize && AllZero(file, plan.newSize, mark) ? plan.oldSize
                                                                        : plan.newSize;
    }
    if (plan.newSize < plan.oldSize) {
        switch (journal.state) {
            case kPlanned:
                return plan.oldSize;
            case kCutting:
                // All the old bytes past the new end, each in its place, show the cut was not
                // made; mail appended after it starts with a separator line there. Anything
                // else is another program's change, which the full length brings to light.
                if (now >= plan.oldSize && OldTailStands(journal, file)) {
                    return plan.oldSize;
                }
                return now == plan.newSize || MailStartsAt(file, plan.newSize) ? plan.newSize
                                                                               : plan.oldSize;
            default:
                return plan.newSize;
        }
    }
    if (plan.newSize > plan.oldSize) {
        if (journal.state == kSizeSet) {
            return plan.newSize;
        }
        // Grown with zeros before any byte past the old end was written.
        return now >= plan.newSize && AllZero(file, plan.oldSize, 1) ? plan.newSize : plan.oldSize;
    }
    return plan.oldSize;
}

// Writes a journal that rewrites the file as it stands now (size `now`, stopped at `stopped`):
// the journal's own new bytes, then what was appended after the stop.
bool Rebase(const std::string& path, Journal& journal, File& file, uint64_t stopped, uint64_t now,
            int& error) {
    RewritePlan plan = journal.plan;
    const uint64_t tail = TailLength(plan);
    plan.oldSize = now;
    plan.newSize = plan.from + tail + (now - stopped);
    return Write(
        path, plan, file,
        [&](File& out) {
            return out.CopyFrom(journal.file, static_cast<int64_t>(journal.tailOffset),
                                static_cast<int64_t>(tail)) == File::CopyStatus::Done &&
                   out.CopyFrom(file, static_cast<int64_t>(stopped),
                                static_cast<int64_t>(now - stopped)) == File::CopyStatus::Done;
        },
        error);
}

// The checksum an earlier version's guard holds: the up to 4 KiB before from.
bool GuardOf(File& file, uint64_t from, uint64_t& guard) {
    const uint64_t span = std::min(from, kGuardSpan);
    std::vector<char> bytes(span);
    if (!file.ReadAt(static_cast<int64_t>(from - span), bytes.data(), span)) {
        return false;
    }
    guard = Fnv(kFnvStart, bytes.data(), span);
    return true;
}

bool AllZeroBytes(const char* bytes, uint64_t n) {
    return std::all_of(bytes, bytes + n, [](char c) { return c == 0; });
}

// Whether the file from `from` up to where the rewrite stopped holds only what the rewrite
// left: each piece the old bytes (by their hash) or the new ones, or zeros where the rewrite
// grew the file or marked its cut. Anything else is another program's change.
bool OnlyOurBytes(Journal& journal, File& file, uint64_t stopped) {
    const RewritePlan& plan = journal.plan;
    if (journal.version == 1) {
        uint64_t guard = 0;
        return GuardOf(file, plan.from, guard) && guard == plan.guard;
    }
    const uint64_t mark = MarkSize(plan, journal.version);
    WindowReader reader(file);
    reader.SetLimit(stopped);
    std::vector<char> ours(kPiece);
    uint64_t index = 0;
    for (uint64_t at = plan.from; at < stopped;) {
        const bool old = at < plan.oldSize;
        const uint64_t end =
            old ? PieceEnd(plan, journal.version, at) : std::min(PageEnd(at), stopped);
        const char* bytes = reader.Bytes(at, end);
        if (bytes == nullptr) {
            return false;
        }
        const uint64_t n = end - at;
        const bool zerosAllowed =
            !old || (mark > 0 && at >= plan.newSize && at < plan.newSize + mark);
        bool fits = old && ContentHash::Of(bytes, n) == GetU64(journal.table.data() + 8 * index);
        fits = fits || (zerosAllowed && AllZeroBytes(bytes, n));
        if (!fits && end <= plan.newSize) {
            fits = journal.file.ReadAt(static_cast<int64_t>(journal.tailOffset + at - plan.from),
                                       ours.data(), n) &&
                   std::memcmp(ours.data(), bytes, n) == 0;
        }
        if (!fits) {
            return false;
        }
        index += old ? 1 : 0;
        at = end;
    }
    return true;
}

enum class Step { Done, Appended, NotStarted, Failed };

// The rewrite itself (version 3), on a file that is exactly as the journal found it.
// Appended: another program added to the file meanwhile (it ignores the locks); the next round
// carries it.
Step Apply(Journal& journal, File& file) {
    const RewritePlan& plan = journal.plan;
    const uint64_t tail = TailLength(plan);
    if (plan.newSize < plan.oldSize) {
        // Cut first: were the new bytes written before, a kill would leave the old tail behind
        // them, and a reader would take it for part of the last message.
        if (!SetState(journal, kCutting)) {
            return Step::NotStarted;  // the file is as it was
        }
        switch (file.ResizeFrom(static_cast<int64_t>(plan.oldSize),
                                static_cast<int64_t>(plan.newSize))) {
            case File::ResizeResult::Done:
                break;
            case File::ResizeResult::SizeChanged:
                return Step::Appended;
            case File::ResizeResult::Failed:
                return Step::Failed;
        }
        return file.Sync() && SetState(journal, kSizeSet) &&
                       CopyTail(journal, file, plan.from, 0, tail) && file.Sync()
                   ? Step::Done
                   : Step::Failed;
    }
    if (plan.newSize > plan.oldSize) {
        // Room first: a disk or a size limit that cannot take the new size stops us here,
        // before a byte has changed.
        if (!file.Reserve(static_cast<int64_t>(plan.newSize))) {
            return Step::NotStarted;
        }
        switch (file.ResizeFrom(static_cast<int64_t>(plan.oldSize),
                                static_cast<int64_t>(plan.newSize))) {
            case File::ResizeResult::Done:
                break;
            case File::ResizeResult::SizeChanged:
                return Step::Appended;
            case File::ResizeResult::Failed:
                return file.Size() == static_cast<int64_t>(plan.oldSize) ? Step::NotStarted
                                                                         : Step::Failed;
        }
        // An append that slipped in right before the new size took the old end: carry it.
        if (!AllZero(file, plan.oldSize, 1)) {
            return Step::Appended;
        }
        const uint64_t head = plan.oldSize - plan.from;
        return CopyTail(journal, file, plan.from, 0, head) && file.Sync() &&
                       SetState(journal, kSizeSet) &&
                       CopyTail(journal, file, plan.oldSize, head, tail - head) && file.Sync()
                   ? Step::Done
                   : Step::Failed;
    }
    return CopyTail(journal, file, plan.from, 0, tail) && file.Sync() ? Step::Done : Step::Failed;
}

// Once the file holds the new bytes the journal is no longer needed. Should its removal not
// reach the disk, finishing it again rewrites the same bytes.
bool Remove(const std::string& path) {
    if (!RemoveFile(path)) {
        return false;
    }
    [[maybe_unused]] bool synced = SyncDirectoryOf(path);
    return true;
}

}  // namespace

bool Write(const std::string& path, RewritePlan& plan, File& file,
           const std::function<bool(File&)>& writeTail, int& error, const OldBytesSeen& seeOld) {
    const std::string temp = path + ".new";
    const uint64_t tailOffset = TailOffsetFor(plan.path.size(), plan.from);
    std::vector<char> table;
    bool hashed = false;
    char head[kPathOffset] = {};
    char commit[kCommitSize];
    // The header is written once the new bytes are counted and the old ones hashed; the commit
    // record goes out only once everything before it is on disk.
    auto finishJournal = [&](File& out) {
        const int64_t end = out.SeekEnd();
        if (end < static_cast<int64_t>(tailOffset)) {
            return false;
        }
        plan.newSize = plan.from + (static_cast<uint64_t>(end) - tailOffset);
        if (!hashed || !SplitPieceAtCut(file, plan, table) ||
            table.size() != PieceCount(plan, 3) * 8 || !out.WriteAll(table.data(), table.size())) {
            return false;
        }
        plan.guard = ContentHash::Of(table.data(), table.size());
        uint64_t checksum = 0;
        const std::array<char, kFieldCount* 8> fields = Fields(plan, checksum);
        std::memcpy(head, kMagic3, 8);
        head[kStateOffset] = kPlanned;
        std::memcpy(head + kFieldsOffset, fields.data(), fields.size());
        std::memcpy(commit, kCommit, 8);
        PutU64(commit + 8, checksum);
        return out.Seek(0) && out.WriteAll(head, sizeof head) && out.Sync() &&
               out.Seek(end + static_cast<int64_t>(table.size())) &&
               out.WriteAll(commit, kCommitSize) && out.Sync();
    };

    // A draft left by a crash of ours goes; anything else at its name stays, and so do we.
    if (File::OpenPrivate(temp).IsOpen()) {
        RemoveFile(temp);
    }
    File out = File::CreateExclusive(temp, 0600);
    const bool created = out.IsOpen();
    // The draft names the file from the start, so that a dotlock a kill left on that name can
    // be found; the padding up to the new bytes stays a hole.
    std::string draftHead(kPathOffset, '\0');
    std::memcpy(draftHead.data(), kDraftMagic, 8);
    PutU64(draftHead.data() + kFieldsOffset + 48, plan.path.size());
    // The old bytes are read for their hashes while the new ones are put together.
    std::atomic<bool> stop = false;
    std::thread hasher([&, from = plan.from, oldSize = plan.oldSize] {
        hashed = HashOldPages(file, from, oldSize, table, seeOld, stop);
    });
    const bool tailWritten = out.IsOpen() && out.WriteAll(draftHead + plan.path) &&
                             out.Truncate(static_cast<int64_t>(tailOffset)) &&
                             out.Seek(static_cast<int64_t>(tailOffset)) && writeTail(out);
    stop = !tailWritten;
    hasher.join();
    bool written = tailWritten && finishJournal(out) && out.Close();
    bool renamed = written && RenameFile(temp, path);
    if (renamed && SyncDirectoryOf(path)) {
        return true;
    }
    error = LastError() != 0 ? LastError() : EIO;
    // Nothing has touched the file yet: a journal that may not survive is no journal.
    if (created) {
        out.Close();
        RemoveFile(renamed ? path : temp);
    }
    return false;
}

bool ReadDraftPath(const std::string& path, std::string& mailPath) {
    File draft = File::OpenPrivate(path);
    char head[kPathOffset];
    if (!draft.IsOpen() || !draft.ReadAt(0, head, sizeof head)) {
        return false;
    }
    const uint64_t pathLength = GetU64(head + kFieldsOffset + 48);
    const bool isDraft = std::memcmp(head, kDraftMagic, 8) == 0;
    if (!isDraft && std::memcmp(head, kMagic3, 8) != 0) {
        return false;
    }
    mailPath.assign(std::min<uint64_t>(pathLength, 64 * 1024), '\0');
    return pathLength <= 64 * 1024 && draft.ReadAt(kPathOffset, mailPath.data(), pathLength);
}

bool ReadPlan(const std::string& path, RewritePlan& plan) {
    Journal journal;
    int error = 0;
    if (Load(path, journal, error) != LoadStatus::Complete) {
        return false;
    }
    plan = journal.plan;
    return true;
}

RewriteOutcome Finish(const std::string& firstPath, File& file, bool dropIfNotStarted,
                      const std::string& rebaseTo, const FileIdentity* checkedAs) {
    RewriteOutcome outcome;
    std::string path = firstPath;
    outcome.journal = path;
    using Status = RewriteOutcome::Status;
    auto result = [&](Status status, int error = 0) {
        outcome.status = status;
        outcome.error = error;
        return outcome;
    };
    // Each round either finishes or carries what another program appended meanwhile.
    for (int round = 0; round < 16; ++round) {
        Journal journal;
        int error = 0;
        switch (Load(path, journal, error)) {
            case LoadStatus::Complete:
                break;
            case LoadStatus::Incomplete:
                journal.file.Close();
                RemoveFile(path);
                return result(Status::Incomplete);
            case LoadStatus::Unreadable:
                return result(Status::Unreadable, error);
            case LoadStatus::NotOurs:
                return result(Status::NotOurs, error);
        }
        if (journal.tableBroken) {
            return result(Status::Unreadable, EIO);
        }
        const RewritePlan& plan = journal.plan;
        FileIdentity now;
        if (!file.Identity(now) || now.device != plan.device || now.inode != plan.inode) {
            return result(Status::Changed);
        }
        const uint64_t stopped = SizeWhenStopped(journal, file, now.size);
        const bool unchanged = round == 0 && checkedAs != nullptr && now == *checkedAs;
        if (now.size < stopped || now.size < plan.from ||
            (!unchanged && !OnlyOurBytes(journal, file, stopped))) {
            return result(Status::Changed);
        }
        // Only a journal of this version is applied: an earlier one is written anew first.
        if (journal.state != kPlanned || now.size != plan.oldSize || journal.version < 3) {
            if (rebaseTo.empty()) {
                return result(Status::Unfinished, LastError() != 0 ? LastError() : EPERM);
            }
            if (!Rebase(rebaseTo, journal, file, stopped, now.size, error)) {
                return result(Status::Unfinished, error);
            }
            if (rebaseTo != path) {
                journal.file.Close();
                Remove(path);
                path = rebaseTo;
                outcome.journal = path;
            }
            outcome.carried += now.size - stopped;
            continue;
        }
        switch (Apply(journal, file)) {
            case Step::Done:
                journal.file.Close();
                if (!Remove(path)) {
                    return result(Status::Unfinished, LastError());
                }
                return result(Status::Done);
            case Step::Appended:
                continue;
            case Step::NotStarted:
                error = LastError();
                journal.file.Close();
                if (dropIfNotStarted) {
                    Remove(path);
                }
                return result(Status::NotStarted, error);
            case Step::Failed:
                return result(Status::Unfinished, LastError());
        }
    }
    return result(Status::Unfinished, EAGAIN);
}

}  // namespace tolva::RewriteJournal
