// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <gtest/gtest.h>

#include "SaveAndReport.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

// kFirst already has a Status header and CR LF line ends. kSecond has CR LF and no Status. kThird
// uses bare LF and lacks its last line end, so appending it takes an added "\n".
const std::string kFirst = "From a\r\nStatus: O\r\nSubject: one\r\n\r\nx\r\n";
const std::string kSecond = "From b\r\nSubject: two\r\n\r\ny\r\n";
const std::string kThird = "From c\nSubject: three\n\nlast line without its end";

}  // namespace

// AppendMessages copies the stored bytes of the given messages in list order. It marks only those
// messages read, and the source file stays as it was until saved.
TEST(MailFileAppend, StoredBytesGoToTheEndInTheGivenOrderAndMarkTheMessagesRead) {
    TempDir dir;
    const std::string source = kFirst + kSecond + kThird;
    MailFile doc;
    ASSERT_TRUE(doc.Open(dir.Write("inbox", source)));
    // The target ends without a line end in CR LF style, so "\r\n" is added before the first
    // copied message.
    const std::string target = dir.Write("saved", "From t\r\n\r\nold without line end");

    // The list order, not the file order, decides the output: message 2 (kThird) comes first, then
    // message 0.
    AppendResult result = doc.AppendMessages({2, 0}, target);
    EXPECT_EQ(result.status, AppendResult::Status::Ok);
    // "\r\n" completes the target's last line in its own style. kThird's missing end is added as
    // "\n" to match its bare LF lines.
    EXPECT_EQ(TempDir::Read(target),
              "From t\r\n\r\nold without line end\r\n" + kThird + "\n" + kFirst);
    EXPECT_TRUE(doc.MessageAt(0).isRead);
    EXPECT_FALSE(doc.MessageAt(1).isRead);
    EXPECT_TRUE(doc.MessageAt(2).isRead);
    // The read marks are a change held in memory, so the document counts as modified.
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(TempDir::Read(dir.File("inbox")), source);  // the source keeps its bytes

    // A target that does not exist is created and holds exactly the one message, with nothing
    // added.
    ASSERT_EQ(doc.AppendMessages({1}, dir.File("new")).status, AppendResult::Status::Ok);
    EXPECT_EQ(TempDir::Read(dir.File("new")), kSecond);
}

// Appending to the open file itself and then deleting the originals acts as a move. The save must
// keep the appended copies rather than call them a change by another program.
TEST(MailFileAppend, MovingWithinTheSameFileSurvivesTheSaveThatFollows) {
    TempDir dir;
    const std::string path = dir.Write("inbox", kFirst + kSecond + kThird);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // The copies of messages 0 and 2 go to the end of the very file that doc has open.
    ASSERT_EQ(doc.AppendMessages({0, 2}, path).status, AppendResult::Status::Ok);
    doc.MarkDeleted(0);
    doc.MarkDeleted(2);
    ASSERT_TRUE(SaveAndReport(doc, prompter));
    // No boxes means the save ran without showing the user any message.
    EXPECT_TRUE(prompter.boxes.empty());
    // The moved copies, carried over as new mail; the line end added after the old last line
    // went with the deleted original.
    EXPECT_EQ(TempDir::Read(path),
              "From b\r\nSubject: two\r\nStatus: N\r\n\r\ny\r\n" + kFirst + kThird + "\n");
    // The count of 3 after the save means the appended copies became records of doc, replacing the
    // two deleted originals.
    ASSERT_EQ(doc.Count(), 3u);
    EXPECT_EQ(doc.MessageAt(0).Subject(), "two");
    EXPECT_EQ(doc.MessageAt(1).Subject(), "one");
    EXPECT_EQ(doc.MessageAt(2).Subject(), "three");
}

// The dotlock is taken next to the file a symlink resolves to, so a lock on box blocks an append
// through link.
TEST(MailFileAppend, TargetBehindALinkIsLockedWhereTheFileIs) {
    TempDir dir;
    const std::string path = dir.Write("inbox", kFirst);
    const std::string box = dir.Write("box", kSecond);
    ASSERT_EQ(::symlink(box.c_str(), dir.File("link").c_str()), 0);
    // A deliverer that takes the dotlock alone is at work on the file the link points to.
    dir.Write("box.lock", "");
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    MailLockOptions shortWait;
    shortWait.wait = 100ms;
    // The short wait makes AppendMessages give up after about 100 ms.
    doc.SetLockOptions(shortWait);
    EXPECT_EQ(doc.AppendMessages({0}, dir.File("link")).status, AppendResult::Status::Locked);
    EXPECT_EQ(TempDir::Read(box), kSecond);
    // No link.lock was made, so the lock was never sought beside the link.
    EXPECT_FALSE(FileExists(dir.File("link.lock")));
}

// A message whose stored bytes no longer read back stops the whole append, and the target is cut
// back to what it was.
TEST(MailFileAppend, UnreadableMessageLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string path = dir.Write("inbox", kFirst + kSecond);
    const std::string target = dir.Write("saved", "From t\r\n\r\nt\r\n");
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // Another program rewrote the second message in place.
    std::string changed = kFirst + kSecond;
    // The second message starts at kFirst.size(), so its separator "From" becomes "Xrom". The file
    // keeps its size but not its bytes.
    changed[kFirst.size()] = 'X';
    dir.Write("inbox", changed);

    AppendResult result = doc.AppendMessages({0, 1}, target);
    EXPECT_EQ(result.status, AppendResult::Status::CannotRead);
    EXPECT_EQ(result.failedIndex, 1u);
    // Message 0 was written before message 1 failed. restored and the unchanged target show its
    // copy was removed.
    EXPECT_TRUE(result.restored);
    EXPECT_EQ(TempDir::Read(target), "From t\r\n\r\nt\r\n");

    EXPECT_EQ(doc.AppendMessages({0}, dir.File("missing/dir")).status,
              AppendResult::Status::CannotOpen);
}

// Each failure status maps to one Stop box captioned "Error" with an owner. A result that failed
// is reported nothing.
TEST(MailFileAppend, EachFailureHasItsBox) {
    struct Case {
        AppendResult::Status status;
        std::string text;
    };
    const Case cases[] = {
        {AppendResult::Status::CannotOpen, "Cannot open file to write messages"},
        {AppendResult::Status::Locked,
         "The mail file is locked by another program, try again later (/m/box)"},
        {AppendResult::Status::CannotRead, "Global Lock failed, cannot read message"},
        {AppendResult::Status::WriteFailed, "Message write failed"},
    };
    // Any non-null address serves as the owner. The boxes only record that one was given.
    int owner = 0;
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        AppendResult result;
        result.status = c.status;
        ReportAppendFailure(prompter, &owner, "/m/box", result);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text, c.text);
        EXPECT_EQ(prompter.boxes[0].caption, "Error");
        EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Stop);
        EXPECT_TRUE(prompter.boxes[0].hasOwner);
    }
    ScriptedPrompter quiet;
    // A result made with default values reports no failure, so no box appears.
    ReportAppendFailure(quiet, &owner, "/m/box", AppendResult{});
    EXPECT_TRUE(quiet.boxes.empty());

    ScriptedPrompter unrestored;
    AppendResult result;
    result.status = AppendResult::Status::WriteFailed;
    // When the target could not be cut back, a second box follows, naming the path and warning of
    // a partial message.
    result.restored = false;
    ReportAppendFailure(unrestored, &owner, "/m/box", result);
    EXPECT_EQ(unrestored.Texts(),
              (std::vector<std::string>{
                  "Message write failed",
                  "The end of /m/box could not be restored; it may hold part of a message"}));
}
