// SPDX-License-Identifier: GPL-3.0-or-later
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
// identity, the offset, the old and the new size, a hash of every piece of the old bytes from
// the offset on (a piece of at most 4 KiB, never across a page of the file), and a commit
// record written and synced after everything else. The new bytes lie at the same offsets
// modulo any page size as in the file, so a copy a kill cuts short leaves each page of the
// file old or new; a shrinking rewrite cuts the file before it writes them. A journal without its
// commit record was cut short by a crash before the file was touched. Recovery redoes the rewrite
// only while every piece of the file is still the old or the new bytes: anything else is another
// program's change, not ours to undo. (Journals of earlier versions hold instead a guard over
// the 4 KiB before the offset.)
struct RewritePlan {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t from = 0;
    uint64_t oldSize = 0;
    uint64_t newSize = 0;
    uint64_t guard = 0;  // earlier versions: checksum of the bytes just before `from`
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
        NotOurs,     // what stands at the journal's name is no file of ours; left alone
    };
    Status status = Status::Done;
    int error = 0;
    // The journal that holds the rewrite now (it moves when carried into the private folder).
    std::string journal;
    // Bytes found appended to the file after the journal was written, kept at its end.
    uint64_t carried = 0;
};

namespace RewriteJournal {

// Sees the old bytes of the file from plan.from to plan.oldSize, in order, as they are read for
// their hashes; false stops the journal from being written.
using OldBytesSeen = std::function<bool(uint64_t offset, const char* bytes, size_t n)>;

// Writes the journal at path, which must be in a folder only we may write: the plan, then the
// new bytes (writeTail writes them to the file it is given, from its current position;
// plan.newSize is set from how many there were), the hashes of file's old bytes from plan.from
// to plan.oldSize, then the commit record; syncs it and its directory. The old bytes are read
// once, on a thread of their own while writeTail runs, and shown to seeOld. The draft PATH.new
// is made anew (a leftover draft of ours goes first, anything else there fails); a journal of
// ours already at path is replaced. On failure the journal is removed and error tells why.
[[nodiscard]] bool Write(const std::string& path, RewritePlan& plan, File& file,
                         const std::function<bool(File&)>& writeTail, int& error,
                         const OldBytesSeen& seeOld = {});

// The file a journal or its draft (PATH.new, a file of ours) was begun for; false when it
// names none.
bool ReadDraftPath(const std::string& path, std::string& mailPath);

// Reads the plan of the journal at path, a file of ours (File::OpenPrivate); false when it is
// incomplete, unreadable or not ours.
bool ReadPlan(const std::string& path, RewritePlan& plan);

// Finishes the rewrite that the journal at path (a file of ours) describes on file, which is
// locked against cooperating programs and open for reading and writing. Mail appended to the
// file since the journal was written, also while the rewrite runs, is kept after the new
// bytes. dropIfNotStarted: when the file cannot grow to its new size before anything of it
// changed, the journal is removed too (a save that fails cleanly), else kept for a later try.
// rebaseTo: where the journal goes when appended mail must be carried into it (path itself,
// or, for a journal of an earlier version outside the private folder, a name in it).
// checkedAs: the file as it was when the journal's hashes were taken; while it is unchanged,
// its bytes need no second look.
RewriteOutcome Finish(const std::string& path, File& file, bool dropIfNotStarted,
                      const std::string& rebaseTo, const FileIdentity* checkedAs = nullptr);

}  // namespace RewriteJournal

}  // namespace tolva
