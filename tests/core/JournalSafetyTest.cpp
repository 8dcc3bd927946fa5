// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing another user or program places at a journal's name, or does to the mail file while
// a document is open or a save is interrupted, steers what Open and Save write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "SaveAndReport.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"
#include "platform/ContentHash.h"
#include "platform/PrivateFolder.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

constexpr int kKilled = 128 + SIGKILL;

std::string Message(const std::string& subject, const std::string& body = "body") {
    return "From sender@example.org Mon Jan  1 10:00:00 2024\r\nSubject: " + subject +
           "\r\nStatus: O\r\n\r\n" + body + "\r\n";
}

const std::string kVictimMail =
    Message("one") + Message("two") + Message("three") + Message("four") + Message("five");
const std::string kAttackerMail = Message("from the attacker", "ssh-ed25519 AAAA attacker");

struct stat StatOf(const std::string& path) {
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::string PrivateJournalOf(const std::string& path) {
    const struct stat st = StatOf(path);
    return MailFileRecovery::JournalFor(st.st_dev, st.st_ino);
}

void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

uint64_t Fnv(uint64_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    return hash;
}

// A committed journal as earlier versions wrote them next to the mail file, rewriting it from
// `from` on with tailSize new bytes: its head (up to the new bytes) and its commit record. Its
// guard covers the 4 KiB before from: nothing at from = 0.
struct EarlierJournal {
    std::string head;
    std::string commit;
};
EarlierJournal MakeEarlierJournal(const std::string& mailPath, uint64_t from, uint64_t tailSize) {
    const std::string mail = TempDir::Read(mailPath);
    const struct stat st = StatOf(mailPath);
    const uint64_t start = 0xcbf29ce484222325ULL;
    const uint64_t guardFrom = from > 4096 ? from - 4096 : 0;
    std::string fields;
    for (uint64_t value : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), from,
                           static_cast<uint64_t>(mail.size()), from + tailSize,
                           Fnv(start, mail.substr(guardFrom, from - guardFrom)),
                           static_cast<uint64_t>(mailPath.size())}) {
        PutU64(fields, value);
    }
    const uint64_t checksum = Fnv(Fnv(start, fields), mailPath);
    PutU64(fields, checksum);
    EarlierJournal journal;
    journal.head = std::string("TVJRNL1\n") + std::string(8, '\0') + fields + mailPath;
    journal.commit = "TVCOMMIT";
    PutU64(journal.commit, checksum);
    return journal;
}

// Runs body as a second user (nobody); false when this process cannot switch users.
bool AsSecondUser(const std::function<bool()>& body) {
    return RunInChild([&] { return DropRootPrivileges() && body() ? 0 : 1; }) == 0;
}

bool CanRunAsSecondUser() {
    return ::geteuid() == 0 && AsSecondUser([] { return true; });
}

// A folder every user may write, as /tmp is, holding the victim's 0600 mail file.
struct SharedFolder {
    TempDir dir;
    std::string mail;
    SharedFolder() {
        ::chmod(dir.Path().c_str(), 01777);
        mail = dir.Write("inbox", kVictimMail);
        ::chmod(mail.c_str(), 0600);
    }
    std::string Journal() const { return MailFileRecovery::JournalNextTo(ResolvedPath(mail)); }
};

int BoxesNaming(const ScriptedPrompter& prompter, const std::string& path) {
    int count = 0;
    for (const auto& box : prompter.boxes) {
        count += box.text.find(path) != std::string::npos ? 1 : 0;
    }
    return count;
}

}  // namespace

// Journals at the name earlier versions used, next to the mail file: one of ours is finished
// once (and no journal is ever made there again); one of another user is never applied, named
// once and left where it is: a "replace from 0" or a "prepend" one, and a huge sparse one.
TEST(JournalSafety, AJournalPlantedNextToTheMailFileIsNeverApplied) {
    if (!CanRunAsSecondUser()) {
        GTEST_SKIP() << "needs root to run the attacker as a second user";
    }
    struct Case {
        const char* name;
        bool planted;  // by the second user, else left by an earlier version of ours
        uint64_t from;
        std::string tail;
        uint64_t hole = 0;  // zero bytes after the tail, never written: a sparse journal
    };
    const Case cases[] = {
        {.name = "replace from 0", .planted = true, .from = 0, .tail = kAttackerMail},
        {.name = "prepend", .planted = true, .from = 0, .tail = kAttackerMail + kVictimMail},
        {.name = "huge and sparse",
         .planted = true,
         .from = 0,
         .tail = kAttackerMail,
         .hole = 1ULL << 30},
        {.name = "ours, from an earlier version",
         .planted = false,
         .from = kVictimMail.find("From", 1),
         .tail = Message("two", "saved body")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        const std::string journal = shared.Journal();
        const EarlierJournal made = MakeEarlierJournal(shared.mail, c.from, c.tail.size() + c.hole);
        auto plant = [&] {
            int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            const std::string start = made.head + c.tail;
            const off_t end = static_cast<off_t>(start.size() + c.hole);
            bool ok =
                fd >= 0 &&
                ::write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()) &&
                ::pwrite(fd, made.commit.data(), made.commit.size(), end) ==
                    static_cast<ssize_t>(made.commit.size());
            ::close(fd);
            return ok;
        };
        ASSERT_TRUE(c.planted ? AsSecondUser(plant) : plant());
        const struct stat planted = StatOf(journal);
        auto unchanged = [&] {
            const struct stat now = StatOf(journal);
            return now.st_ino == planted.st_ino && now.st_size == planted.st_size &&
                   now.st_mtim.tv_nsec == planted.st_mtim.tv_nsec;
        };

        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(shared.mail));
        ReportOpenNotice(prompter, nullptr, shared.mail, doc.Notice());
        if (c.planted) {
            EXPECT_EQ(TempDir::Read(shared.mail), kVictimMail);
            EXPECT_TRUE(unchanged());
            EXPECT_EQ(BoxesNaming(prompter, journal), 1);
            ASSERT_EQ(doc.Count(), 5u);
            // Named once; saves go on, and the planted file stays as it is.
            MailFile again;
            ASSERT_TRUE(again.Open(shared.mail));
            ASSERT_EQ(again.Count(), 5u);
            again.MarkDeleted(4);
            ScriptedPrompter later;
            EXPECT_TRUE(SaveAndReport(again, later));
            ReportOpenNotice(later, nullptr, shared.mail, again.Notice());
            EXPECT_EQ(BoxesNaming(later, journal), 0);
            EXPECT_EQ(TempDir::Read(shared.mail), kVictimMail.substr(0, kVictimMail.rfind("From")));
            EXPECT_TRUE(unchanged());
        } else {
            EXPECT_EQ(TempDir::Read(shared.mail), kVictimMail.substr(0, c.from) + c.tail);
            EXPECT_EQ(doc.Notice().recovery.status, RecoveryResult::Status::Finished);
            EXPECT_FALSE(FileExists(journal));
            doc.MarkDeleted(0);
            EXPECT_TRUE(SaveAndReport(doc, prompter));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared.dir.Path()),
                                    std::filesystem::directory_iterator()),
                      1);
        }
    }
}

// A link or a dangling link at a journal's or a draft's name, next to the mail file (planted by
// another user) or in the private folder, a FIFO or a directory there: nothing is written
// through them, none is waited on, and no save is refused for them.
TEST(JournalSafety, WhatStandsAtAJournalOrDraftNameIsNeitherWrittenThroughNorABlock) {
    if (!CanRunAsSecondUser()) {
        GTEST_SKIP() << "needs root to run the attacker as a second user";
    }
    enum class Kind { Link, DanglingLink, Fifo, Directory };
    struct Case {
        const char* name;
        bool inPrivateFolder;
        bool draft;
        Kind kind;
    };
    const Case cases[] = {
        {"link at the journal name", false, false, Kind::Link},
        {"dangling link at the draft name", false, true, Kind::DanglingLink},
        {"link at the draft name", false, true, Kind::Link},
        {"FIFO at the journal name", false, false, Kind::Fifo},
        {"directory at the journal name", false, false, Kind::Directory},
        {"private: link at the journal name", true, false, Kind::Link},
        {"private: dangling link at the journal name", true, false, Kind::DanglingLink},
        {"private: link at the draft name", true, true, Kind::Link},
        {"private: FIFO at the journal name", true, false, Kind::Fifo},
        {"private: directory at the journal name", true, false, Kind::Directory},
        {"private: directory at the draft name", true, true, Kind::Directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        TempDir home;
        const std::string notes = home.Write("notes.txt", "my notes\n");
        const std::string keys = home.File("authorized_keys");
        ::chmod(home.Path().c_str(), 0777);  // the attacker may name, not write, these
        ::chmod(notes.c_str(), 0600);
        std::filesystem::create_directories(PrivateFolderPath());
        const std::string journal =
            c.inPrivateFolder ? PrivateJournalOf(shared.mail) : shared.Journal();
        const std::string name = journal + (c.draft ? ".new" : "");
        auto plant = [&] {
            switch (c.kind) {
                case Kind::Link:
                    return ::symlink(notes.c_str(), name.c_str()) == 0;
                case Kind::DanglingLink:
                    return ::symlink(keys.c_str(), name.c_str()) == 0;
                case Kind::Fifo:
                    return ::mkfifo(name.c_str(), 0666) == 0;
                case Kind::Directory:
                    return ::mkdir(name.c_str(), 0777) == 0;
            }
            return false;
        };
        // Only we can write the private folder: the test stands in for whatever put it there.
        ASSERT_TRUE(c.inPrivateFolder ? plant() : AsSecondUser(plant));
        const struct stat before = StatOf(name);

        for (int save = 0; save < 2; ++save) {
            ScriptedPrompter prompter;
            MailFile doc;
            ASSERT_TRUE(doc.Open(shared.mail));
            doc.MarkDeleted(0);
            EXPECT_TRUE(SaveAndReport(doc, prompter)) << save;
            EXPECT_EQ(doc.Count(), 4u - save);
        }
        EXPECT_EQ(TempDir::Read(shared.mail),
                  kVictimMail.substr(kVictimMail.find("From", 1) + Message("two").size()));
        EXPECT_EQ(TempDir::Read(notes), "my notes\n");
        EXPECT_FALSE(FileExists(keys));
        const struct stat after = StatOf(name);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        std::filesystem::remove_all(name);
    }
}

// Another program rewrites the file in place while it is open here, keeping every size and
// header text (neighbours alike, as automated reports are), and then new mail arrives: the
// save must not take it for an append and write with the old places.
TEST(JournalSafety, AnEqualSizeRewriteByAnotherProgramIsNotTakenForAnAppend) {
    TempDir dir;
    const std::string a = Message("report", "AAAA");
    const std::string b = Message("report", "BBBB");
    const std::string path = dir.Write("inbox", a + b + a);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    doc.MarkDeleted(1);  // the B report
    // Another program deleted the first message and added one of its own of the same size.
    const std::string rewritten = b + a + Message("report", "CCCC");
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, rewritten.data(), rewritten.size(), 0),
              static_cast<ssize_t>(rewritten.size()));
    ::close(fd);
    std::ofstream(path, std::ios::app | std::ios::binary) << Message("new mail");
    const std::string before = TempDir::Read(path);
    EXPECT_FALSE(SaveAndReport(doc, prompter));
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_TRUE(prompter.boxes[0].text.starts_with("The mail file was changed by another program"));
    EXPECT_EQ(TempDir::Read(path), before);
}

namespace {

int g_changesLeft = 0;
void KillAtNthChange() {
    if (--g_changesLeft == 0) {
        ::raise(SIGKILL);
    }
}

// Opens path, deletes the second message, marks the last read and saves; killed right before
// its nth change of a file (0: never). Answers the exit code, kKilled when killed.
int SaveInChild(const std::string& path, int nth) {
    return RunInChild([&] {
        MailFile doc;
        if (!doc.Open(path)) {
            return 1;
        }
        doc.MarkDeleted(1);
        doc.MessageAt(doc.Count() - 1).isRead = true;
        g_changesLeft = nth;
        SetFileChangeHook(nth > 0 ? KillAtNthChange : nullptr);
        return doc.Save().Saved() ? 0 : 2;
    });
}

const std::string kLateMail = Message("arrived after", std::string(300, 'l'));

void AppendRaw(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

}  // namespace

// Killed at every change a save makes; then another program rewrites the file (a byte of the
// last message) and new mail arrives, all before the next Open: the journal is never applied,
// the file is left as the other program made it, and the user is told where the save is.
TEST(JournalSafety, KilledThenRewrittenByAnotherProgramThenOpenedTheJournalIsKept) {
    TempDir dir;
    int kills = 0, kept = 0, lost = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("killed before change " + std::to_string(nth));
        const std::string path = dir.Write("inbox", kVictimMail);
        const std::string journal = PrivateJournalOf(path);
        const int code = SaveInChild(path, nth);
        std::filesystem::remove(path + ".lock");
        if (code != kKilled) {
            ASSERT_EQ(code, 0);
            break;
        }
        ++kills;
        if (!FileExists(journal)) {
            continue;  // killed before the journal stood, or after the save was done
        }
        std::string text = TempDir::Read(path);
        text[text.rfind("body")] = 'B';
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        ::close(fd);
        AppendRaw(path, kLateMail);
        const std::string changed = TempDir::Read(path);

        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        ReportOpenNotice(prompter, nullptr, path, doc.Notice());
        ++kept;
        EXPECT_EQ(TempDir::Read(path), changed);
        lost += TempDir::Read(path) == changed ? 0 : 1;
        EXPECT_TRUE(FileExists(journal));
        EXPECT_TRUE(doc.Notice().recovery.changedSince);
        EXPECT_EQ(BoxesNaming(prompter, journal), 1);
        std::filesystem::remove(journal);
    }
    std::printf(
        "[ figures  ] %d kills, %d journals met a rewrite by another program: all kept, "
        "%d files changed by recovery\n",
        kills, kept, lost);
    EXPECT_GT(kept, 3);
}

// A file with two names: a save through one, killed, is finished through the other (the
// journal goes by the file, not by the name), with the mail that came since; nothing is left
// pending under either name, nor a journal, a draft or the dead save's dotlock.
TEST(JournalSafety, ASaveKilledThroughOneHardLinkIsFinishedThroughTheOther) {
    TempDir dir;
    const std::string first = dir.Write("inbox", kVictimMail);
    const std::string second = dir.File("inbox-link");
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    ASSERT_EQ(SaveInChild(first, 0), 0);
    const std::string saved = TempDir::Read(first);
    int kills = 0, finished = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("killed before change " + std::to_string(nth));
        dir.Write("inbox", kVictimMail);
        const int code = SaveInChild(first, nth);
        if (code != kKilled) {
            ASSERT_EQ(code, 0);
            break;
        }
        ++kills;
        AppendRaw(first, kLateMail);
        MailFile doc;
        ASSERT_TRUE(doc.Open(second));
        // The dead save's dotlock on the name it saved through goes too.
        EXPECT_TRUE(std::filesystem::is_empty(PrivateFolderPath()));
        EXPECT_FALSE(FileExists(first + ".lock"));
        const std::string now = TempDir::Read(second);
        EXPECT_TRUE(now == saved + kLateMail || now == kVictimMail + kLateMail) << now;
        finished += now == saved + kLateMail ? 1 : 0;
        EXPECT_NE(doc.Notice().recovery.status, RecoveryResult::Status::Kept);
        MailFile again;
        ASSERT_TRUE(again.Open(first));
        EXPECT_EQ(again.Notice().recovery.status, RecoveryResult::Status::None);
        EXPECT_EQ(again.Count(), doc.Count());
    }
    std::printf("[ figures  ] %d kills of saves through one name, %d finished through the other\n",
                kills, finished);
    EXPECT_GT(finished, 0);
}

// A save killed while it held the dotlock leaves FILE.lock behind; procmail waits on such a
// lock for many minutes. Opening the file removes it, and the delivery goes through.
TEST(JournalSafety, ADotlockLeftByAKilledSaveGoesWhenTheFileIsOpenedAndProcmailDelivers) {
    if (std::system("command -v procmail >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "procmail is not installed";
    }
    TempDir dir;
    const std::string path = dir.Write("inbox", kVictimMail);
    for (int nth = 1; !FileExists(path + ".lock"); ++nth) {
        dir.Write("inbox", kVictimMail);
        ASSERT_EQ(SaveInChild(path, nth), kKilled);
    }
    const std::string before = TempDir::Read(path);
    const std::string rc = dir.Write("procmailrc", "LOCKSLEEP=1\n:0:\n" + path + "\n");
    const std::string message =
        "From peer@example.org Mon Jan  1 10:00:00 2024\nSubject: peer\n\n"
        "delivered\n";
    const std::string input = dir.Write("message", message);
    const pid_t procmail = ::fork();
    if (procmail == 0) {
        ::execlp("sh", "sh", "-c", ("procmail -m " + rc + " < " + input).c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(procmail, 0);
    std::this_thread::sleep_for(1500ms);  // procmail meets the lock and waits
    EXPECT_EQ(TempDir::Read(path), before);
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // Bounded: left alone, procmail would wait for the lock to age (1024 s by default).
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = ::waitpid(procmail, &status, WNOHANG);
        std::this_thread::sleep_for(100ms);
    }
    if (done == 0) {
        ::kill(procmail, SIGKILL);
        ::waitpid(procmail, &status, 0);
    }
    ASSERT_EQ(done, procmail) << "procmail still waiting on the dotlock";
    const std::string now = TempDir::Read(path);
    EXPECT_EQ(now.substr(0, before.size() + message.size()), before + message);
    EXPECT_FALSE(FileExists(path + ".lock"));
}

namespace {

// A committed journal as the previous version wrote them, rewriting old from `from` on with
// tail, a shrinking save: hashes of the old bytes in pieces that end at
// pages, at the new end and after the 16 zero bytes it marked its cut with.
std::string PreviousVersionJournal(const std::string& path, const std::string& old, uint64_t from,
                                   const std::string& tail, char state) {
    const struct stat st = StatOf(path);
    const uint64_t newSize = from + tail.size();
    const uint64_t mark = std::min<uint64_t>(16, old.size() - newSize);
    std::string table;
    for (uint64_t at = from; at < old.size();) {
        uint64_t end = std::min<uint64_t>((at / 4096 + 1) * 4096, old.size());
        for (uint64_t cut : {newSize, newSize + mark}) {
            end = cut > at && cut < end ? cut : end;
        }
        PutU64(table, ContentHash::Of(old.data() + at, end - at));
        at = end;
    }
    std::string fields;
    for (uint64_t value :
         {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), from,
          static_cast<uint64_t>(old.size()), newSize, ContentHash::Of(table.data(), table.size()),
          static_cast<uint64_t>(path.size())}) {
        PutU64(fields, value);
    }
    const uint64_t checksum = Fnv(Fnv(0xcbf29ce484222325ULL, fields), path);
    PutU64(fields, checksum);
    std::string journal = std::string("TVJRNL2\n") + state + std::string(7, '\0') + fields + path +
                          tail + table + "TVCOMMIT";
    PutU64(journal, checksum);
    return journal;
}

}  // namespace

// Journals the previous version left, of a save that deleted a message, killed before it
// touched the file, after it marked its cut (new bytes, zeros, the old tail), and after it
// cut: each is finished with the mail that came since, its mark and old tail gone.
TEST(JournalSafety, AShrinkingSaveOfThePreviousVersionIsFinished) {
    const uint64_t from = kVictimMail.find("From", 1);
    const std::string tail = kVictimMail.substr(from + Message("two").size());
    const std::string saved = kVictimMail.substr(0, from) + tail;
    struct Case {
        const char* name;
        char state;
        std::string left;  // what the killed save left of the file
    };
    const Case cases[] = {
        {.name = "not touched", .state = 0, .left = kVictimMail},
        {.name = "cut mark written",
         .state = 1,
         .left = saved + std::string(16, '\0') + kVictimMail.substr(saved.size() + 16)},
        {.name = "cut", .state = 1, .left = saved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", kVictimMail);
        const std::string journal = PrivateJournalOf(path);
        std::filesystem::create_directories(PrivateFolderPath());
        const std::string made =
            PreviousVersionJournal(ResolvedPath(path), kVictimMail, from, tail, c.state);
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_EQ(::write(fd, made.data(), made.size()), static_cast<ssize_t>(made.size()));
        ::close(fd);
        dir.Write("inbox", c.left + kLateMail);  // in place: the same inode
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        ReportOpenNotice(prompter, nullptr, path, doc.Notice());
        EXPECT_EQ(TempDir::Read(path), saved + kLateMail);
        EXPECT_EQ(doc.Notice().recovery.status, RecoveryResult::Status::Finished);
        EXPECT_TRUE(std::filesystem::is_empty(PrivateFolderPath()));
    }
}
