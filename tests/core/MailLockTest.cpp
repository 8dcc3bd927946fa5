// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "ChildProcess.h"
#include "LockHolder.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"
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

TEST(MailLock, TakesWriteLockAndDotlockAndReleasesBoth) {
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
        // Our pid in it, but held by this very process: not left by a killed run.
        RemoveStaleDotlocks(mail);
        EXPECT_TRUE(FileExists(mail + ".lock"));
    }
    EXPECT_FALSE(FileExists(mail + ".lock"));
    EXPECT_EQ(TempDir::Read(mail), "From a\n");
}

TEST(MailLock, AnotherHolderMakesUsGiveUpAfterTheWaitAndLeaveNothingBehind) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "x");
    struct Case {
        const char* name;
        ChildProcess (*hold)(const std::string&);
        bool holdsDotlock;
    };
    const Case cases[] = {
        {"all our locks", [](const std::string& p) { return HoldMailLock(p); }, true},
        {"fcntl alone", [](const std::string& p) { return HoldFcntlLock(p); }, false},
        {"flock alone", HoldFlock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess holder = c.hold(mail);
        MailLock lock;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lock.Acquire(mail, ShortWait()), MailLockStatus::Busy);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        EXPECT_FALSE(lock.IsHeld());
        // A dotlock of ours must not outlive the attempt; the holder's own stays.
        EXPECT_EQ(FileExists(mail + ".lock"), c.holdsDotlock);
        EXPECT_EQ(holder.Release(), 0);
        EXPECT_EQ(lock.Acquire(mail, ShortWait()), MailLockStatus::Locked);
    }
}

TEST(MailLock, ScanWaitsForADeliveryUnderWayOrReadsWhatIsThereAfterAMoment) {
    TempDir dir;
    const std::string mail = dir.Write("inbox", "From a\nSubject: one\n\nbody\n");
    // A delivery agent holds the file and has written half of the next message.
    auto deliver = [&](auto ready, auto waitForRelease) {
        const int fd = ::open(mail.c_str(), O_RDWR | O_APPEND);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0 ||
            ::write(fd, "From b\nSubject: tw", 18) != 18) {
            return 1;
        }
        ready();
        waitForRelease();
        return ::write(fd, "o\n\nbody\n", 8) == 8 ? 0 : 2;
    };
    {
        ChildProcess holder(deliver);
        std::thread releaser([&] {
            std::this_thread::sleep_for(100ms);
            holder.Release();
        });
        MailFile document;
        ASSERT_TRUE(document.Open(mail));
        releaser.join();
        ASSERT_EQ(document.Count(), 2u);
        EXPECT_EQ(document.MessageAt(1).Subject(), "two");
    }
    // A writer that does not finish is not waited for without end.
    ChildProcess holder(deliver);
    MailFile document;
    ASSERT_TRUE(document.Open(mail));
    EXPECT_EQ(document.Count(), 3u);
    EXPECT_EQ(holder.Release(), 0);
}

TEST(MailLock, WaitsForAHolderThatFinishesWithinTheWait) {
    TempDir dir;
    std::string mail = dir.Write("inbox", "x");
    ChildProcess holder = HoldMailLock(mail);
    MailLock lock;
    EXPECT_EQ(AcquireWhileHolderLetsGo(lock, mail, holder), MailLockStatus::Locked);
}

TEST(MailLock, DotlockOfAGoneHolderIsStaleAtOnceAnOldOneOnlyWhileTheMailFileRests) {
    // Our own pid in a dotlock this process does not hold: a run of ours that was killed.
    const std::string ours = std::to_string(::getpid()) + "\n";
    const std::string live = std::to_string(::getppid()) + "\n";
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    struct Case {
        const char* name;
        std::string contents;
        int lockAge;
        int mailAge;
        MailLockStatus expected;
    };
    const Case cases[] = {
        {"holder gone", std::to_string(gone) + "\n", 0, 0, MailLockStatus::Locked},
        {"holder gone, no line end", std::to_string(gone), 0, 0, MailLockStatus::Locked},
        {"holder running", live, 0, 0, MailLockStatus::Busy},
        {"our pid, from a killed run", ours, 0, 0, MailLockStatus::Locked},
        {"no pid: \"0\" as procmail writes", "0", 0, 0, MailLockStatus::Busy},
        {"no pid: empty", "", 0, 0, MailLockStatus::Busy},
        {"not a pid", std::to_string(gone) + "x\n", 0, 0, MailLockStatus::Busy},
        {"holder running, both older than 5 minutes", live, 301, 400, MailLockStatus::Locked},
        {"no pid, both older than 5 minutes", "", 301, 400, MailLockStatus::Locked},
        {"no pid, mail file changed lately", "", 400, 10, MailLockStatus::Busy},
        {"no pid, young dotlock", "", 60, 400, MailLockStatus::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string mail = dir.Write("inbox", "x");
        dir.Write("inbox.lock", c.contents);
        SetAge(mail + ".lock", c.lockAge);
        SetAge(mail, c.mailAge);
        MailLock lock;
        EXPECT_EQ(lock.Acquire(mail, ShortWait()), c.expected);
        // Taken over, the dotlock is ours; otherwise the holder's is left as it was.
        EXPECT_EQ(TempDir::Read(mail + ".lock"),
                  c.expected == MailLockStatus::Locked ? ours : c.contents);
    }
}

TEST(MailLock, ALinkedMailFileIsDotlockedUnderBothNamesAndAHolderOfEitherIsWaitedFor) {
    struct Case {
        const char* name;
        const char* linkTarget;  // what link/inbox (or link itself) points to
        bool linkTheDirectory;
    };
    const Case cases[] = {
        {"link to the file", "../real/inbox", false},
        {"link to its directory", "real", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
        const std::string real = dir.Write("real/inbox", "From a\n");
        const std::string viaLink = dir.File("link/inbox");
        if (c.linkTheDirectory) {
            ASSERT_EQ(::symlink(c.linkTarget, dir.File("link").c_str()), 0);
        } else {
            ASSERT_EQ(::mkdir(dir.File("link").c_str(), 0755), 0);
            ASSERT_EQ(::symlink(c.linkTarget, viaLink.c_str()), 0);
        }
        {
            MailLock lock;
            ASSERT_EQ(lock.Acquire(viaLink, ShortWait()), MailLockStatus::Locked);
            const std::string ours = std::to_string(::getpid()) + "\n";
            EXPECT_EQ(TempDir::Read(viaLink + ".lock"), ours);
            EXPECT_EQ(TempDir::Read(real + ".lock"), ours);
        }
        EXPECT_FALSE(FileExists(viaLink + ".lock"));
        EXPECT_FALSE(FileExists(real + ".lock"));

        // A peer that knows either name holds its dotlock: we wait, and take neither.
        for (const std::string& peerName : {real, viaLink}) {
            dir.Write(peerName.substr(dir.Path().size() + 1) + ".lock", "0");
            MailLock lock;
            EXPECT_EQ(lock.Acquire(viaLink, ShortWait()), MailLockStatus::Busy);
            EXPECT_EQ(TempDir::Read(peerName + ".lock"), "0");
            for (const std::string& name : {real, viaLink}) {
                EXPECT_NE(TempDir::Read(name + ".lock"), std::to_string(::getpid()) + "\n");
            }
            ASSERT_TRUE(RemoveFile(peerName + ".lock"));
        }
    }
}

TEST(MailLock, OneFileUnderTwoSpellingsOfItsNameIsOneDotlock) {
    TempDir dir;
    const std::string mail = dir.Write("inbox", "x");
    // A relative name and one with a "." step: the same dotlock as the full name, which
    // must not be taken twice (the second try would wait for ourselves).
    const int code = RunInChild([&] {
        ::alarm(5);
        if (::chdir(dir.Path().c_str()) != 0) {
            return 2;
        }
        MailLock lock;
        if (lock.Acquire("inbox", ShortWait()) != MailLockStatus::Locked) {
            return 3;
        }
        lock.Release();
        return lock.Acquire("./inbox", ShortWait()) == MailLockStatus::Locked ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(FileExists(mail + ".lock"));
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

TEST(MailLock, ANameTooLongForItsDotlockIsSavedUnderTheFileLocksAlone) {
    TempDir dir;
    const std::string mail = dir.File(std::string(255, 'm'));
    std::string messages;
    for (const char* subject : {"one", "two"}) {
        messages += std::string("From a\nSubject: ") + subject + "\n\nbody\n";
    }
    dir.Write(std::string(255, 'm'), messages);
    MailFile document;
    ASSERT_TRUE(document.Open(mail));
    document.MarkDeleted(0);
    EXPECT_TRUE(document.Save().Saved());
    const std::string saved = TempDir::Read(mail);
    EXPECT_EQ(saved.find("Subject: one"), std::string::npos);
    EXPECT_NE(saved.find("Subject: two"), std::string::npos);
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
