// SPDX-License-Identifier: GPL-3.0-or-later
// Saves while the programs we share mail files with write to them in their usual ways: mutt
// writing its copy of sent mail (record), a long-lived Python mailbox.mbox object that keeps
// the file open between its additions, and procmail delivering. Every message must be there
// exactly once, and looking for new mail meanwhile never finds a change by another program.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "ChildProcess.h"
#include "LockHolder.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

bool HasProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Seeds(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "From seed@example.org Mon Jan  1 10:00:00 2024\r\nSubject: seed-" +
                std::to_string(i) + "\r\n\r\nseed body\r\n";
    }
    return text;
}

// Opens, marks and saves path over and over until `done` exists: every message read, and on
// every other round the first seed message deleted. Answers the number of saves and the
// deleted subjects.
struct SaveLoop {
    int saves = 0;
    int refused = 0;
    std::map<std::string, int> deleted;
};
SaveLoop SaveUntil(const std::string& path, const std::string& done) {
    SaveLoop loop;
    MailLockOptions options;
    options.retryInterval = 2ms;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (int round = 0; !FileExists(done) || loop.saves < 3; ++round) {
        MailFile doc;
        doc.SetLockOptions(options);
        if (!doc.Open(path)) {
            ADD_FAILURE() << "cannot open " << path;
            break;
        }
        // The window looks for new mail between commands: a peer at work is never a change.
        EXPECT_NE(doc.TakeNewMail().status, NewMailResult::Status::Changed);
        std::string victim;
        for (size_t i = 0; i < doc.Count(); ++i) {
            doc.MessageAt(i).isRead = true;
            if (victim.empty() && round % 2 == 0 &&
                doc.MessageAt(i).Subject().starts_with("seed")) {
                victim = doc.MessageAt(i).Subject();
                doc.MarkDeleted(i);
            }
        }
        const SaveResult result = doc.Save();
        if (result.Saved()) {
            ++loop.saves;
            if (!victim.empty()) {
                ++loop.deleted[victim];
            }
        } else {
            EXPECT_EQ(result.status, SaveResult::Status::Locked);
            ++loop.refused;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the peer never finished";
            break;
        }
        std::this_thread::sleep_for(1ms);  // room for the peer to take the locks
    }
    return loop;
}

std::map<std::string, int> SubjectsIn(const std::string& path) {
    std::map<std::string, int> seen;
    MailFile doc;
    EXPECT_TRUE(doc.Open(path));
    for (size_t i = 0; i < doc.Count(); ++i) {
        ++seen[std::string(doc.MessageAt(i).Subject())];
    }
    return seen;
}

void ExpectEveryMessageOnce(const std::map<std::string, int>& seen, const std::string& prefix,
                            int count, int seeds, const SaveLoop& loop) {
    for (int i = 0; i < count; ++i) {
        const std::string subject = prefix + std::to_string(i);
        EXPECT_EQ(seen.count(subject) ? seen.at(subject) : 0, 1) << subject;
    }
    for (int i = 0; i < seeds; ++i) {
        const std::string subject = "seed-" + std::to_string(i);
        EXPECT_EQ(seen.count(subject) ? seen.at(subject) : 0, loop.deleted.count(subject) ? 0 : 1)
            << subject;
    }
}

}  // namespace

TEST(MailFilePeers, MuttWritingItsRecordDuringSavesLosesNothing) {
    if (!HasProgram("mutt")) {
        GTEST_SKIP() << "mutt is not installed (scripts/setup.sh installs it)";
    }
    TempDir dir;
    const std::string path = dir.Write("inbox", Seeds(20));
    constexpr int kSent = 30;
    ChildProcess mutt([&](auto ready, auto) {
        ready();
        for (int i = 0, tries = 0; i < kSent; ++tries) {
            // Sending does nothing; the copy of the sent message goes into our file.
            const std::string command =
                "HOME=" + dir.Path() + " mutt -n -F /dev/null -e 'set record=\"" + path +
                "\"' -e 'set copy=yes' -e 'set sendmail=\"/bin/true\"' -e 'set "
                "from=\"me@example.org\"' -e 'set mbox_type=mbox' -s 'sent-" +
                std::to_string(i) + "' someone@example.org </dev/null >" + dir.File("run.log") +
                " 2>&1";
            if (std::system(command.c_str()) != 0 || tries > 20 * kSent) {
                return 1;
            }
            const std::string said = TempDir::Read(dir.File("run.log"));
            std::ofstream(dir.File("mutt.log"), std::ios::app) << said;
            // mutt gives up on a copy whose lock it could not get in a few seconds and says
            // so; its user would send again.
            if (said.find("Fcc to") == std::string::npos) {
                ++i;
            }
        }
        dir.Write("done", "");
        return 0;
    });
    const SaveLoop loop = SaveUntil(path, dir.File("done"));
    EXPECT_EQ(mutt.Release(), 0);
    SCOPED_TRACE("mutt said: " + TempDir::Read(dir.File("mutt.log")));
    ExpectEveryMessageOnce(SubjectsIn(path), "sent-", kSent, 20, loop);
    std::printf("[ figures  ] mutt wrote %d copies during %d saves (%d found the file locked)\n",
                kSent, loop.saves, loop.refused);
}

TEST(MailFilePeers, ALongLivedPythonMailboxAddingAcrossSavesLosesNothing) {
    if (!HasProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    TempDir dir;
    const std::string path = dir.Write("inbox", Seeds(20));
    constexpr int kAdded = 30;
    // One mbox object for the whole run: it keeps the file open and locks it for each message,
    // retrying while we hold the locks, as a long-running script would.
    const std::string script = dir.Write("peer.py", R"(
import mailbox, sys, time
path, count, done = sys.argv[1], int(sys.argv[2]), sys.argv[3]
box = mailbox.mbox(path, create=False)
for i in range(count):
    while True:
        try:
            box.lock()
            break
        except mailbox.ExternalClashError:
            time.sleep(0.002)
    message = mailbox.mboxMessage("Subject: python-%d\n\npython body\n" % i)
    message.set_from("python@example.org")
    box.add(message)
    box.flush()
    box.unlock()
    time.sleep(0.005)
box.close()
open(done, "w").close()
)");
    ChildProcess python([&](auto ready, auto) {
        ready();
        const std::string command = "python3 " + script + " " + path + " " +
                                    std::to_string(kAdded) + " " + dir.File("done");
        return std::system(command.c_str()) == 0 ? 0 : 1;
    });
    const SaveLoop loop = SaveUntil(path, dir.File("done"));
    EXPECT_EQ(python.Release(), 0);
    ExpectEveryMessageOnce(SubjectsIn(path), "python-", kAdded, 20, loop);
    std::printf("[ figures  ] Python added %d messages during %d saves (%d found it locked)\n",
                kAdded, loop.saves, loop.refused);
}

// procmail writes a delivery's first byte, then the rest, under its fcntl lock and dotlock; the
// procmail-like peer waits between the two writes, so looks and saves meet it there.
TEST(MailFilePeers, ProcmailDeliveringDuringLooksAndSavesLosesNothing) {
    struct Case {
        const char* name;
        int count;
        bool real;
    };
    const Case cases[] = {
        {.name = "procmail", .count = 15, .real = true},
        {.name = "procmail-like", .count = 30, .real = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.real && !HasProgram("procmail")) {
            std::printf("procmail is not installed (scripts/setup.sh installs it)\n");
            continue;
        }
        TempDir dir;
        const std::string path = dir.Write("inbox", Seeds(20));
        const std::string rc = dir.Write("procmailrc", "LOCKSLEEP=1\n:0:\n" + path + "\n");
        ChildProcess peer([&](auto ready, auto) {
            ready();
            for (int i = 0; i < c.count; ++i) {
                const std::string message =
                    "From peer@example.org Sat Dec 12 10:00:00 2026\nSubject: delivered-" +
                    std::to_string(i) + "\n\nbody\n";
                const bool ok =
                    c.real ? std::system(
                                 ("printf '%s' '" + message + "' | procmail -m " + rc).c_str()) == 0
                           : DeliverLikeProcmail(path, message, 2ms);
                if (!ok) {
                    return 1;
                }
                std::this_thread::sleep_for(20ms);  // deliveries spread over many saves
            }
            dir.Write("done", "");
            return 0;
        });
        const SaveLoop loop = SaveUntil(path, dir.File("done"));
        EXPECT_EQ(peer.Release(), 0);
        ExpectEveryMessageOnce(SubjectsIn(path), "delivered-", c.count, 20, loop);
        std::printf("[ figures  ] %s delivered %d messages during %d saves (%d found it locked)\n",
                    c.name, c.count, loop.saves, loop.refused);
    }
}
