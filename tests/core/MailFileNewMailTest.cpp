// SPDX-License-Identifier: GPL-3.0-or-later
// Mail appended while a file is open is new mail, also while its delivery is still being
// written; only a change to the bytes that were read is a change by another program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "ChildProcess.h"
#include "LockHolder.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

// Builds one message with bare LF line ends and a fixed 49-byte separator line, so every message
// is a single full delivery.
std::string Message(const std::string& subject, const std::string& body = "body") {
    return "From sender@example.org Mon Jan  1 10:00:00 2024\nSubject: " + subject + "\n\n" + body +
           "\n";
}

const std::string kTwo = Message("one") + Message("two");
// kThird's longer body lets it be cut at 3 and 40 bytes, both places inside its 49-byte separator
// line.
const std::string kThird = Message("three", "third body, a little longer");

// The stream is a temporary, so the bytes are flushed and the file closed before the next
// statement.
void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// Sets the file's modification time back, as a mail reader does after looking at a file.
void ResetTimes(const std::string& path) {
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    // The access time is kept as it is. Only the modification time goes back 60 seconds.
    struct timespec times[2] = {now.st_atim, now.st_mtim};
    times[1].tv_sec -= 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> Subjects(const MailFile& doc) {
    std::vector<std::string> subjects;
    for (size_t i = 0; i < doc.Count(); ++i) {
        subjects.emplace_back(doc.MessageAt(i).Subject());
    }
    return subjects;
}

// TakeNewMail runs while a child process holds an fcntl lock on the file. The child must release
// it and exit with status 0.
NewMailResult LookWhileFcntlLocked(MailFile& doc, const std::string& path) {
    ChildProcess holder = HoldFcntlLock(path);
    const NewMailResult result = doc.TakeNewMail();
    EXPECT_EQ(holder.Release(), 0);
    return result;
}

}  // namespace

// Each case opens the file, changes it in the way its name says, and takes one look. It fixes the
// status, whether the last message grew, and the subjects afterwards.
TEST(MailFileNewMail, ADeliveryUnderWayIsBusyAndOnlyAChangeToTheBytesReadIsAChange) {
    using Status = NewMailResult::Status;
    struct Case {
        const char* name;
        std::string read;  // the file when opened
        std::function<void(const std::string&)> meanwhile;
        Status status;
        std::vector<std::string> subjects;  // after the look
        // lastGrew is true when the bytes added after the last read message extend that message
        // instead of adding new ones.
        bool lastGrew = false;
        bool fcntlHeld = false;  // by another program during the look
    };
    const std::vector<std::string> two = {"one", "two"};
    const std::vector<std::string> three = {"one", "two", "three"};
    // Appending only part of a message gives Busy and leaves the records alone. A rewrite, or a
    // cut of the bytes already read, gives Changed, even if text is also added.
    const Case cases[] = {
        {.name = "nothing",
         .read = kTwo,
         .meanwhile = [](auto&) {},
         .status = Status::None,
         .subjects = two},
        {.name = "a whole message",
         .read = kTwo,
         .meanwhile = [](auto& path) { Append(path, kThird); },
         .status = Status::Added,
         .subjects = three},
        {.name = "the first byte of a delivery",
         .read = kTwo,
         .meanwhile = [](auto& path) { Append(path, "F"); },
         .status = Status::Busy,
         .subjects = two},
        {.name = "a separator line short of its blank",
         .read = kTwo,
         .meanwhile = [](auto& path) { Append(path, "From"); },
         .status = Status::Busy,
         .subjects = two},
        {.name = "only the end of an unended last line",
         .read = kTwo.substr(0, kTwo.size() - 1),
         .meanwhile = [](auto& path) { Append(path, "\r"); },
         .status = Status::Busy,
         .subjects = two},
        {.name = "a message without its last line end",
         .read = kTwo,
         .meanwhile = [](auto& path) { Append(path, kThird.substr(0, kThird.size() - 1)); },
         .status = Status::Busy,
         .subjects = two},
        {.name = "times set back by a mail reader",
         .read = kTwo,
         .meanwhile = [](auto& path) { ResetTimes(path); },
         .status = Status::None,
         .subjects = two},
        {.name = "a writer holds the fcntl lock",
         .read = kTwo,
         .meanwhile = [](auto& path) { Append(path, kThird); },
         .status = Status::Busy,
         .subjects = two,
         .fcntlHeld = true},
        {.name = "a writer holds the dotlock",
         .read = kTwo,
         .meanwhile =
             [](auto& path) {
                 Append(path, kThird);
                 // The dotlock holds the pid of this process's parent, a process alive during the
                 // look.
                 std::ofstream(path + ".lock") << ::getppid() << "\n";
             },
         .status = Status::Busy,
         .subjects = two},
        {.name = "the last message was half written when read",
         .read = kTwo + kThird.substr(0, 40),
         .meanwhile = [](auto& path) { Append(path, kThird.substr(40)); },
         .status = Status::Added,
         .subjects = three,
         .lastGrew = true},
        {.name = "its separator line was cut when read",
         .read = kTwo + kThird.substr(0, 3),
         .meanwhile = [](auto& path) { Append(path, kThird.substr(3)); },
         .status = Status::Added,
         .subjects = three,
         .lastGrew = true},
        {.name = "the first message was half written when read",
         .read = kThird.substr(0, 3),
         .meanwhile = [](auto& path) { Append(path, kThird.substr(3)); },
         .status = Status::Added,
         .subjects = {"three"}},
        {.name = "text that starts no message after the last",
         .read = kTwo,
         .meanwhile = [](auto& path) { Append(path, "more of the body\n"); },
         .status = Status::Added,
         .subjects = two,
         .lastGrew = true},
        {.name = "same size, other bytes",
         .read = kTwo,
         .meanwhile =
             [](auto& path) {
                 std::string text = kTwo;
                 // Replacing the first "body" in place without truncating keeps the file length,
                 // so only the bytes tell the change.
                 text.replace(text.find("body"), 4, "BODY");
                 std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << text;
             },
         .status = Status::Changed,
         .subjects = two},
        {.name = "shortened",
         .read = kTwo,
         .meanwhile = [](auto& path) { ASSERT_EQ(::truncate(path.c_str(), 20), 0); },
         .status = Status::Changed,
         .subjects = two},
        {.name = "the last message changed, then text added",
         .read = kTwo,
         .meanwhile =
             [](auto& path) {
                 std::string text = kTwo;
                 // rfind picks the body of message two. The text appended afterwards must not hide
                 // the change to the bytes read before it.
                 text.replace(text.rfind("body"), 4, "BODY");
                 std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << text;
                 Append(path, "more of the body\n");
             },
         .status = Status::Changed,
         .subjects = two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", c.read);
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        c.meanwhile(path);
        const NewMailResult result =
            c.fcntlHeld ? LookWhileFcntlLocked(doc, path) : doc.TakeNewMail();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.lastGrew, c.lastGrew);
        EXPECT_EQ(Subjects(doc), c.subjects);
        // After Added, each record's offset plus its text size must reach the next record's
        // offset, or the file size for the last. The records then cover the file with no gap or
        // overlap.
        if (result.status == Status::Added) {
            // The records are the file's messages, each text where its record says.
            for (size_t i = 0; i < doc.Count(); ++i) {
                const std::optional<std::string> text = doc.MessageText(doc.MessageAt(i));
                ASSERT_TRUE(text.has_value());
                EXPECT_EQ(doc.MessageAt(i).offset + text->size(), i + 1 < doc.Count()
                                                                      ? doc.MessageAt(i + 1).offset
                                                                      : TempDir::Read(path).size());
            }
            // A second look finds nothing, so mail already taken is never reported twice.
            EXPECT_EQ(doc.TakeNewMail().status, Status::None);
        }
    }
}

// A delivery agent that writes its first byte, then the rest, under its fcntl lock and its
// dotlock, while the file is looked at over and over: never a change, every message once.
TEST(MailFileNewMail, ProcmailLikeDeliveriesAreNeverAChange) {
    TempDir dir;
    const std::string path = dir.Write("inbox", kTwo);
    constexpr int kDeliveries = 40;
    // The child delivers kDeliveries messages one after another, pausing 2 ms between each
    // delivery's first byte and the rest, and 1 ms between deliveries.
    ChildProcess peer([&](auto ready, auto) {
        ready();
        for (int i = 0; i < kDeliveries; ++i) {
            if (!DeliverLikeProcmail(path, Message("delivered " + std::to_string(i)), 2ms)) {
                return 1;
            }
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    });
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    std::map<NewMailResult::Status, int> seen;
    // The 60-second deadline ends the loop if a delivery is never taken, and the count checks
    // below then fail.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Looks run back to back until all 2 + kDeliveries messages are in doc, so many of them meet a
    // delivery half written.
    while (doc.Count() < 2 + kDeliveries && std::chrono::steady_clock::now() < deadline) {
        ++seen[doc.TakeNewMail().status];
    }
    EXPECT_EQ(peer.Release(), 0);
    // Busy and Added are both allowed. Changed would mean a delivery under way was taken for a
    // rewrite.
    EXPECT_EQ(seen[NewMailResult::Status::Changed], 0);
    ASSERT_EQ(doc.Count(), 2u + kDeliveries);
    for (int i = 0; i < kDeliveries; ++i) {
        EXPECT_EQ(doc.MessageAt(2 + i).Subject(), "delivered " + std::to_string(i));
    }
    // The counts are printed for reading and are not checked.
    std::printf("[ figures  ] %d looks while busy, %d found mail\n",
                seen[NewMailResult::Status::Busy], seen[NewMailResult::Status::Added]);
}

// A scan that met the first delivery to an empty file half written took its start for text
// before any message: the save takes it as the message it has become.
TEST(MailFileNewMail, ASaveAfterTheScanMetTheFirstDeliveryHalfWrittenKeepsIt) {
    TempDir dir;
    // The file holds only the first byte of kThird when opened, which is not yet a message, so
    // there are no records.
    const std::string path = dir.Write("inbox", kThird.substr(0, 1));
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_EQ(doc.Count(), 0u);
    Append(path, kThird.substr(1));
    // The save must write the file with the message that byte has since become, not drop it as
    // unknown text.
    ASSERT_EQ(doc.Save().status, SaveResult::Status::Saved);
    MailFile again;
    ASSERT_TRUE(again.Open(path));
    ASSERT_EQ(Subjects(again), std::vector<std::string>{"three"});
    EXPECT_NE(TempDir::Read(path).find("third body, a little longer\n"), std::string::npos);
}

namespace {

// The hook lambda captures nothing, so its path and countdown live in these namespace-scope
// variables.
std::string s_path;
int s_changesLeft = 0;

}  // namespace

// A mail reader sets the file's times back without any lock (after its own look at it), also
// in the middle of our save: the bytes are as they were, so the save goes on.
TEST(MailFileNewMail, TimesSetBackDuringASaveAreNoChange) {
    TempDir dir;
    s_path = dir.File("inbox");
    const std::string original = kTwo + kThird;
    std::string saved;
    {
        MailFile doc;
        ASSERT_TRUE(doc.Open(dir.Write("inbox", original)));
        doc.MarkDeleted(1);
        ASSERT_TRUE(doc.Save().Saved());
        saved = TempDir::Read(s_path);
    }
    // Round nth sets the times back at the nth hook call of the save. When a save makes fewer than
    // nth calls, s_changesLeft stays above 0 and the loop ends. With 3 calls, rounds 1 to 3 reset
    // the times and round 4 stops.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("times set back before change " + std::to_string(nth));
        // Each round starts from the original bytes, because the round before saved over them.
        dir.Write("inbox", original);
        MailFile doc;
        ASSERT_TRUE(doc.Open(s_path));
        doc.MarkDeleted(1);
        s_changesLeft = nth;
        SetFileChangeHook([] {
            // Each hook call counts down, and only the call that reaches 0 sets the times back.
            if (--s_changesLeft == 0) {
                ResetTimes(s_path);
            }
        });
        const SaveResult result = doc.Save();
        // The hook is cleared before the ASSERT below, so a failing round does not leave it set
        // for later tests.
        SetFileChangeHook(nullptr);
        ASSERT_EQ(result.status, SaveResult::Status::Saved);
        EXPECT_EQ(TempDir::Read(s_path), saved);
        if (s_changesLeft > 0) {
            break;
        }
    }
}
