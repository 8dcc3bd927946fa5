// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tolva {

// One message of the queue as the user sees it.
struct QueueItem {
    int64_t number = 0;
    bool failed = false;  // in failed/: the transport refused it for good, or gave up
    std::string subject;  // as its header has it (encoded words left to the caller)
    std::vector<std::string> recipients;
    std::string reason;  // N.err whole: time and summary, then what the transport said
    std::time_t queued = 0;
    std::string messageId;  // the same in every entry of one message (one per host)
};

struct QueueState {
    bool readable = false;
    std::vector<QueueItem> waiting;  // complete or being delivered
    std::vector<QueueItem> failed;
};

// What waits in directory and what is in directory/failed.
QueueState ReadQueueState(const std::string& directory);

// The same with numbers and Message-Ids alone (only the head of each message is read): enough
// for QueueStatusText, cheap enough to call every few seconds on a long queue.
QueueState CountQueue(const std::string& directory);

// "2 messages waiting to be sent", "1 message could not be sent", both joined by "; ", or
// empty when the queue holds nothing. Messages, not entries: the entries of one message to
// several hosts count once.
std::string QueueStatusText(const QueueState& state);

// The reason of an N.err in one line, in the transport's own words where it gave any: the
// server's reply ("550 5.1.1 no such user here") when it quoted one, else its first line,
// else our summary ("exit status 75").
std::string ReasonInBrief(const std::string& reason);

// Puts an entry back to be tried at once: a waiting one loses its N.err (so it is due), a
// failed one moves back into the queue, text before control file, under its lock. False
// (nothing changed) when its lock is held or a queued entry has that number.
bool RetryEntry(const std::string& directory, int64_t number, bool failed);
// Takes a waiting entry out of the runners' way into failed/ (control file first), with note
// as its N.err: it is being edited. False when its lock is held or failed/ has that number.
bool HoldEntry(const std::string& directory, int64_t number, const std::string& note);
// Removes an entry, its text first; false when its lock is held (it is being delivered).
bool DeleteEntry(const std::string& directory, int64_t number, bool failed);

}  // namespace tolva
