// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockHolder.h"

#include <fcntl.h>
#include <sys/file.h>

#include "platform/MailLock.h"

namespace tolva {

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
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) {
            return 1;
        }
        ready();
        waitForRelease();
        return !beforeExit || beforeExit() ? 0 : 2;
    });
}

ChildProcess HoldFlock(const std::string& path) {
    return ChildProcess([path](auto ready, auto waitForRelease) {
        int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            return 1;
        }
        ready();
        waitForRelease();
        return 0;
    });
}

}  // namespace tolva
