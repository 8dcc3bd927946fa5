// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "TempDir.h"
#include "platform/ReplacementFile.h"

using namespace tolva;

namespace {

// The stat result is ignored; on failure the zeroed struct is returned, so comparisons against it
// fail.
struct stat StatOf(const std::string& path) {
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st;
}

// A count of 1 beside a lone target shows that no temporary file was left behind.
size_t EntriesIn(const std::string& dir) {
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// Writes contents through a replacement of target and commits it.
ReplacementFile::CommitStatus Replace(const std::string& target, const std::string& contents,
                                      const std::vector<std::string>& copyDirs = {}) {
    ReplacementFile replacement;
    // The target is opened before Begin and handed to Commit, the same order every test here
    // follows.
    File locked = File::OpenReadWrite(target);
    // A failed Begin and a failed write both come back as WriteFailed, so callers of this helper
    // cannot tell them apart.
    if (!replacement.Begin(target, copyDirs) || !replacement.Output().WriteAll(contents)) {
        return ReplacementFile::CommitStatus::WriteFailed;
    }
    return replacement.Commit(locked);
}

}  // namespace

TEST(ReplacementFile, RenamesACompleteFileOverTheTargetKeepingModeAndGroup) {
    TempDir dir;
    std::string target = dir.Write("inbox", "old contents");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The group is changed to UnprivilegedGid so that keeping the group is really checked.
    ASSERT_EQ(::chown(target.c_str(), ::geteuid(), UnprivilegedGid()), 0);
    struct stat before = StatOf(target);

    ReplacementFile replacement;
    File locked = File::OpenReadWrite(target);
    ASSERT_TRUE(replacement.Begin(target, {}));
    EXPECT_EQ(replacement.GetMode(), ReplacementFile::Mode::Rename);
    EXPECT_EQ(DirectoryOf(replacement.OutputPath()), dir.Path());
    ASSERT_TRUE(replacement.Output().WriteAll("new"));
    // Until Commit runs, the target still holds its old contents.
    EXPECT_EQ(TempDir::Read(target), "old contents");
    ASSERT_EQ(replacement.Commit(locked), ReplacementFile::CommitStatus::Done);

    struct stat after = StatOf(target);
    EXPECT_EQ(TempDir::Read(target), "new");
    // A new inode shows that the output was renamed over the target rather than copied into it.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // After the rename only the target remains; the temporary file took its name.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(ReplacementFile, FailedSyncOrRenameLeavesTheTargetAndNoTemporaryFile) {
    struct Case {
        FaultPoint point;
        ReplacementFile::CommitStatus expected;
    };
    // A failed sync maps to WriteFailed and a failed rename to RenameFailed. In both cases the
    // target keeps "old" and stays the only entry.
    for (Case c : {Case{FaultPoint::Sync, ReplacementFile::CommitStatus::WriteFailed},
                   Case{FaultPoint::Rename, ReplacementFile::CommitStatus::RenameFailed}}) {
        TempDir dir;
        std::string target = dir.Write("inbox", "old");
        InjectFault(c.point, 1);
        EXPECT_EQ(Replace(target, "new"), c.expected);
        // Faults are cleared before the checks, so they do not carry into the reads or the next
        // case.
        ClearFaults();
        EXPECT_EQ(TempDir::Read(target), "old");
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }
}

// The replacement is destroyed without Commit after a write fails with ENOSPC. Leaving the scope
// must remove its temporary file.
TEST(ReplacementFile, AbandonedAfterAWriteErrorRemovesTheTemporaryFile) {
    TempDir dir;
    std::string target = dir.Write("inbox", "old");
    {
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin(target, {}));
        // The fault is injected after Begin, so only the write fails.
        InjectFault(FaultPoint::Write, 1, ENOSPC);
        EXPECT_FALSE(replacement.Output().WriteAll("new"));
        ClearFaults();
    }
    EXPECT_EQ(TempDir::Read(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// Because the target has a second name, the rewrite goes in place. The inode is kept and the alias
// sees the new text. The shorter new contents show that the old tail was cut off. The two entries
// are the target and its alias.
TEST(ReplacementFile, HardLinkedTargetIsRewrittenInPlaceSoEveryNameSeesIt) {
    TempDir dir;
    std::string target = dir.Write("inbox", "a rather long old contents");
    ASSERT_EQ(::link(target.c_str(), dir.File("alias").c_str()), 0);
    ino_t inode = StatOf(target).st_ino;
    EXPECT_EQ(Replace(target, "short new"), ReplacementFile::CommitStatus::Done);
    EXPECT_EQ(TempDir::Read(dir.File("alias")), "short new");
    EXPECT_EQ(StatOf(target).st_ino, inode);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(ReplacementFile, SpoolDirectoryWeCannotWriteGetsAnInPlaceRewriteFromACopy) {
    TempDir spool, home;
    std::string target = spool.Write("user", "old spool contents");
    ASSERT_EQ(::chown(target.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    // With the spool directory at 0555, the child that drops root cannot create a file beside the
    // target, so Begin must place its output in copyDir.
    ASSERT_EQ(::chmod(spool.Path().c_str(), 0555), 0);
    // The home directory is given to the unprivileged user so the child can write under it.
    ASSERT_EQ(::chown(home.Path().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const std::string copyDir = home.File("profile");
    struct stat before = StatOf(target);

    // The child's exit codes mark the step that failed: 2 for dropping privileges, 3 for Begin or
    // the mode check, 4 for the write, 5 for Commit.
    int code = RunInChild([&] {
        if (!DropRootPrivileges()) {
            return 2;
        }
        ReplacementFile replacement;
        File locked = File::OpenReadWrite(target);
        if (!replacement.Begin(target, {copyDir}) ||
            replacement.GetMode() != ReplacementFile::Mode::InPlace ||
            DirectoryOf(replacement.OutputPath()) != copyDir) {
            return 3;
        }
        if (!replacement.Output().WriteAll("new, longer spool contents")) {
            return 4;
        }
        return replacement.Commit(locked) == ReplacementFile::CommitStatus::Done ? 0 : 5;
    });
    ASSERT_EQ(code, 0);
    struct stat after = StatOf(target);
    EXPECT_EQ(TempDir::Read(target), "new, longer spool contents");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // After a successful in-place commit the copy in copyDir is gone.
    EXPECT_EQ(EntriesIn(copyDir), 0u);
}

TEST(ReplacementFile, FailedInPlaceRewriteKeepsTheCompleteCopy) {
    TempDir dir;
    std::string target = dir.Write("inbox", "old contents");
    ASSERT_EQ(::link(target.c_str(), dir.File("alias").c_str()), 0);
    ReplacementFile replacement;
    File locked = File::OpenReadWrite(target);
    ASSERT_TRUE(replacement.Begin(target, {}));
    ASSERT_EQ(replacement.GetMode(), ReplacementFile::Mode::InPlace);
    ASSERT_TRUE(replacement.Output().WriteAll("new contents"));
    InjectFault(FaultPoint::Write, 1);
    // A write fault during the in-place rewrite makes Commit report RewriteFailed.
    EXPECT_EQ(replacement.Commit(locked), ReplacementFile::CommitStatus::RewriteFailed);
    ClearFaults();
    // The path is read before Abandon. The check shows that the complete copy survives Abandon
    // after a failed rewrite.
    std::string copy = replacement.OutputPath();
    replacement.Abandon();
    EXPECT_EQ(TempDir::Read(copy), "new contents");
}

// Root creates the target, so the child cannot give a new file that owner. The directory is 0777,
// so the in-place mode comes from the owner and not from a lack of write access.
TEST(ReplacementFile, OwnerThatCannotBeKeptLeadsToAnInPlaceRewrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to another user";
    }
    TempDir dir;
    std::string target = dir.Write("inbox", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    int code = RunInChild([&] {
        if (!DropRootPrivileges()) {
            return 2;
        }
        ReplacementFile replacement;
        File locked = File::OpenReadWrite(target);
        if (!replacement.Begin(target, {}) ||
            replacement.GetMode() != ReplacementFile::Mode::InPlace ||
            !replacement.Output().WriteAll("new")) {
            return 3;
        }
        return replacement.Commit(locked) == ReplacementFile::CommitStatus::Done ? 0 : 4;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(TempDir::Read(target), "new");
    // The owner stays root (uid 0), which a renamed file made by the child could not have.
    EXPECT_EQ(StatOf(target).st_uid, 0u);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}
