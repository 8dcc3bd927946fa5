// Saves interrupted by SIGKILL, and saves racing another program that appends under the
// same locks.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailAppender.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

std::string Message(const std::string& subject, size_t bodyBytes, bool withStatus) {
    std::string text = "From sender@example.org Mon Jan  1 10:00:00 2024\r\nSubject: " + subject +
                       "\r\n" + (withStatus ? "Status: O\r\n" : "") + "\r\n";
    text += std::string(bodyBytes, 'b');
    return text + "\r\n";
}

// Deletes every seventh message, reads every third: a save then changes the file throughout.
void MarkSome(MailFile& doc) {
    for (size_t i = 0; i < doc.Count(); ++i) {
        if (i % 7 == 3) {
            doc.MarkDeleted(i);
        }
        if (i % 3 == 0) {
            doc.MessageAt(i).isRead = true;
        }
    }
}

void RemoveAllBut(const std::string& dir, const std::string& keep) {
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path() != keep) {
            std::filesystem::remove(entry.path());
        }
    }
}

// Opens path in a child, marks it and saves it; the child kills itself right before the
// nth operation of kind point (0: never). Answers the child's exit code, 128 + 9 when killed.
int SaveInChild(const std::string& path, FaultPoint point, int nth, bool asUser = false,
                const std::string& profile = {}) {
    return RunInChild([&] {
        if (asUser && !DropRootPrivileges()) {
            return 1;
        }
        if (!profile.empty()) {
            ::setenv("TOLVAMAIL_HOME", profile.c_str(), 1);
        }
        ScriptedPrompter prompter;
        MailFile doc;
        if (!doc.Open(path)) {
            return 1;
        }
        MarkSome(doc);
        if (nth > 0) {
            doc.Scanner().SetBufferSize(512);  // many small writes, each a point to die at
            InjectCrash(point, nth);
        }
        return doc.Save(prompter) && prompter.boxes.empty() ? 0 : 2;
    });
}

std::string LargeMailFile(int messages) {
    std::string text;
    for (int i = 0; i < messages; ++i) {
        text += Message("m" + std::to_string(i), 1000 + i % 1000, i % 2 == 0);
    }
    return text;
}

constexpr int kKilled = 128 + SIGKILL;

MailLockOptions QuickRetries() {
    MailLockOptions options;
    options.retryInterval = 2ms;
    return options;
}

}  // namespace

TEST(MailFileSaveCrash, KilledAtAnyMomentTheMailFileIsTheOldOrTheNewOne) {
    const std::string original = LargeMailFile(1200);
    TempDir dir;
    const std::string path = dir.Write("inbox", original);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SaveInChild(path, FaultPoint::Write, 0), 0);
    const auto saveTime = std::chrono::steady_clock::now() - start;
    const std::string saved = TempDir::Read(path);
    ASSERT_NE(saved, original);

    std::map<std::string, int> outcomes;
    auto check = [&](const std::string& where) {
        const std::string now = TempDir::Read(path);
        ASSERT_TRUE(now == original || now == saved) << where;
        ++outcomes[now == original ? "old" : "new"];
        RemoveAllBut(dir.Path(), "");  // the dead save's dotlock and temporary file
        dir.Write("inbox", original);
    };
    // Right before every write, sync and rename of the save (of a smaller file, whose steps
    // are fewer)...
    const std::string small = LargeMailFile(12);
    const std::string smallSaved = [&] {
        dir.Write("inbox", small);
        return SaveInChild(path, FaultPoint::Write, 0) == 0 ? TempDir::Read(path) : "";
    }();
    auto checkSmall = [&](const std::string& where) {
        const std::string now = TempDir::Read(path);
        ASSERT_TRUE(now == small || now == smallSaved) << where;
        ++outcomes[now == small ? "old" : "new"];
        RemoveAllBut(dir.Path(), "");
        dir.Write("inbox", small);
    };
    RemoveAllBut(dir.Path(), "");
    dir.Write("inbox", small);
    int steps = 0;
    for (FaultPoint point : {FaultPoint::Write, FaultPoint::Sync, FaultPoint::Rename}) {
        for (int nth = 1; SaveInChild(path, point, nth) == kKilled; ++nth, ++steps) {
            checkSmall("step " + std::to_string(nth));
        }
        checkSmall("completed");
    }
    dir.Write("inbox", original);
    // ...and at moments spread over the whole save, copies included.
    constexpr int kMoments = 16;
    for (int moment = 0; moment < kMoments; ++moment) {
        ChildProcess child([&](auto ready, auto) {
            ScriptedPrompter prompter;
            MailFile doc;
            if (!doc.Open(path)) {
                return 1;
            }
            MarkSome(doc);
            ready();
            return doc.Save(prompter) ? 0 : 2;
        });
        std::this_thread::sleep_for(saveTime * moment / (kMoments - 4));
        ::kill(child.Pid(), SIGKILL);
        child.Release();
        check("moment " + std::to_string(moment));
    }
    std::printf("[ figures  ] %d kills (%d at steps, %d timed): %d left the old file, %d the new\n",
                steps + kMoments, steps, kMoments, outcomes["old"], outcomes["new"]);
    EXPECT_GT(outcomes["old"], 0);
    EXPECT_GT(outcomes["new"], 0);
}

TEST(MailFileSaveCrash, KilledDuringAnInPlaceRewriteTheFileOrTheCopyIsWhole) {
    const std::string original = LargeMailFile(12);
    TempDir spool, home;
    const std::string path = spool.File("user");
    const std::string copies = home.File("profile");
    ASSERT_EQ(::chown(home.Path().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    auto reset = [&] {
        ::chmod(spool.Path().c_str(), 0777);
        RemoveAllBut(spool.Path(), "");
        spool.Write("user", original);
        ASSERT_EQ(::chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
        ASSERT_EQ(::chmod(spool.Path().c_str(), 0555), 0);
        RemoveAllBut(home.Path(), copies);
        if (FileExists(copies)) {
            RemoveAllBut(copies, "");
        }
    };
    reset();
    ASSERT_EQ(SaveInChild(path, FaultPoint::Write, 0, true, copies), 0);
    const std::string saved = TempDir::Read(path);
    ASSERT_NE(saved, original);

    int kills = 0;
    for (FaultPoint point : {FaultPoint::Write, FaultPoint::Sync}) {
        for (int nth = 1;; ++nth) {
            reset();
            int code = SaveInChild(path, point, nth, true, copies);
            const std::string now = TempDir::Read(path);
            bool completeCopy = false;
            for (auto& entry : std::filesystem::directory_iterator(copies)) {
                completeCopy = completeCopy || TempDir::Read(entry.path()) == saved;
            }
            EXPECT_TRUE(now == original || now == saved || completeCopy) << nth;
            if (code != kKilled) {
                EXPECT_EQ(code, 0);
                break;
            }
            ++kills;
        }
    }
    std::printf(
        "[ figures  ] %d kills of in-place rewrites, each left the old file, the new "
        "one or a complete copy\n",
        kills);
}

TEST(MailFileSaveConcurrency, AppendsDuringSavesAreNeitherLostNorDuplicated) {
    TempDir dir;
    std::string seed;
    constexpr int kSeeds = 40;
    for (int i = 0; i < kSeeds; ++i) {
        seed += Message("seed-" + std::to_string(i), 100, i % 2 == 0);
    }
    const std::string path = dir.Write("inbox", seed);
    constexpr int kAppends = 100;

    ChildProcess appender([&](auto ready, auto) {
        ready();
        for (int j = 0; j < kAppends; ++j) {
            MailAppender append;
            if (append.Begin(path, QuickRetries()) != MailAppender::Status::Ok ||
                !append.Append(Message("app-" + std::to_string(j), 50 + j, j % 2 == 0)) ||
                append.Finish() != MailAppender::Status::Ok) {
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(j % 5 * 400));
        }
        dir.Write("appender-done", "");
        return 0;
    });

    // Meanwhile: open, delete a seed message, view another, save; over and over.
    std::set<std::string> deleted;
    int saves = 0, refused = 0, carried = 0;
    for (int round = 0; saves < 40 || !FileExists(dir.File("appender-done")); ++round) {
        ScriptedPrompter prompter;
        MailFile doc;
        doc.SetLockOptions(QuickRetries());
        ASSERT_TRUE(doc.Open(path));
        std::string victim;
        for (size_t i = 0; i < doc.Count(); ++i) {
            const std::string subject = doc.MessageAt(i).subject;
            if (victim.empty() && subject.starts_with("seed-") && round % 2 == 0) {
                victim = subject;
                doc.MarkDeleted(i);
            }
            doc.MessageAt(i).isRead = i % 2 == 1;
        }
        const size_t kept = doc.Count() - (victim.empty() ? 0 : 1);
        if (doc.Save(prompter)) {
            ++saves;
            carried += doc.Count() > kept ? 1 : 0;
            if (!victim.empty()) {
                deleted.insert(victim);
            }
        } else {
            // Only a scan that met an append half-done may be refused, and then untouched.
            ASSERT_EQ(prompter.boxes.size(), 1u);
            ASSERT_TRUE(prompter.boxes[0].text.starts_with("The mail file was changed"));
            ++refused;
        }
        if (round > 2000) {
            break;
        }
    }
    EXPECT_EQ(appender.Release(), 0);

    MailFile result;
    ASSERT_TRUE(result.Open(path));
    std::map<std::string, int> seen;
    for (size_t i = 0; i < result.Count(); ++i) {
        ++seen[result.MessageAt(i).subject];
    }
    for (int j = 0; j < kAppends; ++j) {
        EXPECT_EQ(seen["app-" + std::to_string(j)], 1) << "app-" << j;
    }
    for (int i = 0; i < kSeeds; ++i) {
        const std::string subject = "seed-" + std::to_string(i);
        EXPECT_EQ(seen[subject], deleted.count(subject) ? 0 : 1) << subject;
    }
    EXPECT_EQ(result.Count(), static_cast<size_t>(kAppends + kSeeds) - deleted.size());
    std::printf(
        "[ figures  ] %d appends during %d saves (%d carried new mail over, %d refused "
        "as changed), %zu deleted\n",
        kAppends, saves, carried, refused, deleted.size());
    EXPECT_GT(carried, 0);
}
