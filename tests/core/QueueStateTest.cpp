// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "QueueFixture.h"
#include "platform/File.h"
#include "queue/QueueState.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

const char kControl[] = "x.example\r\namy@pc\r\ndave@x.example\r\n";

// Moves an entry's text, control and error files into the failed subfolder, the way a failed
// delivery leaves them. The mkdir result is ignored, so a second call finds the folder already
// there and still goes on. The entry must already have a .err file, so callers write one first. A
// failing ASSERT here only leaves this helper, not the test.
void MoveToFailed(const QueueFixture& fixture, int n) {
    ::mkdir((fixture.queue + "/failed").c_str(), 0700);
    for (const char* extension : {".txt", ".wrk", ".err"}) {
        const std::string name = std::to_string(n) + extension;
        ASSERT_TRUE(RenameFile(fixture.queue + "/" + name, fixture.queue + "/failed/" + name));
    }
}

}  // namespace

// What the main window shows and the Queue window lists, and what Retry and Delete do.
TEST(QueueState, CountsListsRetriesAndDeletes) {
    QueueFixture fixture;
    // An empty queue gives an empty status line, not a count of zero.
    EXPECT_EQ(QueueStatusText(ReadQueueState(fixture.queue)), "");
    fixture.Queue(1, "Subject: Lunch\r\n at noon\r\n\r\nhi\r\n", kControl);
    fixture.Queue(2, "Subject: Plans\r\n\r\nhi\r\n", kControl);
    fixture.outgoing.dir.Write("queue/2.err", "2026-12-13 03:00:00 exit status 69\nbad address\n");
    fixture.outgoing.dir.Write("queue/3.txt", "incomplete");
    // The lone 3.txt has no control file, so it is not counted as waiting; only entries 1 and 2
    // make up the "2 messages".
    EXPECT_EQ(QueueStatusText(ReadQueueState(fixture.queue)), "2 messages waiting to be sent");
    MoveToFailed(fixture, 2);

    QueueState state = ReadQueueState(fixture.queue);
    EXPECT_EQ(QueueStatusText(state), "1 message waiting to be sent; 1 message could not be sent");
    // The cheaper count must give the same line as the full read.
    EXPECT_EQ(QueueStatusText(CountQueue(fixture.queue)), QueueStatusText(state));
    ASSERT_EQ(state.waiting.size(), 1u);
    ASSERT_EQ(state.failed.size(), 1u);
    // The folded subject header is joined into one line, with the line break dropped and the
    // leading blank kept.
    EXPECT_EQ(state.waiting[0].subject, "Lunch at noon");
    EXPECT_EQ(state.failed[0].subject, "Plans");
    EXPECT_EQ(state.failed[0].recipients, std::vector<std::string>{"dave@x.example"});
    // The reason is the whole error file, timestamp line included.
    EXPECT_EQ(state.failed[0].reason, "2026-12-13 03:00:00 exit status 69\nbad address\n");

    // A held lock keeps Retry and Delete off.
    fixture.outgoing.dir.Write("queue/2.lck", "");
    // The last argument is true for an entry in failed and false for one waiting in the queue, as
    // the two Delete calls below show.
    EXPECT_FALSE(RetryEntry(fixture.queue, 2, true));
    EXPECT_FALSE(DeleteEntry(fixture.queue, 2, true));
    RemoveFile(fixture.queue + "/2.lck");

    // Retry moves the text and control file back into the queue and drops the .err file, so the
    // failed folder ends up empty.
    ASSERT_TRUE(RetryEntry(fixture.queue, 2, true));
    EXPECT_EQ(FileNames(fixture.queue + "/failed"), std::vector<std::string>{});
    EXPECT_EQ(fixture.outgoing.QueueFiles(),
              (std::vector<std::string>{"1.txt", "1.wrk", "2.txt", "2.wrk", "3.txt", "failed"}));
    // A number taken in the queue meanwhile is never overwritten.
    fixture.Queue(4, "Subject: x\r\n\r\n", kControl);
    fixture.outgoing.dir.Write("queue/4.err", "exit status 69\n");
    MoveToFailed(fixture, 4);
    fixture.Queue(4, "Subject: newer\r\n\r\n", kControl);
    // Number 4 is taken again in the queue, so Retry refuses, and both copies keep their own text.
    EXPECT_FALSE(RetryEntry(fixture.queue, 4, true));
    EXPECT_EQ(fixture.Read("4.txt"), "Subject: newer\r\n\r\n");
    EXPECT_EQ(fixture.Read("failed/4.txt"), "Subject: x\r\n\r\n");

    // Deleting from the queue removes 1.txt and 1.wrk. Deleting from failed removes only
    // failed/4.*, so the newer queued entry 4 stays.
    ASSERT_TRUE(DeleteEntry(fixture.queue, 1, false));
    ASSERT_TRUE(DeleteEntry(fixture.queue, 4, true));
    EXPECT_EQ(fixture.outgoing.QueueFiles(),
              (std::vector<std::string>{"2.txt", "2.wrk", "3.txt", "4.txt", "4.wrk", "failed"}));
    EXPECT_EQ(FileNames(fixture.queue + "/failed"), std::vector<std::string>{});
}

// The Queue window's reason column: the transport's own words, the server's reply first.
TEST(QueueState, ReasonInBriefGivesTheTransportsOwnWords) {
    struct Case {
        const char* name;
        std::string err;
        std::string brief;
    };
    // Expected briefs: the text after the server's "server message:" line; otherwise the first
    // line after the timestamp line; otherwise the exit status without its timestamp. "500MB"
    // inside plain words is not taken for a reply code.
    const Case cases[] = {
        {.name = "server reply quoted by the transport",
         .err = "2026-12-13 03:00:00 ended before reading the whole message (exit status 77)\n"
                "msmtp: recipient address refuse@vm.example not accepted by the server\n"
                "msmtp: server message: 550 5.1.1 no such user here\n",
         .brief = "550 5.1.1 no such user here"},
        {.name = "plain words",
         .err = "2026-12-13 03:00:00 exit status 69\nbad -f address\n",
         .brief = "bad -f address"},
        {.name = "nothing said",
         .err = "2026-12-13 03:00:00 exit status 75\n",
         .brief = "exit status 75"},
        {.name = "a number in the words is no reply",
         .err = "2026-12-13 03:00:00 exit status 1\nonly 500MB left\n",
         .brief = "only 500MB left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReasonInBrief(c.err), c.brief);
    }
}
