#include "platform/MailLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

namespace tolva {

namespace {

using Clock = std::chrono::steady_clock;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool OlderThan(const struct timespec& when, std::chrono::seconds age) {
    return std::time(nullptr) - when.tv_sec > age.count();
}

bool TryWriteLock(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, also as it grows
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens the mail file for reading and writing; creates it when asked and missing.
File OpenMailFile(const std::string& path, bool create, int mode, bool& created) {
    created = false;
    for (;;) {
        File file = File::OpenReadWrite(path);
        if (file.IsOpen() || LastError() != ENOENT || !create) {
            return file;
        }
        file = File::CreateExclusive(path, mode);
        if (file.IsOpen()) {
            // CreateExclusive opens write-only; the lock holder also reads the file.
            file = File::OpenReadWrite(path);
            created = file.IsOpen();
            return file;
        }
        // A link to a missing file is there (EEXIST) yet cannot be opened (ENOENT) however
        // often we try: refuse it rather than make the file somewhere it points.
        if (LastError() != EEXIST || IsSymbolicLink(path)) {
            return file;
        }
    }
}

}  // namespace

MailLock::~MailLock() {
    Release();
}

void MailLock::Release() {
    m_file.Close();  // drops the write lock
    RemoveDotlock();
    m_createdFile = false;
}

MailLockStatus MailLock::Acquire(const std::string& path, const MailLockOptions& options) {
    Release();
    m_error = 0;
    const Clock::time_point deadline = Clock::now() + options.wait;

    for (;;) {
        DotlockStep step = TryDotlock(path, options);
        if (step == DotlockStep::Taken || step == DotlockStep::NotPermitted) {
            break;
        }
        if (step == DotlockStep::Failed) {
            return MailLockStatus::OpenFailed;
        }
        if (Clock::now() >= deadline) {
            return MailLockStatus::Busy;
        }
        std::this_thread::sleep_for(options.retryInterval);
    }

    for (;;) {
        bool created = false;
        File file = OpenMailFile(path, options.create, options.createMode, created);
        if (!file.IsOpen()) {
            m_error = LastError();
            RemoveDotlock();
            return MailLockStatus::OpenFailed;
        }
        while (!TryWriteLock(file.Fd())) {
            int error = errno;
            bool held = error == EAGAIN || error == EACCES;
            if (!held && HasDotlock()) {
                break;  // no fcntl locks on this file system: the dotlock alone guards it
            }
            if (!held) {
                m_error = error;
                RemoveDotlock();
                return MailLockStatus::OpenFailed;
            }
            if (Clock::now() >= deadline) {
                RemoveDotlock();
                return MailLockStatus::Busy;
            }
            std::this_thread::sleep_for(options.retryInterval);
        }
        // The file may have been replaced (renamed over) while we waited for its lock; then
        // the lock guards a file nobody will read again. Lock the one that is there now.
        struct stat opened, current;
        if (::fstat(file.Fd(), &opened) == 0 && ::stat(path.c_str(), &current) == 0 &&
            SameFile(opened, current)) {
            m_file = std::move(file);
            m_createdFile = created;
            return MailLockStatus::Locked;
        }
        if (Clock::now() >= deadline) {
            RemoveDotlock();
            return MailLockStatus::Busy;
        }
    }
}

MailLock::DotlockStep MailLock::TryDotlock(const std::string& path,
                                           const MailLockOptions& options) {
    const std::string lockPath = path + ".lock";
    for (;;) {
        File lock = File::CreateExclusive(lockPath, 0644);
        if (lock.IsOpen()) {
            struct stat st;
            if (::fstat(lock.Fd(), &st) != 0) {
                m_error = errno;
                ::unlink(lockPath.c_str());
                return DotlockStep::Failed;
            }
            // The holder's pid, as other tools write it; the lock works without it too (and
            // a raw write keeps it out of the file layer's fault counting).
            const std::string pid = std::to_string(::getpid()) + "\n";
            [[maybe_unused]] ssize_t ignored = ::write(lock.Fd(), pid.data(), pid.size());
            m_dotlockPath = lockPath;
            m_dotlockDevice = st.st_dev;
            m_dotlockInode = st.st_ino;
            return DotlockStep::Taken;
        }
        int error = LastError();
        if (error == EACCES || error == EPERM || error == EROFS) {
            return DotlockStep::NotPermitted;
        }
        if (error != EEXIST) {
            m_error = error;
            return DotlockStep::Failed;
        }
        if (!DotlockIsStale(path, options)) {
            return DotlockStep::Busy;
        }
        ::unlink(lockPath.c_str());
    }
}

bool MailLock::DotlockIsStale(const std::string& path, const MailLockOptions& options) const {
    struct stat lock, mail;
    if (::stat((path + ".lock").c_str(), &lock) != 0) {
        return false;  // gone meanwhile: the next try takes it
    }
    if (!OlderThan(lock.st_mtim, options.staleAfter)) {
        return false;
    }
    // A holder that is still at work changes the mail file.
    return ::stat(path.c_str(), &mail) != 0 || OlderThan(mail.st_mtim, options.staleAfter);
}

void MailLock::RemoveDotlock() {
    if (m_dotlockPath.empty()) {
        return;
    }
    // Only our own: a lock judged stale and taken over by another program stays.
    struct stat st;
    if (::stat(m_dotlockPath.c_str(), &st) == 0 && st.st_dev == m_dotlockDevice &&
        st.st_ino == m_dotlockInode) {
        ::unlink(m_dotlockPath.c_str());
    }
    m_dotlockPath.clear();
}

}  // namespace tolva
