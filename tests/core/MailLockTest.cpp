#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "ChildProcess.h"
#include "LockHolder.h"
#include "TempDir.h"
#include "platform/MailLock.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

MailLockOptions ShortWait() {
    MailLockOptions options;
    options.wait = 200ms;
    options.retryInterval = 10ms;
    return options;
}

void SetAge(const std::string& path, int seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Waits for the lock (up to 3 s) while the holder lets go after 100 ms.
MailLockStatus AcquireWhileHolderLetsGo(MailLock& lock, const std::string& mail,
                                        ChildProcess& holder) {
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        holder.Release();
    });
    MailLockOptions options = ShortWait();
    options.wait = 3s;
    MailLockStatus status = lock.Acquire(mail, options);
    releaser.join();
    return status;
}

}  // namespace

TEST(MailLock, TakesDotlockThenWriteLockAndReleasesBoth) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "From a\n");
    {
        MailLock lock;
        ASSERT_EQ(lock.Acquire(mail), MailLockStatus::Locked);
        EXPECT_TRUE(lock.HasDotlock());
        EXPECT_EQ(TempDir::Read(mail + ".lock"), std::to_string(::getpid()) + "\n");
        EXPECT_FALSE(lock.CreatedFile());
        // Another open file description of ours is shut out by the write lock as well.
        int other = ::open(mail.c_str(), O_RDWR);
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        EXPECT_NE(::fcntl(other, F_OFD_SETLK, &probe), 0);
        ::close(other);
    }
    EXPECT_FALSE(FileExists(mail + ".lock"));
    EXPECT_EQ(TempDir::Read(mail), "From a\n");
}

TEST(MailLock, AnotherHolderMakesUsGiveUpAfterTheWaitAndLeaveNothingBehind) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "x");
    for (bool fcntlOnly : {false, true}) {
        SCOPED_TRACE(fcntlOnly ? "fcntl-only holder" : "dotlock holder");
        ChildProcess holder = fcntlOnly ? HoldFcntlLock(mail) : HoldMailLock(mail);
        MailLock lock;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lock.Acquire(mail, ShortWait()), MailLockStatus::Busy);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        EXPECT_FALSE(lock.IsHeld());
        // A dotlock of ours must not outlive the attempt; the holder's own stays.
        EXPECT_EQ(FileExists(mail + ".lock"), !fcntlOnly);
        EXPECT_EQ(holder.Release(), 0);
        EXPECT_EQ(lock.Acquire(mail, ShortWait()), MailLockStatus::Locked);
    }
}

TEST(MailLock, WaitsForAHolderThatFinishesWithinTheWait) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "x");
    ChildProcess holder = HoldMailLock(mail);
    MailLock lock;
    EXPECT_EQ(AcquireWhileHolderLetsGo(lock, mail, holder), MailLockStatus::Locked);
}

TEST(MailLock, OldDotlockIsStaleOnlyWhileTheMailFileDidNotChange) {
    struct Case {
        const char* name;
        int lockAge;
        int mailAge;
        MailLockStatus expected;
    };
    const Case cases[] = {
        {"both older than 5 minutes", 301, 400, MailLockStatus::Locked},
        {"mail file changed lately", 400, 10, MailLockStatus::Busy},
        {"young dotlock", 60, 400, MailLockStatus::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string mail = dir.Write("inbox", "x");
        dir.Write("inbox.lock", "999999\n");
        SetAge(mail + ".lock", c.lockAge);
        SetAge(mail, c.mailAge);
        MailLock lock;
        EXPECT_EQ(lock.Acquire(mail, ShortWait()), c.expected);
        EXPECT_TRUE(FileExists(mail + ".lock"));
    }
}

TEST(MailLock, WithoutRightsForTheDotlockTheWriteLockAloneIsTaken) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "x");
    // A spool: the directory is not ours to write, the mail file is.
    ASSERT_EQ(::chown(mail.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    int code = RunInChild([&] {
        if (!DropRootPrivileges()) {
            return 2;
        }
        MailLock lock;
        if (lock.Acquire(mail, ShortWait()) != MailLockStatus::Locked) {
            return 3;
        }
        return lock.HasDotlock() || FileExists(mail + ".lock") ? 4 : 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(MailLock, MissingFileIsAnOpenFailureUnlessAskedToCreateIt) {
    TempDir dir;
    std::string mail = dir.File("new");
    MailLock lock;
    EXPECT_EQ(lock.Acquire(mail, ShortWait()), MailLockStatus::OpenFailed);
    EXPECT_EQ(lock.Error(), ENOENT);
    EXPECT_FALSE(FileExists(mail + ".lock"));

    MailLockOptions create = ShortWait();
    create.create = true;
    ASSERT_EQ(lock.Acquire(mail, create), MailLockStatus::Locked);
    EXPECT_TRUE(lock.CreatedFile());
    struct stat st;
    ASSERT_EQ(::stat(mail.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MailLock, LinkToAMissingFileIsRefusedNotRetriedForever) {
    TempDir dir;
    const std::string link = dir.File("link");
    ASSERT_EQ(::symlink(dir.File("gone").c_str(), link.c_str()), 0);
    // In a child, so that a lock that never answers fails the test instead of hanging it.
    const int code = RunInChild([&] {
        ::alarm(5);
        MailLockOptions create = ShortWait();
        create.create = true;
        MailLock lock;
        return lock.Acquire(link, create) == MailLockStatus::OpenFailed ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(FileExists(dir.File("gone")));
    EXPECT_FALSE(FileExists(link + ".lock"));
}

TEST(MailLock, FileReplacedWhileWaitingIsLockedAnew) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "old");
    std::string replacement = dir.Write("next", "new");
    // An fcntl-only program holds the old file, then renames a new one over it and quits.
    ChildProcess holder =
        HoldFcntlLock(mail, [&] { return ::rename(replacement.c_str(), mail.c_str()) == 0; });
    MailLock lock;
    ASSERT_EQ(AcquireWhileHolderLetsGo(lock, mail, holder), MailLockStatus::Locked);
    char buffer[3];
    ASSERT_TRUE(lock.LockedFile().ReadAt(0, buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "new");
}
