// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/QueueState.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/File.h"
#include "queue/EntryLock.h"
#include "queue/QueueEntry.h"

namespace tolva {

namespace {

// An entry lock nobody could still be holding after this long is stale.
constexpr std::chrono::seconds kStaleLock{600};

// Returns the Subject value with leading spaces dropped, or an empty string when the file cannot
// be opened or has no such header. Only the first 16384 bytes are read, so a header starting
// beyond that is not found.
std::string SubjectOf(const std::string& path) {
    File file = File::OpenRegularRead(path, File::Links::Refuse);
    char head[16384];
    const int64_t n = file.IsOpen() ? file.ReadSomeAt(0, head, sizeof head) : 0;
    // A failed read returns a negative count, which is clamped to an empty header.
    const std::string header(head, static_cast<size_t>(std::max<int64_t>(n, 0)));
    size_t start = 0;
    while (start < header.size()) {
        size_t end = std::min(header.find('\n', start), header.size());
        std::string line = header.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // An empty line ends the header, so a "Subject:" line in the body is never taken.
        if (line.empty()) {
            break;
        }
        // The match ignores case, so "SUBJECT:" and "subject:" are taken as well.
        if (strncasecmp(line.c_str(), "Subject:", 8) == 0) {
            std::string value = line.substr(8);
            // Folded lines join with their blank.
            while (end + 1 < header.size() && (header[end + 1] == ' ' || header[end + 1] == '\t')) {
                const size_t next = std::min(header.find('\n', end + 1), header.size());
                value += header.substr(end + 1, next - end - 1);
                if (!value.empty() && value.back() == '\r') {
                    value.pop_back();
                }
                end = next;
            }
            // Only spaces are stripped from the front; a tab after the colon stays.
            const size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        start = end + 1;
    }
    return {};
}

// Entries missing their text or control file are skipped. An unreadable control file leaves
// recipients empty, and an unknown modification time of the text file gives queued 0.
void Collect(const std::string& directory, bool failed, std::vector<QueueItem>& items) {
    const auto entries = ListQueueEntries(directory);
    if (!entries) {
        return;
    }
    for (const QueueEntry& entry : *entries) {
        if (!entry.hasText || !entry.hasControl) {
            continue;
        }
        QueueItem item;
        item.number = entry.number;
        item.failed = failed;
        std::string control;
        if (ReadQueueFile(EntryPath(directory, entry.number, ".wrk"), control)) {
            item.recipients = ParseControlFile(control).recipients;
        }
        if (entry.hasError) {
            ReadQueueFile(EntryPath(directory, entry.number, ".err"), item.reason);
        }
        item.subject = SubjectOf(EntryPath(directory, entry.number, ".txt"));
        item.messageId = MessageIdOf(EntryPath(directory, entry.number, ".txt"));
        item.queued = ModificationTime(EntryPath(directory, entry.number, ".txt")).value_or(0);
        items.push_back(std::move(item));
    }
}

bool MoveBack(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the rename fail when the target already exists, so an entry of the
    // same number in the target directory is never overwritten.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

QueueState ReadQueueState(const std::string& directory) {
    QueueState state;
    // Only the main directory decides readable; a failed/ directory that cannot be listed just
    // leaves the failed list empty.
    state.readable = ListQueueEntries(directory).has_value();
    Collect(directory, false, state.waiting);
    Collect(directory + "/failed", true, state.failed);
    return state;
}

// Unlike ReadQueueState, reads no control, error, subject or time data: only the numbers, the
// place and the message id.
QueueState CountQueue(const std::string& directory) {
    QueueState state;
    for (const bool failed : {false, true}) {
        const auto entries = ListQueueEntries(failed ? directory + "/failed" : directory);
        state.readable = state.readable || (!failed && entries.has_value());
        for (const QueueEntry& entry : entries.value_or(std::vector<QueueEntry>{})) {
            if (entry.hasText && entry.hasControl) {
                QueueItem item;
                item.number = entry.number;
                item.failed = failed;
                item.messageId = MessageIdOf(
                    EntryPath(failed ? directory + "/failed" : directory, entry.number, ".txt"));
                (failed ? state.failed : state.waiting).push_back(item);
            }
        }
    }
    return state;
}

namespace {

// Counts distinct message ids, while each item with no id counts as one: ids {a, a, b, empty} give
// 3.
size_t Messages(const std::vector<QueueItem>& items) {
    std::set<std::string> ids;
    size_t count = 0;
    for (const QueueItem& item : items) {
        count += item.messageId.empty() || ids.insert(item.messageId).second ? 1 : 0;
    }
    return count;
}

}  // namespace

// Prefers the first line after the first that holds a reply code: 4 or 5, two digits, then a space
// or dash, at the line start or after a space. From "RCPT: 550 5.1.1 no such user" it returns "550
// 5.1.1 no such user". Failing that, the first non-blank later line; failing that, the first line
// after its 20-character stamp, which is empty when that line is shorter.
std::string ReasonInBrief(const std::string& reason) {
    const size_t firstEnd = std::min(reason.find('\n'), reason.size());
    // Our summary follows the time stamp "YYYY-MM-DD HH:MM:SS ".
    const std::string summary =
        reason.substr(std::min<size_t>(20, firstEnd), firstEnd - std::min<size_t>(20, firstEnd));
    std::string firstWords;
    for (size_t start = firstEnd + 1; start < reason.size();) {
        const size_t end = std::min(reason.find('\n', start), reason.size());
        const std::string line = reason.substr(start, end - start);
        start = end + 1;
        for (size_t i = 0; i + 3 < line.size(); ++i) {
            const bool code = (line[i] == '4' || line[i] == '5') &&
                              std::isdigit(static_cast<unsigned char>(line[i + 1])) &&
                              std::isdigit(static_cast<unsigned char>(line[i + 2])) &&
                              (line[i + 3] == ' ' || line[i + 3] == '-') &&
                              (i == 0 || line[i - 1] == ' ');
            if (code) {
                return line.substr(i);
            }
        }
        if (firstWords.empty() && line.find_first_not_of(" \t\r") != std::string::npos) {
            firstWords = line;
        }
    }
    return firstWords.empty() ? summary : firstWords;
}

// Gives an empty string when both lists are empty; with two waiting and one failed: "2 messages
// waiting to be sent; 1 message could not be sent".
std::string QueueStatusText(const QueueState& state) {
    std::string text;
    const size_t waiting = Messages(state.waiting);
    const size_t failed = Messages(state.failed);
    if (waiting > 0) {
        text = std::to_string(waiting) + (waiting == 1 ? " message" : " messages") +
               " waiting to be sent";
    }
    if (failed > 0) {
        text += (text.empty() ? "" : "; ") + std::to_string(failed) +
                (failed == 1 ? " message" : " messages") + " could not be sent";
    }
    return text;
}

bool RetryEntry(const std::string& directory, int64_t number, bool failed) {
    EntryLock lock;
    const EntryLock::Result locked = lock.Acquire(EntryPath(directory, number, ".lck"), kStaleLock);
    // Any result other than Taken or TakenOver means the entry is not touched and false is
    // returned.
    if (locked != EntryLock::Result::Taken && locked != EntryLock::Result::TakenOver) {
        return false;
    }
    bool done = true;
    if (failed) {
        const std::string from = directory + "/failed";
        // The text goes first and the control file second; if the second move fails, the text is
        // put back.
        done = MoveBack(EntryPath(from, number, ".txt"), EntryPath(directory, number, ".txt"));
        if (done &&
            !MoveBack(EntryPath(from, number, ".wrk"), EntryPath(directory, number, ".wrk"))) {
            // Back where it was: never half an entry in either place.
            (void)MoveBack(EntryPath(directory, number, ".txt"), EntryPath(from, number, ".txt"));
            done = false;
        }
        if (done) {
            RemoveFile(EntryPath(from, number, ".err"));
        }
    } else {
        // An entry still in the queue only loses its error note.
        RemoveFile(EntryPath(directory, number, ".err"));
    }
    (void)SyncDirectoryOf(EntryPath(directory, number, ".txt"));
    lock.Release();
    return done;
}

bool HoldEntry(const std::string& directory, int64_t number, const std::string& note) {
    EntryLock lock;
    const EntryLock::Result locked = lock.Acquire(EntryPath(directory, number, ".lck"), kStaleLock);
    if (locked != EntryLock::Result::Taken && locked != EntryLock::Result::TakenOver) {
        return false;
    }
    const std::string failed = directory + "/failed";
    ::mkdir(failed.c_str(), 0700);
    // Here the control file moves first and the text second, the reverse of RetryEntry, with the
    // same undo when the second move fails.
    bool done = MoveBack(EntryPath(directory, number, ".wrk"), EntryPath(failed, number, ".wrk"));
    if (done &&
        !MoveBack(EntryPath(directory, number, ".txt"), EntryPath(failed, number, ".txt"))) {
        (void)MoveBack(EntryPath(failed, number, ".wrk"), EntryPath(directory, number, ".wrk"));
        done = false;
    }
    if (done) {
        RemoveFile(EntryPath(directory, number, ".err"));
        (void)ReplaceFileAtomically(EntryPath(failed, number, ".err"), note, 0600);
        (void)SyncDirectoryOf(EntryPath(failed, number, ".txt"));
    }
    lock.Release();
    return done;
}

bool DeleteEntry(const std::string& directory, int64_t number, bool failed) {
    EntryLock lock;
    const EntryLock::Result locked = lock.Acquire(EntryPath(directory, number, ".lck"), kStaleLock);
    if (locked != EntryLock::Result::Taken && locked != EntryLock::Result::TakenOver) {
        return false;
    }
    const std::string where = failed ? directory + "/failed" : directory;
    // Only removal of the text decides the result; the control and error files are removed whether
    // or not they exist.
    const bool removed = RemoveFile(EntryPath(where, number, ".txt"));
    RemoveFile(EntryPath(where, number, ".wrk"));
    RemoveFile(EntryPath(where, number, ".err"));
    (void)SyncDirectoryOf(EntryPath(where, number, ".txt"));
    lock.Release();
    return removed;
}

}  // namespace tolva
