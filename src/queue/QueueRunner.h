// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolva {

struct QueueRunnerOptions {
    std::string queueDirectory;
    std::vector<std::string> sendmail;  // the command and its own words
    std::chrono::milliseconds timeout{std::chrono::minutes(5)};
    std::chrono::seconds giveUpAfter{std::chrono::days(5)};
    std::chrono::seconds staleLockAfter{std::chrono::minutes(10)};
    int parallel = 4;  // entries handed over at the same time
};

// The options as the profile sets them.
QueueRunnerOptions OptionsFromProfile();

struct PassResult {
    int delivered = 0;
    int failed = 0;     // kept for the next pass
    int gaveUp = 0;     // moved to failed/
    int busy = 0;       // locked by someone else
    int leftAlone = 0;  // not ours, or delivered earlier but not removable: named, not sent
    bool queueUnreadable = false;
    bool queueUntrusted = false;  // others can write the queue or a folder above: nothing sent
    bool stopped = false;  // an entry was delivered but could neither be removed nor recorded
    std::set<int64_t> failedEntries;
    std::set<int64_t> leftAloneEntries;
    std::map<int64_t, std::time_t> notDue;  // entries waiting for their next try, and when

    // Whether anything was left in the queue that this pass should have sent.
    bool LeftSomething() const {
        return failed + gaveUp + leftAlone > 0 || !notDue.empty() || stopped;
    }
};

// One pass over the queue: every complete entry that is due (but those in skip) is handed to the
// transport and removed once it was accepted. Entries that become complete meanwhile are taken too.
// A line for each delivery goes to out, each failure to err.
PassResult DeliverQueue(const QueueRunnerOptions& options, std::ostream& out, std::ostream& err,
                        const std::set<int64_t>& skip = {});

// When an entry the transport put off is tried again: 1, 6, 21 and 81 minutes after it was
// queued (waits of 1, 5, 15 and 60 minutes), then every hour; the first such time after the
// last try.
std::time_t NextTry(std::time_t queued, std::time_t lastTry);
// Whether a pass takes entry now: one never tried, or one whose next try has come.
struct QueueEntry;
bool IsDue(const std::string& directory, const QueueEntry& entry, std::time_t now);

// Hands entry n to the transport if its lock can be had.
// Again: the transport refused other recipients of the same hand-over, this entry goes again;
// PartlyRefused: its refused recipients went to failed/, the others go again.
enum class EntryOutcome {
    Delivered,
    Failed,
    GaveUp,
    Busy,
    Incomplete,
    LeftAlone,
    Stopped,
    Again,
    PartlyRefused
};
EntryOutcome DeliverEntry(const QueueRunnerOptions& options, int64_t number, std::ostream& out,
                          std::ostream& err);

// One line per entry: number, host, sender, recipients, age, last error. False when the queue
// cannot be read.
bool ListQueue(const std::string& queueDirectory, std::ostream& out,
               std::time_t now = std::time(nullptr));

// Delivers what is queued, then waits for changes of the queue directory and delivers new
// entries as their locks go; retries what failed every retryEvery. Each pass takes its
// options from currentOptions (the settings may change meanwhile); the directory watched is
// the first pass's. Returns only on failure.
bool WatchQueue(const std::function<QueueRunnerOptions()>& currentOptions,
                std::chrono::seconds retryEvery, std::ostream& out, std::ostream& err);

}  // namespace tolva
