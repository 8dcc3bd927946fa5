// SPDX-License-Identifier: GPL-3.0-or-later
// What another user puts in a folder he can write never steers what we read, write, make or
// lock there, and our private folders are ours all the way up.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "ChildProcess.h"
#include "SaveAndReport.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"
#include "mailstore/MailFileRecovery.h"
#include "outgoing/SentMailCopy.h"
#include "platform/File.h"
#include "platform/MailLock.h"
#include "platform/PrivateFolder.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

// A hang is one of the faults looked for: the alarm ends the run instead.
class HangGuard {
  public:
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

const std::string kMessage =
    "From someone@example.org Mon Jan  1 10:00:00 2024\nSubject: private\n\nthe user's mail\n";
const std::string kShellLine = "echo the user's own shell file\n";

// Runs body as the second user (nobody); false when this process cannot switch users.
bool AsSecondUser(const std::function<bool()>& body) {
    return RunInChild([&] { return DropRootPrivileges() && body() ? 0 : 1; }) == 0;
}

bool CanRunAsSecondUser() {
    return ::geteuid() == 0 && AsSecondUser([] { return true; });
}

// A folder others can write, in the two ways mail folders are: /tmp-like (1777) and a spool
// of a group the second user is in (2775).
struct SharedFolder {
    TempDir dir;
    explicit SharedFolder(mode_t mode) {
        EXPECT_EQ(::chown(dir.Path().c_str(), 0, UnprivilegedGid()), 0);
        EXPECT_EQ(::chmod(dir.Path().c_str(), mode), 0);
    }
    std::string File(const std::string& name) const { return dir.File(name); }
};

struct stat StatOf(const std::string& path) {
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

}  // namespace

// Each thing the second user can plant at a name, and what each use makes of it.
TEST(FilePolicy, WhatAnotherUserPlantsInASharedFolderIsRefusedWithItsReason) {
    HangGuard guard;
    if (!CanRunAsSecondUser()) {
        GTEST_SKIP() << "needs root to run the attacker as a second user";
    }
    TempDir home;  // the user's own files, which a link might lead to
    enum class Plant { Nothing, TheirLink, OurLink, TheirFile, Fifo, HardLinkToOurs, OurDangling };
    struct Case {
        const char* name;
        Plant plant;
        FileUse use;
        RefusalKind expected;
    };
    const Case cases[] = {
        {.name = "his link, to write",
         .plant = Plant::TheirLink,
         .use = FileUse::Write,
         .expected = RefusalKind::LinkOfAnother},
        {.name = "his link, to create",
         .plant = Plant::TheirLink,
         .use = FileUse::WriteOrCreate,
         .expected = RefusalKind::LinkOfAnother},
        {.name = "his link, to read",
         .plant = Plant::TheirLink,
         .use = FileUse::Read,
         .expected = RefusalKind::LinkOfAnother},
        {.name = "our link is followed",
         .plant = Plant::OurLink,
         .use = FileUse::Write,
         .expected = RefusalKind::None},
        {.name = "his file, to write",
         .plant = Plant::TheirFile,
         .use = FileUse::WriteOrCreate,
         .expected = RefusalKind::FileOfAnother},
        {.name = "his file may be read",
         .plant = Plant::TheirFile,
         .use = FileUse::Read,
         .expected = RefusalKind::None},
        {.name = "a FIFO is never waited on",
         .plant = Plant::Fifo,
         .use = FileUse::Read,
         .expected = RefusalKind::NotRegular},
        {.name = "a second name of our file",
         .plant = Plant::HardLinkToOurs,
         .use = FileUse::Write,
         .expected = RefusalKind::OtherLinks},
        {.name = "a new file is made",
         .plant = Plant::Nothing,
         .use = FileUse::WriteOrCreate,
         .expected = RefusalKind::None},
        {.name = "our dangling link makes nothing",
         .plant = Plant::OurDangling,
         .use = FileUse::WriteOrCreate,
         .expected = RefusalKind::Failed},
        {.name = "a dotlock is made only where nothing is",
         .plant = Plant::OurLink,
         .use = FileUse::Create,
         .expected = RefusalKind::Failed},
    };
    for (mode_t folderMode : {01777, 02775}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (folderMode == 01777 ? " (1777)" : " (2775)"));
            SharedFolder shared(folderMode);
            const std::string ours = home.Write("bashrc", kShellLine);
            const std::string name = shared.File("inbox");
            switch (c.plant) {
                case Plant::Nothing:
                    break;
                case Plant::TheirLink:
                    ASSERT_TRUE(
                        AsSecondUser([&] { return ::symlink(ours.c_str(), name.c_str()) == 0; }));
                    break;
                case Plant::OurLink:
                    ASSERT_EQ(::symlink(ours.c_str(), name.c_str()), 0);
                    break;
                case Plant::TheirFile:
                    ASSERT_TRUE(AsSecondUser([&] {
                        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0666);
                        return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
                    }));
                    break;
                case Plant::Fifo:
                    ASSERT_TRUE(AsSecondUser([&] { return ::mkfifo(name.c_str(), 0666) == 0; }));
                    break;
                case Plant::HardLinkToOurs:
                    ASSERT_EQ(::link(ours.c_str(), name.c_str()), 0);
                    break;
                case Plant::OurDangling:
                    ASSERT_EQ(::symlink(home.File("missing").c_str(), name.c_str()), 0);
                    break;
            }
            File::Checked opened = File::OpenChecked(name, c.use);
            EXPECT_EQ(opened.refusal.kind, c.expected) << opened.refusal.Text();
            EXPECT_EQ(opened.IsOpen(), c.expected == RefusalKind::None);
            if (opened.IsOpen() && c.use != FileUse::Read) {
                ASSERT_TRUE(opened.file.SeekEnd() >= 0);
                ASSERT_TRUE(opened.file.WriteAll(kMessage));
            }
            if (c.expected != RefusalKind::None && c.expected != RefusalKind::Failed) {
                EXPECT_NE(opened.refusal.Text().find(name), std::string::npos);
                EXPECT_EQ(LastError(), opened.refusal.error);
            }
            const bool wroteThroughOurLink =
                c.plant == Plant::OurLink && c.expected == RefusalKind::None;
            EXPECT_EQ(TempDir::Read(ours),
                      wroteThroughOurLink ? kShellLine + kMessage : kShellLine);
            EXPECT_FALSE(FileExists(home.File("missing")));
            if (c.plant == Plant::Nothing) {
                EXPECT_TRUE(opened.created);
                EXPECT_EQ(StatOf(name).st_mode & 07777, 0600u);
            }
            ::unlink(name.c_str());
        }
    }
}

// In a folder that is ours alone, names are ours: a file of another user (root's doing) is
// written, our link followed, a file made.
TEST(FilePolicy, InAFolderOfOursAloneTheChecksStandAside) {
    TempDir dir;
    const std::string file = dir.Write("spool", "");
    ASSERT_EQ(::chown(file.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    File::Checked opened = File::OpenChecked(file, FileUse::Write);
    EXPECT_TRUE(opened.IsOpen()) << opened.refusal.Text();
    ASSERT_EQ(::link(file.c_str(), dir.File("second").c_str()), 0);
    EXPECT_TRUE(File::OpenChecked(dir.File("second"), FileUse::Write).IsOpen());
}

// The places that write mail: Move/Copy, Save As and the sent-mail copy, each at a name where
// the second user planted a link to the user's file or left a file of his own, in a 1777
// folder. Nothing is written through, nothing goes into his file, and the box says why.
TEST(FilePolicy, AppendSaveAsAndTheSentCopyNeverWriteThroughAnotherUsersNames) {
    HangGuard guard;
    if (!CanRunAsSecondUser()) {
        GTEST_SKIP() << "needs root to run the attacker as a second user";
    }
    TempDir home;
    const std::string inbox = home.Write("inbox", kMessage);
    enum class Writer { Append, SaveAs, SentCopy };
    for (Writer writer : {Writer::Append, Writer::SaveAs, Writer::SentCopy}) {
        for (bool link : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(writer)) + (link ? " link" : " file"));
            SharedFolder shared(01777);
            const std::string ours = home.Write("bashrc", kShellLine);
            const std::string target = shared.File("saved");
            ASSERT_TRUE(AsSecondUser([&] {
                if (link) {
                    return ::symlink(ours.c_str(), target.c_str()) == 0;
                }
                const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY, 0666);
                return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
            }));
            ScriptedPrompter prompter;
            MailFile doc;
            ASSERT_TRUE(doc.Open(inbox));
            switch (writer) {
                case Writer::Append: {
                    const AppendResult result = doc.AppendMessages({0}, target);
                    EXPECT_EQ(result.status, AppendResult::Status::CannotOpen);
                    ReportAppendFailure(prompter, nullptr, target, result);
                    break;
                }
                case Writer::SaveAs:
                    doc.MarkDeleted(0);
                    EXPECT_FALSE(SaveAndReport(doc, prompter, target));
                    break;
                case Writer::SentCopy: {
                    const SentMailCopy::Result result = SentMailCopy::Append(target, kMessage);
                    EXPECT_EQ(result.status, MailAppender::Status::CannotOpen);
                    EXPECT_TRUE(result.refusal.ByPolicy());
                    prompter.MessageBox(nullptr, result.refusal.Text(), "", BoxIcon::Stop,
                                        BoxButtons::Ok);
                    break;
                }
            }
            EXPECT_EQ(TempDir::Read(ours), kShellLine);
            if (!link) {
                EXPECT_EQ(TempDir::Read(target), "");
            }
            EXPECT_EQ(prompter.boxes.size(), 1u);
            if (prompter.boxes.size() != 1) {
                continue;
            }
            EXPECT_NE(prompter.boxes[0].text.find(target), std::string::npos);
            EXPECT_NE(prompter.boxes[0].text.find(link ? "symbolic link of another user"
                                                       : "belongs to another user"),
                      std::string::npos)
                << prompter.boxes[0].text;
        }
    }
}

// Another user's dotlock with a dead pid, in a 1777 folder where we may not remove it, is a
// lock held: Save gives up after the wait with the locked box, trying now and then, not in a
// busy loop.
TEST(FilePolicy, AStaleDotlockWeMayNotRemoveIsALockHeld) {
    HangGuard guard;
    if (!CanRunAsSecondUser()) {
        GTEST_SKIP() << "needs root to run the user and the lock's owner as two users";
    }
    SharedFolder shared(01777);
    const std::string mail = shared.File("inbox");
    {
        TempDir dir;
        ASSERT_TRUE(RenameFile(dir.Write("inbox", kMessage), mail));
    }
    ASSERT_EQ(::chown(mail.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const pid_t dead = [] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    // The lock's owner: any other user than the one who saves.
    const std::string lock = shared.File("inbox.lock");
    {
        TempDir dir;
        ASSERT_TRUE(RenameFile(dir.Write("lock", std::to_string(dead) + "\n"), lock));
    }
    ASSERT_EQ(::chown(lock.c_str(), UnprivilegedUid() + 1, UnprivilegedGid()), 0);

    const int code = RunInChild([&] {
        ::alarm(20);  // a busy loop never ends by itself
        if (!DropRootPrivileges()) {
            return 2;
        }
        static int tries = 0;
        SetFileChangeHook([] { ++tries; });
        MailLockOptions options;
        options.wait = 500ms;
        options.retryInterval = 50ms;
        MailLock held;
        const MailLockStatus status = held.Acquire(mail, options);
        SetFileChangeHook(nullptr);
        if (status != MailLockStatus::Busy) {
            return 3;
        }
        // A try every retryInterval, give or take: a busy loop makes thousands.
        return tries < 50 ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FileExists(lock));
    EXPECT_EQ(TempDir::Read(mail), kMessage);
}

// Every folder from "/" down to a private folder must be root's or ours and writable by
// nobody else unless sticky; the folder at fault is named, and nothing is made below it.
TEST(FilePolicy, APrivateFolderIsOursAllTheWayUp) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give folders to a second user";
    }
    struct Case {
        const char* name;
        mode_t mode;        // of the folder above the private one
        bool otherOwner;    // that folder is the second user's
        bool viaLink;       // the private folder is reached through a link in a safe folder
        const char* fault;  // empty: usable
    };
    const Case cases[] = {
        {.name = "ours", .mode = 0755, .otherOwner = false, .viaLink = false, .fault = ""},
        {.name = "sticky and open to all",
         .mode = 01777,
         .otherOwner = false,
         .viaLink = false,
         .fault = ""},
        {.name = "through our link",
         .mode = 0755,
         .otherOwner = false,
         .viaLink = true,
         .fault = ""},
        {.name = "another user's folder",
         .mode = 0755,
         .otherOwner = true,
         .viaLink = false,
         .fault = "it belongs to another user"},
        {.name = "group may write",
         .mode = 0775,
         .otherOwner = false,
         .viaLink = false,
         .fault = "other users can write to it"},
        {.name = "all may write, not sticky",
         .mode = 0777,
         .otherOwner = false,
         .viaLink = true,
         .fault = "other users can write to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string above = root.File("above");
        ASSERT_EQ(::mkdir(above.c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(above.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
        }
        std::string state = above + "/state";
        if (c.viaLink) {
            ASSERT_EQ(::symlink(above.c_str(), root.File("link").c_str()), 0);
            state = root.File("link") + "/state";
        }
        const PrivateFolderCheck check = CheckPrivateFolder(state + "/tolvamail");
        EXPECT_EQ(check.ok, std::string(c.fault).empty()) << check.Text();
        if (!check.ok) {
            EXPECT_EQ(check.folder, above);
            EXPECT_EQ(check.reason, c.fault);
            EXPECT_FALSE(FileExists(above + "/state"));  // nothing written below it
        } else {
            EXPECT_TRUE(FileExists(above + "/state/tolvamail"));
        }
    }
}

// With the state folder in a folder another user owns, a save writes nothing and its box names
// the folder and why.
TEST(FilePolicy, ASaveWithAnUnusablePrivateFolderNamesItAndWritesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to a second user";
    }
    TempDir root;
    const std::string his = root.File("his");
    ASSERT_EQ(::mkdir(his.c_str(), 0755), 0);
    ASSERT_EQ(::chown(his.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const std::string inbox = root.Write("inbox", kMessage + kMessage);
    const int code = RunInChild([&] {
        ::setenv("XDG_STATE_HOME", (his + "/state").c_str(), 1);
        ScriptedPrompter prompter;
        MailFile doc;
        if (!doc.Open(inbox)) {
            return 2;
        }
        doc.MarkDeleted(0);
        if (SaveAndReport(doc, prompter) || prompter.boxes.size() != 1) {
            return 3;
        }
        const std::string& text = prompter.boxes[0].text;
        return text.find("The folder " + his + " cannot be used: it belongs to another user") !=
                       std::string::npos
                   ? 0
                   : 4;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TempDir::Read(inbox), kMessage + kMessage);
    EXPECT_FALSE(FileExists(his + "/state"));
}

// Another user's 0644 file at the name earlier versions gave journals, next to the user's mail
// file: it is not ours (not "ours but unreadable"), named once and left alone, and saves go on.
// The user must not be root here, or every file opens.
TEST(FilePolicy, AnotherUsersFileAtAnOldJournalNameIsNotOursAndSavesGoOn) {
    if (!CanRunAsSecondUser()) {
        GTEST_SKIP() << "needs root to run the user and the file's owner as two users";
    }
    SharedFolder shared(01777);
    const std::string state = shared.File("state");
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const std::string mail = shared.File("inbox");
    const std::string his = MailFileRecovery::JournalNextTo(shared.dir.Path() + "/inbox");
    const std::string hisText = "TVJRNL2\nnot a journal of the user's";
    {
        TempDir dir;
        ASSERT_TRUE(RenameFile(dir.Write("inbox", kMessage + kMessage + kMessage), mail));
        ASSERT_TRUE(RenameFile(dir.Write("his", hisText), his));
    }
    ASSERT_EQ(::chown(mail.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ASSERT_EQ(::chmod(his.c_str(), 0644), 0);
    ASSERT_EQ(::chown(his.c_str(), UnprivilegedUid() + 1, UnprivilegedGid()), 0);

    const int code = RunInChild([&] {
        if (!DropRootPrivileges()) {
            return 2;
        }
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ScriptedPrompter prompter;
        MailFile doc;
        if (!doc.Open(mail)) {
            return 3;
        }
        for (size_t i : {0, 1}) {
            doc.MarkDeleted(0);
            if (!SaveAndReport(doc, prompter)) {
                return 4 + static_cast<int>(i);
            }
        }
        int naming = 0;
        for (const auto& box : prompter.boxes) {
            naming += box.text.find(his + " is not a journal") != std::string::npos ? 1 : 0;
        }
        return naming == 1 && prompter.boxes.size() == 1 ? 0 : 10 + naming;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TempDir::Read(mail),
              "From someone@example.org Mon Jan  1 10:00:00 2024\n"
              "Subject: private\nStatus: N\n\nthe user's mail\n");
    struct stat st = StatOf(his);
    EXPECT_EQ(st.st_uid, UnprivilegedUid() + 1);
    EXPECT_EQ(st.st_size, static_cast<off_t>(hisText.size()));
}
