// SPDX-License-Identifier: GPL-3.0-or-later
// Long work the user cancels: an open leaves the document as it was, a save stopped before the
// in-place rewrite leaves the file byte for byte as it was, a save past that point completes,
// and a wait for another program's lock ends at once. On files of tens of megabytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "LockHolder.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"
#include "platform/PrivateFolder.h"

using namespace tolva;

namespace {

// About 24 MB of ordinary messages.
std::string LargeMailFile() {
    std::string body;
    for (int line = 0; line < 30; ++line) {
        body += "Some text of an ordinary message, long enough to fill a line of it.\n";
    }
    std::string mbox;
    mbox.reserve(25 << 20);
    for (int i = 0; i < 11000; ++i) {
        mbox += "From sender" + std::to_string(i) + "@example.org Mon Jan  1 00:00:00 2024\n";
        mbox += "From: sender" + std::to_string(i) + "@example.org\nSubject: message " +
                std::to_string(i) + "\n\n" + body + "\n";
    }
    return mbox;
}

// A progress that answers "stop" from its stopAt-th call on (never when 0).
struct StopAt {
    size_t stopAt = 0;
    size_t calls = 0;
    ScanProgress Progress() {
        return
            [this](uint64_t, uint64_t) { return ++calls != stopAt && !(stopAt && calls > stopAt); };
    }
};

// Journals and drafts of saves left in the private folder.
size_t FilesInPrivateFolder() {
    size_t n = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolderPath(), error)) {
        (void)entry;
        ++n;
    }
    return n;
}

}  // namespace

TEST(WorkCancel, CancelledOpenLeavesTheDocumentAsItWas) {
    TempDir dir;
    const std::string small = dir.Write("small", "From a@b Mon Jan  1 00:00:00 2024\n\nhi\n");
    const std::string large = dir.Write("large", LargeMailFile());
    MailFile doc;
    ASSERT_TRUE(doc.Open(small));
    doc.MarkDeleted(0);
    StopAt stop{.stopAt = 2};
    EXPECT_FALSE(doc.Open(large, stop.Progress()));
    EXPECT_EQ(stop.calls, 2u);  // stopped at once, not at the end of the file
    EXPECT_EQ(doc.Path(), small);
    ASSERT_EQ(doc.Count(), 1u);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.MessageAt(0).isDeleted);
    // The user's next try reads it all.
    EXPECT_TRUE(doc.Open(large));
    EXPECT_EQ(doc.Count(), 11000u);
}

TEST(WorkCancel, SaveCancelledBeforeTheRewriteLeavesTheFileAsItWasAfterItCompletes) {
    TempDir dir;
    const std::string original = LargeMailFile();
    // What the save writes when nobody cancels it.
    const std::string reference = dir.Write("reference", original);
    std::string saved;
    size_t callsBeforeCommit = 0;
    {
        MailFile doc;
        ASSERT_TRUE(doc.Open(reference));
        doc.MarkDeleted(0);
        bool committed = false;
        const SaveResult result = doc.Save(
            {},
            [&](uint64_t, uint64_t) {
                callsBeforeCommit += committed ? 0 : 1;
                return true;
            },
            [&] { committed = true; });
        ASSERT_TRUE(result.Saved());
        saved = TempDir::Read(reference);
        ASSERT_TRUE(saved != original);
    }
    ASSERT_GT(callsBeforeCommit, 3u);
    const size_t privateFiles = FilesInPrivateFolder();

    for (size_t stopAt : {size_t{1}, callsBeforeCommit / 2, callsBeforeCommit}) {
        SCOPED_TRACE("stopped at call " + std::to_string(stopAt));
        const std::string path = dir.Write("inbox", original);
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        doc.MarkDeleted(0);
        StopAt stop{.stopAt = stopAt};
        bool committed = false;
        const SaveResult result = doc.Save({}, stop.Progress(), [&] { committed = true; });
        EXPECT_EQ(result.status, SaveResult::Status::Cancelled);
        EXPECT_FALSE(committed);
        EXPECT_TRUE(TempDir::Read(path) == original);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(doc.MessageAt(0).isDeleted);
        EXPECT_FALSE(FileExists(path + ".lock"));
        EXPECT_EQ(FilesInPrivateFolder(), privateFiles);  // no journal left behind
        ScriptedPrompter prompter;
        ReportSave(prompter, result);
        EXPECT_TRUE(prompter.boxes.empty());  // the user asked for it
        // The next save does it.
        ASSERT_TRUE(doc.Save().Saved());
        EXPECT_TRUE(TempDir::Read(path) == saved);
    }

    // Cancel once the rewrite has begun: the save completes all the same.
    const std::string path = dir.Write("inbox", original);
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    doc.MarkDeleted(0);
    bool cancelled = false;
    const SaveResult result = doc.Save(
        {}, [&](uint64_t, uint64_t) { return !cancelled; }, [&] { cancelled = true; });
    EXPECT_TRUE(result.Saved());
    EXPECT_TRUE(TempDir::Read(path) == saved);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.Count(), 10999u);
}

TEST(WorkCancel, AWaitForAnotherProgramsLockEndsWhenTheUserCancels) {
    TempDir dir;
    const std::string original = LargeMailFile();
    const std::string path = dir.Write("inbox", original);
    const std::string target = dir.Write("archive", "");
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    doc.MarkDeleted(0);
    size_t asked = 0;
    MailLockOptions options;
    options.wait = std::chrono::minutes(10);  // only the user ends this wait
    options.stillWaiting = [&] { return ++asked < 3; };
    doc.SetLockOptions(options);
    {
        ChildProcess holder = HoldFcntlLock(path);
        const SaveResult result = doc.Save();
        EXPECT_EQ(result.status, SaveResult::Status::Cancelled);
        EXPECT_EQ(asked, 3u);
        EXPECT_EQ(holder.Release(), 0);
    }
    EXPECT_TRUE(TempDir::Read(path) == original);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(FileExists(path + ".lock"));

    // Copying to a file another program holds: the wait ends too, nothing is added.
    asked = 0;
    {
        ChildProcess holder = HoldFcntlLock(target);
        const AppendResult result = doc.AppendMessages({1, 2}, target);
        EXPECT_EQ(result.status, AppendResult::Status::Locked);
        EXPECT_EQ(asked, 3u);
        EXPECT_EQ(holder.Release(), 0);
    }
    EXPECT_EQ(TempDir::Read(target), "");

    // Once the holder is gone the same save goes through without a wait.
    asked = 0;
    ASSERT_TRUE(doc.Save().Saved());
    EXPECT_EQ(asked, 0u);
    EXPECT_EQ(doc.Count(), 10999u);
}
