#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>

#include "platform/File.h"

namespace tolva {

struct MailLockOptions {
    // How long to keep retrying a lock that another program holds.
    std::chrono::milliseconds wait{5000};
    std::chrono::milliseconds retryInterval{50};
    // A dotlock this old is stale when the mail file did not change for as long either.
    std::chrono::seconds staleAfter{300};
    // Create the mail file (with createMode) when it does not exist.
    bool create = false;
    int createMode = 0600;
};

enum class MailLockStatus {
    Locked,      // both locks held (or the write lock alone where no dotlock may be made)
    Busy,        // another program held a lock for the whole wait
    OpenFailed,  // the mail file or its dotlock could not be opened; see error
};

// Exclusive hold on a mail file while we rewrite or append to it: first the dotlock
// FILE.lock, then an OFD write lock on the file itself, the order the other mail tools of
// the system use. Both go when the object does.
class MailLock {
  public:
    MailLock() = default;
    ~MailLock();
    MailLock(const MailLock&) = delete;
    MailLock& operator=(const MailLock&) = delete;

    MailLockStatus Acquire(const std::string& path, const MailLockOptions& options = {});
    void Release();

    bool IsHeld() const { return m_file.IsOpen(); }
    // The locked file, open for reading and writing. Closing it would drop the write lock.
    File& LockedFile() { return m_file; }
    bool HasDotlock() const { return !m_dotlockPath.empty(); }
    bool CreatedFile() const { return m_createdFile; }
    // errno of the failure when Acquire answered OpenFailed.
    int Error() const { return m_error; }

  private:
    enum class DotlockStep { Taken, NotPermitted, Busy, Failed };
    DotlockStep TryDotlock(const std::string& path, const MailLockOptions& options);
    bool DotlockIsStale(const std::string& path, const MailLockOptions& options) const;
    void RemoveDotlock();

    File m_file;
    std::string m_dotlockPath;
    dev_t m_dotlockDevice = 0;
    ino_t m_dotlockInode = 0;
    bool m_createdFile = false;
    int m_error = 0;
};

}  // namespace tolva
