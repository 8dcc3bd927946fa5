// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/EntryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/File.h"

namespace tolva {

namespace {

bool LockNow(int fd) {
    int done;
    do {
        done = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

bool SameInode(int fd, const std::string& path) {
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

}  // namespace

EntryLock::~EntryLock() {
    Release();
}

EntryLock::Result EntryLock::Acquire(const std::string& path, std::chrono::seconds staleAfter) {
    Release();
    m_error = 0;
    Result result = Create(path);
    if (result == Result::Busy) {
        result = TakeOver(path, staleAfter);
    }
    if (result == Result::Taken || result == Result::TakenOver) {
        m_path = path;
    }
    return result;
}

// The new lock is flocked before its name appears, so nobody ever sees it unheld: an unnamed
// file is made in the directory, locked, then linked to the name, which fails when the name
// is taken. Where the file system cannot make unnamed files, an exclusive create and then the
// flock; the moment between is covered by the lock's age.
EntryLock::Result EntryLock::Create(const std::string& path) {
    int fd = ::open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!LockNow(fd)) {
            m_error = errno;
            ::close(fd);
            return Result::Failed;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_fd = fd;
            return Result::Taken;
        }
        m_error = errno;
        ::close(fd);
        if (m_error == EEXIST) {
            return Result::Busy;
        }
        if (m_error != ENOENT) {  // no /proc: fall back below
            return Result::Failed;
        }
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = errno;
        return errno == EEXIST ? Result::Busy : Result::Failed;
    }
    LockNow(fd);
    m_fd = fd;
    return Result::Taken;
}

EntryLock::Result EntryLock::TakeOver(const std::string& path, std::chrono::seconds staleAfter) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Gone since we tried: its holder finished; the entry is looked at again next pass.
        return Result::Busy;
    }
    struct stat status;
    const bool old = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                     std::time(nullptr) - status.st_mtime >= staleAfter.count();
    // The flock tells a holder that is still alive; and the name must still be this file, not
    // one made after its holder removed it.
    if (!old || !LockNow(fd) || !SameInode(fd, path)) {
        ::close(fd);
        return Result::Busy;
    }
    // Young again, so that nobody else takes it from us by its age.
    ::futimens(fd, nullptr);
    m_fd = fd;
    return Result::TakenOver;
}

void EntryLock::Release() {
    if (m_fd < 0) {
        return;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void EntryLock::Forget() {
    m_path.clear();
    Release();
}

}  // namespace tolva
