// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/File.h"

namespace tolva {

struct MailLockOptions {
    // How long to keep retrying a lock that another program holds.
    std::chrono::milliseconds wait{5000};
    std::chrono::milliseconds retryInterval{50};
    // A dotlock this old is stale when the mail file did not change for as long either. One
    // that names a process no longer running on this host is stale at once.
    std::chrono::seconds staleAfter{300};
    // Create the mail file (with createMode) when it does not exist.
    bool create = false;
    int createMode = 0600;
    // Asked between tries while another program holds a lock: false stops the wait (Busy,
    // with Stopped()). Where the user sees the wait and may cancel it.
    std::function<bool()> stillWaiting;
};

enum class MailLockStatus {
    Locked,      // all locks held (or the file locks alone where no dotlock may be made)
    Busy,        // another program held a lock for the whole wait
    OpenFailed,  // the mail file or its dotlock could not be opened; see error
};

// Exclusive hold on a mail file while we rewrite or append to it, taken the way the other
// mail tools of the system take theirs: an fcntl (OFD) write lock and a flock lock on the file
// itself, then the dotlock FILE.lock, on the name as given and, when that is a link, on the
// name of the file it leads to as well (a peer may use either name). The dotlock is taken
// last and dropped first: it is the one lock a killed holder leaves behind. Each attempt takes all
// of them or none, so a peer that locks in another order is never kept waiting on a part we
// hold. Everything goes when the object does.
class MailLock {
  public:
    MailLock() = default;
    ~MailLock();
    MailLock(const MailLock&) = delete;
    MailLock& operator=(const MailLock&) = delete;

    MailLockStatus Acquire(const std::string& path, const MailLockOptions& options = {});
    void Release();

    bool IsHeld() const { return m_file.IsOpen(); }
    // The locked file, open for reading and writing. Closing it would drop the file locks.
    File& LockedFile() { return m_file; }
    bool HasDotlock() const { return !m_dotlocks.empty(); }
    bool CreatedFile() const { return m_createdFile; }
    // errno of the failure when Acquire answered OpenFailed.
    int Error() const { return m_error; }
    // Acquire answered Busy because stillWaiting said to stop.
    bool Stopped() const { return m_stopped; }
    // Why the mail file was not opened, when Acquire answered OpenFailed for that.
    const FileRefusal& Refusal() const { return m_refusal; }

  private:
    enum class Attempt { Locked, Busy, Failed };
    Attempt TryOnce(const std::string& path, const MailLockOptions& options);
    enum class DotlockStep { Taken, NotPermitted, Busy, Failed };
    DotlockStep TryDotlock(const std::string& lockPath, const std::string& mailPath,
                           const MailLockOptions& options);
    void RemoveDotlocks();

    struct Dotlock {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    File m_file;
    std::vector<Dotlock> m_dotlocks;
    bool m_createdFile = false;
    int m_error = 0;
    bool m_stopped = false;
    FileRefusal m_refusal;
};

// Removes the dotlocks of path that are stale (see MailLockOptions::staleAfter; one naming our
// own pid that this process does not hold was left by a run of ours that was killed), so that
// other programs do not wait on them until our next save. Takes no lock itself.
void RemoveStaleDotlocks(const std::string& path, const MailLockOptions& options = {});

// Whether another program's dotlock of path (one that is not stale) stands: it may be writing.
bool DotlockHeld(const std::string& path, const MailLockOptions& options = {});

// A shared hold on a mail file opened for reading, so that a scan never meets a delivery half
// written: fcntl (OFD) read lock and flock shared lock, retried for up to wait while a writer
// holds the file. False when they could not be had in time; the caller may read regardless.
// They go with the file's close.
bool LockForReading(File& file, std::chrono::milliseconds wait);

}  // namespace tolva
