// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tolva {

// The lock of one queue entry, N.lck: while it exists the entry is being written or delivered
// and nobody else touches it. The file stays empty, as the writer leaves it; whoever holds it
// for us also holds an flock on it, which goes with our process, so a runner that died is
// told from one that is still at work.
class EntryLock {
  public:
    enum class Result {
        Taken,      // we made the lock
        TakenOver,  // it was stale (old, and no live runner holds it); now it is ours
        Busy,       // someone else holds it
        Failed,     // it cannot be made (see error)
    };

    EntryLock() = default;
    ~EntryLock();
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

    // Takes path. An existing lock older than staleAfter that no live process holds is taken
    // over.
    Result Acquire(const std::string& path, std::chrono::seconds staleAfter);
    // Removes the lock file; the caller syncs the directory when that must last.
    void Release();

    // Lets go of the lock without removing the file: another process that shares our hold
    // on it has removed it already.
    void Forget();

    bool IsHeld() const { return m_fd >= 0; }
    int Error() const { return m_error; }

  private:
    Result Create(const std::string& path);
    Result TakeOver(const std::string& path, std::chrono::seconds staleAfter);

    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace tolva
