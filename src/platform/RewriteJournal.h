#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/File.h"

namespace tolva {

// A rewrite of a file from one offset on, written down completely and synced before the file
// is touched, so that a crash at any moment can be finished later. Other programs keep the
// file open and append to it, so the file is never replaced: its bytes from `from` on are
// overwritten and it is cut or grown to its new size.
//
// The journal holds the new bytes and what is needed to redo the rewrite: the file's
// identity, the offset, the old and the new size, a guard over the bytes before the offset
// (another program's rewrite is not ours to undo), and a commit record written and synced
// after everything else. A journal without its commit record was cut short by a crash before
// the file was touched.
struct RewritePlan {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t from = 0;
    uint64_t oldSize = 0;
    uint64_t newSize = 0;
    uint64_t guard = 0;  // checksum of the bytes just before `from`
    std::string path;    // the rewritten file, for the user and for recovery at start
};

// How finishing a rewrite ended.
struct RewriteOutcome {
    enum class Status {
        Done,        // the file holds the new bytes; the journal is gone
        NotStarted,  // the new size could not be reached; the file was not touched
        Unfinished,  // a write failed midway; the journal holds the rewrite for later
        Changed,     // the file is not the one the journal was written for; journal kept
        Incomplete,  // the journal was cut short before the file was touched; removed
        Unreadable,  // the journal cannot be read; kept
    };
    Status status = Status::Done;
    int error = 0;
    // Bytes found appended to the file after the journal was written, kept at its end.
    uint64_t carried = 0;
};

namespace RewriteJournal {

// The checksum the plan's guard holds: the up to 4 KiB before from.
[[nodiscard]] bool GuardOf(File& file, uint64_t from, uint64_t& guard);

// Writes the journal at path: the plan, then the new bytes (writeTail writes them to the file
// it is given, from its current position; plan.newSize is set from how many there were), then
// the commit record; syncs it and its directory. A journal already at path is replaced. On
// failure the journal is removed and error tells why.
[[nodiscard]] bool Write(const std::string& path, RewritePlan& plan,
                         const std::function<bool(File&)>& writeTail, int& error);

// Reads the plan of the journal at path; false when it is incomplete or unreadable.
bool ReadPlan(const std::string& path, RewritePlan& plan);

// Finishes the rewrite that the journal at path describes on file, which is locked against
// cooperating programs and open for reading and writing. Mail appended to the file since the
// journal was written, also while the rewrite runs, is kept after the new bytes.
// dropIfNotStarted: when the file cannot grow to its new size before anything of it changed,
// the journal is removed too (a save that fails cleanly), else kept for a later try.
RewriteOutcome Finish(const std::string& path, File& file, bool dropIfNotStarted);

}  // namespace RewriteJournal

}  // namespace tolva
