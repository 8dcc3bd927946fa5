// SPDX-License-Identifier: GPL-3.0-or-later
// Saves racing another program that appends under the same locks.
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
#include "SaveAndReport.h"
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

MailLockOptions QuickRetries() {
    MailLockOptions options;
    options.retryInterval = 2ms;
    return options;
}

// Another program appends while we open, delete, mark read and save, over and over: every
// appended message must end up in the file once, every deleted one nowhere.
void RaceAppendsWithSaves(size_t seedBodyBytes) {
    TempDir dir;
    std::string seed;
    constexpr int kSeeds = 40;
    for (int i = 0; i < kSeeds; ++i) {
        seed += Message("seed-" + std::to_string(i), seedBodyBytes, i % 2 == 0);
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
            const std::string subject(doc.MessageAt(i).Subject());
            if (victim.empty() && subject.starts_with("seed-") && round % 2 == 0) {
                victim = subject;
                doc.MarkDeleted(i);
            }
            doc.MessageAt(i).isRead = i % 2 == 1;
        }
        const size_t kept = doc.Count() - (victim.empty() ? 0 : 1);
        // Now and then a moment between reading and saving, as a user takes, for mail to come.
        if (round % 4 == 0) {
            std::this_thread::sleep_for(2ms);
        }
        if (SaveAndReport(doc, prompter)) {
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
        ++seen[std::string(result.MessageAt(i).Subject())];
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

}  // namespace

TEST(MailFileSaveConcurrency, AppendsDuringSavesAreNeitherLostNorDuplicated) {
    RaceAppendsWithSaves(100);
}

TEST(MailFileSaveConcurrency, AppendsDuringSavesOfAFileScannedWithReadAheadAreKept) {
    RaceAppendsWithSaves(50 * 1024);  // 2 MB: every scan reads ahead on a second thread
}
