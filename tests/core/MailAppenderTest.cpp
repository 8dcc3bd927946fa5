// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "ChildProcess.h"
#include "LockHolder.h"
#include "TempDir.h"
#include "mailstore/MailAppender.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

// Runs one append to the end. Begin's failure is returned as it is. A failed Append is cancelled
// and reported as WriteFailed. Otherwise Finish gives the result.
MailAppender::Status AppendAll(const std::string& path, const std::vector<std::string>& messages) {
    MailAppender appender;
    MailAppender::Status status = appender.Begin(path);
    if (status != MailAppender::Status::Ok) {
        return status;
    }
    for (const std::string& message : messages) {
        if (!appender.Append(message)) {
            appender.Cancel();
            return MailAppender::Status::WriteFailed;
        }
    }
    return appender.Finish();
}

}  // namespace

// Each case fixes the whole file after the append. A line end is added only where a separator or
// the file's end would otherwise not start or end a line.
TEST(MailAppender, EverySeparatorStartsALineAndNothingElseIsAdded) {
    struct Case {
        const char* name;
        const char* target;  // nullptr: no file yet
        std::vector<std::string> messages;
        // The whole file expected after the append, starting bytes included.
        std::string after;
    };
    // The added line end follows the line ends in use. "t\r\n\r\nt" gets "\r\n", "t\n\nt" gets
    // "\n", and "t\r" only needs "\n" to complete its CR LF. "junk", with no line end at all, gets
    // "\r\n".
    const Case cases[] = {
        {"new file", nullptr, {"From a\r\n\r\nx\r\n"}, "From a\r\n\r\nx\r\n"},
        {"empty file", "", {"From a\n\nx\n"}, "From a\n\nx\n"},
        {"target ends in a line end",
         "From t\r\n\r\nt\r\n",
         {"From a\r\n\r\nx\r\n"},
         "From t\r\n\r\nt\r\nFrom a\r\n\r\nx\r\n"},
        {"CR LF target without its last line end",
         "From t\r\n\r\nt",
         {"From a\r\n\r\nx\r\n"},
         "From t\r\n\r\nt\r\nFrom a\r\n\r\nx\r\n"},
        {"bare LF target without its last line end",
         "From t\n\nt",
         {"From a\n\nx\n"},
         "From t\n\nt\nFrom a\n\nx\n"},
        {"target ending in CR",
         "From t\r\n\r\nt\r",
         {"From a\r\n\r\nx\r\n"},
         "From t\r\n\r\nt\r\nFrom a\r\n\r\nx\r\n"},
        {"text without any line end",
         "junk",
         {"From a\r\n\r\nx\r\n"},
         "junk\r\nFrom a\r\n\r\nx\r\n"},
        {"messages without their last line end",
         "",
         {"From a\r\n\r\nx", "From b\n\ny", "From c\r\n\r\nz\r"},
         "From a\r\n\r\nx\r\nFrom b\n\ny\nFrom c\r\n\r\nz\r\n"},
        {"message bytes are kept, NUL and >From included",
         "",
         {std::string("From a\r\n\r\n\0>From x\r\n", 20)},
         std::string("From a\r\n\r\n\0>From x\r\n", 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // With no target text the path is only named, not created, so Begin has to make the file.
        std::string path = c.target ? dir.Write("box", c.target) : dir.File("box");
        ASSERT_EQ(AppendAll(path, c.messages), MailAppender::Status::Ok);
        EXPECT_EQ(TempDir::Read(path), c.after);
        // Finish must have removed the dotlock it took.
        EXPECT_FALSE(FileExists(path + ".lock"));
    }
}

// A fault at any write or at the sync leaves the file at its exact bytes from before Begin, with
// the error and the lock released.
TEST(MailAppender, AnyFailureCutsTheFileBackToWhatItWas) {
    const std::string before = "From t\r\n\r\nt";  // a line end would be added first
    const std::vector<std::string> messages = {"From a\r\n\r\nx", "From b\r\n\r\ny\r\n"};
    struct Case {
        const char* name;
        FaultPoint point;
        int nth;
    };
    // Counting writes from Begin: 1 is the line end finishing "t", 2 the first message, 3 the line
    // end it lacks, and 4 the second message. The sync is the one in Finish.
    const Case cases[] = {
        {"line end before the first message", FaultPoint::Write, 1},
        {"first message", FaultPoint::Write, 2},
        {"line end after it", FaultPoint::Write, 3},
        {"second message", FaultPoint::Write, 4},
        {"sync", FaultPoint::Sync, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.Write("box", before);
        // The nth write or sync fails with ENOSPC. Error() must report that errno.
        InjectFault(c.point, c.nth, ENOSPC);
        MailAppender appender;
        ASSERT_EQ(appender.Begin(path), MailAppender::Status::Ok);
        MailAppender::Status status = MailAppender::Status::Ok;
        for (const std::string& message : messages) {
            if (!appender.Append(message)) {
                appender.Cancel();
                status = MailAppender::Status::WriteFailed;
                break;
            }
        }
        // Finish runs only when every Append went through, as in AppendAll.
        if (status == MailAppender::Status::Ok) {
            status = appender.Finish();
        }
        // Faults are cleared before the checks so the next case's writes run without them.
        ClearFaults();
        EXPECT_EQ(status, MailAppender::Status::WriteFailed);
        EXPECT_EQ(appender.Error(), ENOSPC);
        // RestoredOriginal() together with the unchanged bytes shows the file was cut back to its
        // old length.
        EXPECT_TRUE(appender.RestoredOriginal());
        EXPECT_EQ(TempDir::Read(path), before);
        EXPECT_FALSE(FileExists(path + ".lock"));
    }
}

// When Begin created the file, a failure removes the file instead of leaving an empty one.
TEST(MailAppender, FileMadeForTheAppendIsRemovedWhenItFails) {
    TempDir dir;
    std::string path = dir.File("new");
    // Every write succeeds and only the sync in Finish fails, so the failure comes after all bytes
    // are in place.
    InjectFault(FaultPoint::Sync, 1);
    EXPECT_EQ(AppendAll(path, {"From a\n\nx\n"}), MailAppender::Status::WriteFailed);
    ClearFaults();
    EXPECT_FALSE(FileExists(path));
}

// A lock held by another process makes Begin return Locked and leaves the file untouched. A path
// whose directory does not exist gives CannotOpen.
TEST(MailAppender, LockedOrUnopenableTargetIsLeftAlone) {
    TempDir dir;
    std::string path = dir.Write("box", "From t\n\nt\n");
    {
        // The child holds the mail lock until holder goes out of scope at the closing brace.
        ChildProcess holder = HoldMailLock(path);
        MailAppender appender;
        MailLockOptions options;
        // A 100 ms wait lets Begin give up quickly rather than waiting out the default.
        options.wait = 100ms;
        EXPECT_EQ(appender.Begin(path, options), MailAppender::Status::Locked);
    }
    EXPECT_EQ(TempDir::Read(path), "From t\n\nt\n");
    EXPECT_EQ(AppendAll(dir.File("missing/box"), {"From a\n"}), MailAppender::Status::CannotOpen);
}
