// SPDX-License-Identifier: GPL-3.0-or-later
// Saves killed at every change they make to a file, and saves while a program that ignores
// the locks appends: after recovery every message is there exactly once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ChildProcess.h"
#include "SaveAndReport.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"
#include "platform/PrivateFolder.h"

using namespace tolva;

namespace {

constexpr int kKilled = 128 + SIGKILL;

std::string Message(const std::string& subject, bool withStatus, size_t bodyBytes = 40) {
    return "From sender@example.org Mon Jan  1 10:00:00 2024\r\nSubject: " + subject + "\r\n" +
           (withStatus ? "Status: O\r\n" : "") + "\r\n" + std::string(bodyBytes, 'b') + "\r\n";
}

// Six messages, some without a status line; the marks make a save shrink the file (a message
// deleted), grow it (status lines added) or keep its size.
struct Shape {
    const char* name;
    std::string original;
    void (*mark)(MailFile&);
};

const Shape kShapes[] = {
    {"shrinks",
     Message("m0", true) + Message("m1", true) + Message("m2", false) + Message("m3", true),
     [](MailFile& doc) {
         doc.MarkDeleted(1);
         doc.MessageAt(3).isRead = true;
     }},
    {"grows", Message("m0", true) + Message("m1", false) + Message("m2", false),
     [](MailFile& doc) { doc.MessageAt(2).isRead = true; }},
    {"same size", Message("m0", true) + Message("m1", true) + Message("m2", true),
     [](MailFile& doc) { doc.MessageAt(1).isRead = true; }},
    {"last message deleted", Message("m0", true) + Message("m1", true),
     [](MailFile& doc) { doc.MarkDeleted(1); }},
};

const std::string kLateMail = Message("arrived after", false, 300);

int g_changesLeft = 0;
void KillAtNthChange() {
    if (--g_changesLeft == 0) {
        ::raise(SIGKILL);
    }
}

// Opens path, marks it as shape says and saves it; killed right before its nth change of a
// file (0: never). Answers the exit code, kKilled when killed.
int SaveInChild(const std::string& path, const Shape& shape, int nth, bool asUser = false) {
    return RunInChild([&] {
        if (asUser && !DropRootPrivileges()) {
            return 1;
        }
        MailFile doc;
        if (!doc.Open(path)) {
            return 1;
        }
        shape.mark(doc);
        g_changesLeft = nth;
        SetFileChangeHook(nth > 0 ? KillAtNthChange : nullptr);
        return doc.Save().Saved() ? 0 : 2;
    });
}

// Another program's delivery, the plain way, without any lock.
void AppendRaw(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

}  // namespace

TEST(MailFileSaveCrash, KilledAtEveryChangeTheSaveIsFinishedOrUndoneAndLateMailKept) {
    std::map<std::string, int> outcomes;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", shape.original);
        ASSERT_EQ(SaveInChild(path, shape, 0), 0);
        const std::string saved = TempDir::Read(path);
        ASSERT_NE(saved, shape.original);

        int nth = 1;
        for (;; ++nth) {
            SCOPED_TRACE("killed before change " + std::to_string(nth));
            dir.Write("inbox", shape.original);
            const int code = SaveInChild(path, shape, nth);
            if (code != kKilled) {
                ASSERT_EQ(code, 0);
                break;
            }
            // What another reader meets: never the saved messages with bytes of ours behind
            // the last (a cut mark, the old tail), which it would take for part of that one.
            const std::string left = TempDir::Read(path);
            if (shape.original.size() > saved.size()) {
                EXPECT_TRUE(left == shape.original || left.size() <= saved.size() ||
                            !left.starts_with(saved))
                    << left;
                EXPECT_EQ(left.find('\0'), std::string::npos) << left;
            }
            AppendRaw(path, kLateMail);
            ScriptedPrompter prompter;
            MailFile doc;
            ASSERT_TRUE(doc.Open(path));
            ReportOpenNotice(prompter, nullptr, path, doc.Notice());
            const std::string now = TempDir::Read(path);
            const bool finished = now == saved + kLateMail;
            EXPECT_TRUE(finished || now == shape.original + kLateMail) << now;
            // The dead save's dotlock and draft journal go with the Open.
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"inbox"});
            EXPECT_EQ(Entries(PrivateFolderPath()), std::vector<std::string>{});
            ++outcomes[finished ? "finished" : "undone"];
            if (doc.Notice().recovery.status == RecoveryResult::Status::Finished) {
                EXPECT_TRUE(finished);
                ASSERT_EQ(prompter.boxes.size(), 1u);
                EXPECT_TRUE(prompter.boxes[0].text.starts_with(
                    "A save of the mail file was interrupted. It has now been finished"));
            }
        }
        EXPECT_GT(nth, 8);
    }
    std::printf("[ figures  ] %d kills: %d saves finished by recovery, %d left undone\n",
                outcomes["finished"] + outcomes["undone"], outcomes["finished"],
                outcomes["undone"]);
    EXPECT_GT(outcomes["finished"], 0);
    EXPECT_GT(outcomes["undone"], 0);
}

// The same in a spool: the journal is in the private folder, and the recovery at start finds it
// there.
TEST(MailFileSaveCrash, KilledInASpoolTheJournalInThePrivateFolderFinishesTheSaveAtStart) {
    if (::geteuid() == 0 && RunInChild([] { return DropRootPrivileges() ? 0 : 1; }) != 0) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    const Shape& shape = kShapes[0];
    TempDir spool, home;
    const std::string path = spool.File("user");
    const std::string profile = home.File("profile");
    ASSERT_EQ(::chown(home.Path().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ::setenv("TOLVAMAIL_HOME", profile.c_str(), 1);
    const std::string previousState = std::getenv("XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", home.File("state").c_str(), 1);
    auto reset = [&] {
        ::chmod(spool.Path().c_str(), 0777);
        std::filesystem::remove(spool.File("user.lock"));
        spool.Write("user", shape.original);
        ASSERT_EQ(::chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
        ASSERT_EQ(::chmod(spool.Path().c_str(), 0555), 0);
    };
    reset();
    ASSERT_EQ(SaveInChild(path, shape, 0, true), 0);
    const std::string saved = TempDir::Read(path);
    const ino_t inode = [&] {
        struct stat st = {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }();

    int kills = 0, finished = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("killed before change " + std::to_string(nth));
        reset();
        const int code = SaveInChild(path, shape, nth, true);
        if (code != kKilled) {
            ASSERT_EQ(code, 0);
            break;
        }
        ++kills;
        AppendRaw(path, kLateMail);
        const int recovered = RunInChild([&] {
            if (!DropRootPrivileges()) {
                return 1;
            }
            for (const RecoveryResult& result : MailFileRecovery::RecoverAtStart()) {
                if (result.status != RecoveryResult::Status::Finished &&
                    result.status != RecoveryResult::Status::NotStarted) {
                    return 2;
                }
            }
            return 0;
        });
        EXPECT_EQ(recovered, 0);
        const std::string now = TempDir::Read(path);
        finished += now == saved + kLateMail ? 1 : 0;
        EXPECT_TRUE(now == saved + kLateMail || now == shape.original + kLateMail) << now;
        EXPECT_TRUE(Entries(home.File("state/tolvamail")).empty());
        struct stat st = {};
        ::stat(path.c_str(), &st);
        EXPECT_EQ(st.st_ino, inode);
    }
    ::unsetenv("TOLVAMAIL_HOME");
    ::setenv("XDG_STATE_HOME", previousState.c_str(), 1);
    std::printf("[ figures  ] %d kills of spool saves, %d finished at start\n", kills, finished);
    EXPECT_GT(finished, 0);
}

// A program that appends without taking any lock, right before each change a save makes:
// the save carries the message, never cuts it off, never writes it twice.
TEST(MailFileSave, MailAppendedByAProgramIgnoringTheLocksDuringTheSaveIsKept) {
    static std::string s_path;
    static int s_changesLeft = 0;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        s_path = dir.Write("inbox", shape.original);
        ASSERT_EQ(SaveInChild(s_path, shape, 0), 0);
        const std::string saved = TempDir::Read(s_path);
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE("appended before change " + std::to_string(nth));
            dir.Write("inbox", shape.original);
            MailFile doc;
            ASSERT_TRUE(doc.Open(s_path));
            shape.mark(doc);
            s_changesLeft = nth;
            SetFileChangeHook([] {
                if (--s_changesLeft == 0) {
                    const int fd = ::open(s_path.c_str(), O_WRONLY | O_APPEND);
                    const ssize_t written = ::write(fd, kLateMail.data(), kLateMail.size());
                    ::close(fd);
                    ASSERT_EQ(written, static_cast<ssize_t>(kLateMail.size()));
                }
            });
            const SaveResult result = doc.Save();
            SetFileChangeHook(nullptr);
            ASSERT_TRUE(result.Saved());
            if (s_changesLeft > 0) {
                EXPECT_EQ(TempDir::Read(s_path), saved);
                break;
            }
            EXPECT_EQ(TempDir::Read(s_path), saved + kLateMail);
            EXPECT_EQ(doc.MessageAt(doc.Count() - 1).Subject(), "arrived after");
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"inbox"});
        }
    }
}

// A journal is only ever applied to the bytes the save left: when another program rewrote the
// file after the crash (new mail arriving or not) or replaced it, the journal is kept and the
// user told. A change before the first byte the save rewrites is none of its business: kept.
TEST(MailFileSaveCrash, AJournalForAFileChangedSinceIsKeptNotApplied) {
    const Shape& shape = kShapes[0];
    struct Case {
        const char* name;
        void (*change)(const std::string& path);
    };
    // In the body of m2, which the save moves (m1 is deleted).
    static auto rewriteM2 = [](const std::string& path) {
        std::string text = TempDir::Read(path);
        text[text.find("bbbb", text.find("m2"))] = 'c';
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    const Case cases[] = {
        {"rewritten in place", [](const std::string& path) { rewriteM2(path); }},
        {"rewritten, then new mail",
         [](const std::string& path) {
             rewriteM2(path);
             AppendRaw(path, kLateMail);
         }},
        {"replaced by another file",
         [](const std::string& path) {
             std::string text = TempDir::Read(path);
             text[text.find("bbbb", text.find("m2"))] = 'c';
             std::filesystem::remove(path);
             std::ofstream(path, std::ios::binary) << text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", shape.original);
        // Kill the save once its journal stands, before the file is touched.
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const std::string journal = MailFileRecovery::JournalFor(st.st_dev, st.st_ino);
        int nth = 1;
        for (; !FileExists(journal); ++nth) {
            dir.Write("inbox", shape.original);
            ASSERT_EQ(SaveInChild(path, shape, nth), kKilled);
            std::filesystem::remove(dir.File("inbox.lock"));
        }
        c.change(path);
        const std::string changed = TempDir::Read(path);
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        ReportOpenNotice(prompter, nullptr, path, doc.Notice());
        EXPECT_EQ(TempDir::Read(path), changed);
        EXPECT_TRUE(FileExists(journal));
        EXPECT_TRUE(doc.Notice().recovery.changedSince);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text,
                  "A save of the mail file was interrupted and could not be finished: the file "
                  "was changed by another program since. The saved messages are kept in " +
                      journal + " (" + ResolvedPath(path) + ")");
        // Saving over it is refused too, until the user has dealt with the journal.
        doc.MarkDeleted(0);
        EXPECT_EQ(doc.Save().status, SaveResult::Status::Pending);
        EXPECT_EQ(TempDir::Read(path), changed);
    }
}

// Earlier runs' temporary files next to a mail file (NAME.tmpXXXXXX, ours, older than this run)
// go when the file is opened; a file of another name, another owner or from this run stays.
TEST(MailFileSaveCrash, TemporaryFilesOfEarlierRunsAreRemovedOnOpen) {
    TempDir dir;
    const std::string path = dir.Write("inbox", kShapes[0].original);
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {.name = "inbox.tmpAb12Cd", .old = true, .removed = true},
        {.name = "inbox.tmpNew123", .old = false, .removed = false},
        {.name = "other.tmpAb12Cd", .old = true, .removed = false},  // no file "other"
        {.name = "inbox.tmp-notours", .old = true, .removed = false},
    };
    for (const Case& c : cases) {
        const std::string file = dir.Write(c.name, "half a mail file");
        if (c.old) {
            struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
        }
    }
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(dir.File(c.name)), !c.removed);
    }
}

namespace {

constexpr int64_t kPage = 4096;

int64_t NextPageBoundary(int64_t at) {
    return (at / kPage + 1) * kPage;
}

// A copy a kill cuts short stops where the kernel looks for signals: between pages of the file
// it reads and between pages of the file it writes, and between the batches it moves, each
// 64 KiB from the start of the call. The copies into the mail file stop at the k-th such
// place of them all (from 0), or run in full when there are fewer.
ino_t s_mailInode = 0;
size_t s_stopsLeft = 0;
int64_t CutTheCopiesIntoTheMailFile(int targetFd, int64_t sourceOffset, int64_t targetOffset,
                                    int64_t length) {
    struct stat st = {};
    if (::fstat(targetFd, &st) != 0 || st.st_ino != s_mailInode) {
        return -1;
    }
    std::set<int64_t> stops;
    for (int64_t start : {sourceOffset, targetOffset}) {
        for (int64_t at = NextPageBoundary(start) - start; at < length; at += kPage) {
            stops.insert(at);
        }
    }
    for (int64_t at = 16 * kPage; at < length; at += 16 * kPage) {
        stops.insert(at);
    }
    if (s_stopsLeft < stops.size()) {
        return *std::next(stops.begin(), static_cast<long>(s_stopsLeft));
    }
    s_stopsLeft -= stops.size();
    return -1;
}

// A hundred messages over some thirty pages, half of them without a status line.
std::string PagesOfMail() {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += Message("p" + std::to_string(i), i % 2 == 0, 700 + 97 * (i % 7));
    }
    return text;
}

}  // namespace

// Killed while the journal's new bytes are copied into the file, at every place the copy can
// stop (where the journal's pages would end in the middle of the file's), in each copy of a growing
// and a shrinking save: the next Open finishes the save, with the mail that came since, and leaves
// nothing behind.
TEST(MailFileSaveCrash, ACopyCutShortAtAnyPageIsFinished) {
    const Shape shapes[] = {
        {"shrinks", PagesOfMail(),
         [](MailFile& doc) {
             doc.MarkDeleted(1);
             doc.MarkDeleted(30);
         }},
        {"grows", PagesOfMail(),
         [](MailFile& doc) {
             for (size_t i = 1; i < doc.Count(); i += 2) {
                 doc.MessageAt(i).isRead = true;
             }
         }},
    };
    int kills = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", shape.original);
        ASSERT_EQ(SaveInChild(path, shape, 0), 0);
        const std::string saved = TempDir::Read(path);
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        s_mailInode = st.st_ino;
        SetCopyCutHook(CutTheCopiesIntoTheMailFile);
        for (size_t stop = 0;; ++stop) {
            SCOPED_TRACE("stop " + std::to_string(stop));
            dir.Write("inbox", shape.original);
            s_stopsLeft = stop;
            const int code = SaveInChild(path, shape, 0);
            s_stopsLeft = SIZE_MAX;  // the recovery's copies here run in full
            if (code != kKilled) {
                ASSERT_EQ(code, 0);
                break;  // past the last place
            }
            ++kills;
            AppendRaw(path, kLateMail);
            ScriptedPrompter prompter;
            MailFile doc;
            ASSERT_TRUE(doc.Open(path));
            ReportOpenNotice(prompter, nullptr, path, doc.Notice());
            EXPECT_EQ(TempDir::Read(path), saved + kLateMail);
            EXPECT_EQ(doc.Notice().recovery.status, RecoveryResult::Status::Finished);
            EXPECT_EQ(prompter.boxes.size(), 1u);
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"inbox"});
            EXPECT_EQ(Entries(PrivateFolderPath()), std::vector<std::string>{});
        }
        SetCopyCutHook(nullptr);
    }
    std::printf("[ figures  ] %d copies cut short, all finished\n", kills);
    EXPECT_GT(kills, 10);
}
