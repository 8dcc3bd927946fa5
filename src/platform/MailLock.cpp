// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MailLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace tolva {

namespace {

using Clock = std::chrono::steady_clock;

// The dotlocks this process holds now. One that names our pid and is not among them was left
// by an earlier process that had the same pid: a run of ours that was killed.
std::mutex g_heldMutex;
std::set<std::pair<dev_t, ino_t>> g_held;

bool HeldByThisProcess(const struct stat& lock) {
    std::lock_guard<std::mutex> guard(g_heldMutex);
    return g_held.count({lock.st_dev, lock.st_ino}) > 0;
}

void NoteHeld(dev_t device, ino_t inode, bool held) {
    std::lock_guard<std::mutex> guard(g_heldMutex);
    if (held) {
        g_held.insert({device, inode});
    } else {
        g_held.erase({device, inode});
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool OlderThan(const struct timespec& when, std::chrono::seconds age) {
    return std::time(nullptr) - when.tv_sec > age.count();
}

bool IsHeldElsewhere(int error) {
    return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

// An fcntl lock owned by the open file description (OFD), so it conflicts with every other
// opener, in this process too. errno tells why not.
bool TryFcntlLock(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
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

bool TryFlock(int fd, int operation) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InDirectory(const std::string& dir, const std::string& base) {
    return dir == "/" ? "/" + base : dir + "/" + base;
}

// The dotlocks to take: one per name the file goes by here. The name as given counts once
// its directory is resolved, so "inbox" and "/home/u/inbox" are one name, while a link to
// the mail file (or to a directory on its way) gives a second one.
std::vector<std::string> DotlockNames(const std::string& path) {
    std::vector<std::string> names = {path + ".lock"};
    const std::string given = InDirectory(ResolvedPath(DirectoryOf(path)), BaseName(path));
    const std::string resolved = FileExists(path) ? ResolvedPath(path) : given;
    if (resolved != given) {
        names.push_back(resolved + ".lock");
    }
    return names;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Opens the mail file for reading and writing; creates it when asked and missing. A link to a
// missing file is refused rather than make the file somewhere it points.
File::Checked OpenMailFile(const std::string& path, bool create, int mode) {
    return File::OpenChecked(path, create ? FileUse::WriteOrCreate : FileUse::Write, mode);
}

// A process id is only worth checking where every locker runs on this machine: on a network
// file system the dotlock may come from another host.
bool OnLocalFileSystem(const std::string& path) {
    struct statfs fs;
    if (::statfs(DirectoryOf(path).c_str(), &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x5346414F:  // AFS
        case 0x00C36400:  // Ceph
        case 0x73757245:  // Coda
        case 0x65735546:  // FUSE (sshfs and the like)
            return false;
        default:
            return true;
    }
}

// The process id written in a dotlock as decimal digits (with blanks or a line end around
// them), or 0 when the lock holds anything else (many tools leave it empty or write "0").
pid_t HolderPid(const File& lock) {
    char text[32];
    const int64_t got = lock.ReadSomeAt(0, text, sizeof text);
    if (got <= 0 || got == static_cast<int64_t>(sizeof text)) {
        return 0;
    }
    int64_t pid = 0;
    bool digits = false;
    bool done = false;
    for (int64_t i = 0; i < got; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9' && !done) {
            digits = true;
            pid = pid * 10 + (c - '0');
            if (pid > 0x7fffffff) {
                return 0;
            }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            done = digits;
        } else {
            return 0;
        }
    }
    return static_cast<pid_t>(pid);
}

// Whether a dotlock left by another holder may be taken away: its holder is gone from this
// host, or it is old and the mail file has not changed for as long.
bool DotlockIsStale(const std::string& lockPath, const std::string& mailPath,
                    const MailLockOptions& options, struct stat& lockStat) {
    File lock = File::OpenRegularRead(lockPath, File::Links::Refuse);
    if (!lock.IsOpen() || ::fstat(lock.Fd(), &lockStat) != 0) {
        return false;  // gone meanwhile (the next try takes it), or not a lock we understand
    }
    const pid_t pid = HolderPid(lock);
    const bool gone = pid > 0 && ((pid == ::getpid() && !HeldByThisProcess(lockStat)) ||
                                  (::kill(pid, 0) != 0 && errno == ESRCH));
    if (gone && OnLocalFileSystem(lockPath)) {
        return true;
    }
    if (!OlderThan(lockStat.st_mtim, options.staleAfter)) {
        return false;
    }
    // A holder that is still at work changes the mail file.
    struct stat mail;
    return ::stat(mailPath.c_str(), &mail) != 0 || OlderThan(mail.st_mtim, options.staleAfter);
}

// Removes the dotlock judged stale, unless another program has put a new one in its place.
// False when it is still there: one we may not remove (another user's, in a sticky folder)
// is held as long as it stays.
bool RemoveStaleDotlock(const std::string& lockPath, const struct stat& judged) {
    struct stat now;
    if (::lstat(lockPath.c_str(), &now) != 0 || !SameFile(now, judged)) {
        return true;
    }
    return ::unlink(lockPath.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

MailLock::~MailLock() {
    Release();
}

void MailLock::Release() {
    // The dotlock first: it is the lock a killed holder leaves behind.
    RemoveDotlocks();
    m_file.Close();  // drops the fcntl and flock locks
    m_createdFile = false;
}

void RemoveStaleDotlocks(const std::string& path, const MailLockOptions& options) {
    for (const std::string& lockPath : DotlockNames(path)) {
        struct stat judged;
        if (Exists(lockPath) && DotlockIsStale(lockPath, path, options, judged)) {
            RemoveStaleDotlock(lockPath, judged);
        }
    }
}

bool DotlockHeld(const std::string& path, const MailLockOptions& options) {
    for (const std::string& lockPath : DotlockNames(path)) {
        struct stat judged;
        if (Exists(lockPath) && !DotlockIsStale(lockPath, path, options, judged)) {
            return true;
        }
    }
    return false;
}

MailLockStatus MailLock::Acquire(const std::string& path, const MailLockOptions& options) {
    Release();
    m_error = 0;
    m_stopped = false;
    m_refusal = {};
    const Clock::time_point deadline = Clock::now() + options.wait;
    for (;;) {
        switch (TryOnce(path, options)) {
            case Attempt::Locked:
                return MailLockStatus::Locked;
            case Attempt::Failed:
                return MailLockStatus::OpenFailed;
            case Attempt::Busy:
                break;
        }
        if (Clock::now() >= deadline) {
            return MailLockStatus::Busy;
        }
        if (options.stillWaiting && !options.stillWaiting()) {
            m_stopped = true;
            return MailLockStatus::Busy;
        }
        std::this_thread::sleep_for(options.retryInterval);
    }
}

MailLock::Attempt MailLock::TryOnce(const std::string& path, const MailLockOptions& options) {
    // The dotlocks last, so that a holder that is killed leaves one behind for as short a time
    // as the save allows (the file locks go with the process); but a file we may have to make
    // is made under the dotlock only, where a peer that knows no other lock looks.
    const bool dotlockFirst = options.create && !Exists(path);
    auto takeDotlocks = [&]() {
        for (const std::string& lockPath : DotlockNames(path)) {
            switch (TryDotlock(lockPath, path, options)) {
                case DotlockStep::Taken:
                case DotlockStep::NotPermitted:
                    break;
                case DotlockStep::Busy:
                    RemoveDotlocks();
                    return Attempt::Busy;
                case DotlockStep::Failed:
                    RemoveDotlocks();
                    return Attempt::Failed;
            }
        }
        return Attempt::Locked;
    };
    if (dotlockFirst) {
        if (Attempt taken = takeDotlocks(); taken != Attempt::Locked) {
            return taken;
        }
    }
    File::Checked mailFile = OpenMailFile(path, options.create, options.createMode);
    if (!mailFile.IsOpen()) {
        m_error = mailFile.refusal.error;
        m_refusal = mailFile.refusal;
        RemoveDotlocks();
        return Attempt::Failed;
    }
    File file = std::move(mailFile.file);
    const bool created = mailFile.created;
    const bool fcntlLocked = TryFcntlLock(file.Fd(), F_WRLCK);
    const int fcntlError = fcntlLocked ? 0 : errno;
    if (!fcntlLocked && IsHeldElsewhere(fcntlError)) {
        RemoveDotlocks();
        return Attempt::Busy;
    }
    const bool flocked = TryFlock(file.Fd(), LOCK_EX);
    if (!flocked && IsHeldElsewhere(errno)) {
        RemoveDotlocks();
        return Attempt::Busy;
    }
    if (!dotlockFirst) {
        if (Attempt taken = takeDotlocks(); taken != Attempt::Locked) {
            return taken;
        }
    }
    // Without fcntl or flock on this file system the dotlock alone guards the file; without
    // any of the three we cannot lock it at all.
    if (!fcntlLocked && !flocked && !HasDotlock()) {
        m_error = fcntlError;
        RemoveDotlocks();
        return Attempt::Failed;
    }
    // The file may have been replaced (renamed over) while we waited for its lock; then the
    // lock guards a file nobody will read again. Lock the one that is there now.
    struct stat opened, current;
    if (::fstat(file.Fd(), &opened) != 0 || ::stat(path.c_str(), &current) != 0 ||
        !SameFile(opened, current)) {
        RemoveDotlocks();
        return Attempt::Busy;
    }
    m_file = std::move(file);
    m_createdFile = created;
    return Attempt::Locked;
}

MailLock::DotlockStep MailLock::TryDotlock(const std::string& lockPath, const std::string& mailPath,
                                           const MailLockOptions& options) {
    for (;;) {
        File lock = File::OpenChecked(lockPath, FileUse::Create, 0644).file;
        if (lock.IsOpen()) {
            struct stat st;
            if (::fstat(lock.Fd(), &st) != 0) {
                m_error = errno;
                ::unlink(lockPath.c_str());
                return DotlockStep::Failed;
            }
            // The holder's pid, as other tools write it, so a lock left by a crash is known as
            // stale at once (a raw write keeps it out of the file layer's fault counting).
            const std::string pid = std::to_string(::getpid()) + "\n";
            [[maybe_unused]] ssize_t ignored = ::write(lock.Fd(), pid.data(), pid.size());
            m_dotlocks.push_back({lockPath, st.st_dev, st.st_ino});
            NoteHeld(st.st_dev, st.st_ino, true);
            return DotlockStep::Taken;
        }
        int error = LastError();
        // No dotlock can be made here (a spool that is not ours to write, or a name too long
        // for ".lock" to fit): the file locks alone guard the file, as for every other tool.
        if (error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG) {
            return DotlockStep::NotPermitted;
        }
        if (error != EEXIST) {
            m_error = error;
            return DotlockStep::Failed;
        }
        struct stat judged;
        if (DotlockIsStale(lockPath, mailPath, options, judged)) {
            if (!RemoveStaleDotlock(lockPath, judged)) {
                return DotlockStep::Busy;
            }
        } else if (Exists(lockPath)) {
            return DotlockStep::Busy;
        }
    }
}

void MailLock::RemoveDotlocks() {
    // Only our own: a lock judged stale and taken over by another program stays.
    for (const Dotlock& dotlock : m_dotlocks) {
        NoteHeld(dotlock.device, dotlock.inode, false);
        struct stat st;
        if (::lstat(dotlock.path.c_str(), &st) == 0 && st.st_dev == dotlock.device &&
            st.st_ino == dotlock.inode) {
            ::unlink(dotlock.path.c_str());
        }
    }
    m_dotlocks.clear();
}

bool LockForReading(File& file, std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    bool fcntlLocked = false;
    bool flocked = false;
    for (;;) {
        if (!fcntlLocked) {
            fcntlLocked = TryFcntlLock(file.Fd(), F_RDLCK) || !IsHeldElsewhere(errno);
        }
        if (fcntlLocked && !flocked) {
            flocked = TryFlock(file.Fd(), LOCK_SH) || !IsHeldElsewhere(errno);
        }
        if (fcntlLocked && flocked) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tolva
