// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/MailLock.h"

namespace tolva {

// The child exits 1 without calling ready when MailLock does not report Locked; otherwise it calls
// ready, holds the lock until released, and exits 0.
ChildProcess HoldMailLock(const std::string& path) {
    return ChildProcess([path](auto ready, auto waitForRelease) {
        MailLock lock;
        if (lock.Acquire(path) != MailLockStatus::Locked) {
            return 1;
        }
        ready();
        waitForRelease();
        return 0;
    });
}

ChildProcess HoldFcntlLock(const std::string& path, const std::function<bool()>& beforeExit) {
    return ChildProcess([path, beforeExit](auto ready, auto waitForRelease) {
        int fd = ::open(path.c_str(), O_RDWR);
        // A zeroed flock means whence SEEK_SET, start 0 and length 0, and length 0 reaches past
        // the end, so the write lock covers the whole file.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        // F_SETLK does not wait. If another process holds a conflicting lock, the child exits 1 at
        // once instead of blocking, and a file that failed to open gives the same 1.
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) {
            return 1;
        }
        ready();
        waitForRelease();
        // Exit 0 with no beforeExit or when it answers true, and 2 when it answers false. The fd
        // is never closed before this return, so the lock is still held while beforeExit runs.
        return !beforeExit || beforeExit() ? 0 : 2;
    });
}

ChildProcess HoldFlock(const std::string& path) {
    return ChildProcess([path](auto ready, auto waitForRelease) {
        int fd = ::open(path.c_str(), O_RDWR);
        // LOCK_NB makes an exclusive flock already held elsewhere fail at once, so the child exits
        // 1 instead of waiting.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            return 1;
        }
        ready();
        waitForRelease();
        return 0;
    });
}

bool DeliverLikeProcmail(const std::string& path, const std::string& text,
                         std::chrono::microseconds pause) {
    const std::string dotlock = path + ".lock";
    // The name is unique per process, so link() can make the dotlock in one step; link fails with
    // EEXIST while another holder's FILE.lock exists.
    const std::string unique = path + ".tmp" + std::to_string(::getpid());
    // O_EXCL fails if a file of this name is left over, and mode 0444 makes the file read-only.
    const int tmp = ::open(unique.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (tmp < 0 || ::write(tmp, "0", 1) != 1) {
        return false;
    }
    ::close(tmp);
    // Retries every millisecond while the dotlock exists. Any other error removes the temporary
    // name and fails with no dotlock made.
    while (::link(unique.c_str(), dotlock.c_str()) != 0) {
        if (errno != EEXIST) {
            ::unlink(unique.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::unlink(unique.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock starts at the current end, and length 0 extends it past the end, so it covers the
    // bytes about to be appended. A 500-byte file gives l_start 500.
    lock.l_start = fd < 0 ? 0 : ::lseek(fd, 0, SEEK_END);
    // Empty text counts as failure here, which also keeps text.size() - 1 below from wrapping
    // around.
    bool ok = fd >= 0 && !text.empty();
    // F_SETLKW blocks while another process holds an overlapping lock. Only EINTR retries; any
    // other error ends the delivery as failed.
    while (ok && ::fcntl(fd, F_SETLKW, &lock) != 0) {
        ok = errno == EINTR;
    }
    // One byte, then pause, then the rest: while both locks are held, another process can see the
    // message half written.
    ok = ok && ::write(fd, text.data(), 1) == 1;
    if (ok) {
        std::this_thread::sleep_for(pause);
        const ssize_t rest = static_cast<ssize_t>(text.size() - 1);
        ok = ::write(fd, text.data() + 1, static_cast<size_t>(rest)) == rest;
    }
    // The fcntl unlock and close happen only when the open succeeded. The dotlock is removed on
    // every path past the link loop, even after a failed write.
    if (fd >= 0) {
        lock.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &lock);
        ::close(fd);
    }
    ::unlink(dotlock.c_str());
    return ok;
}

}  // namespace tolva
