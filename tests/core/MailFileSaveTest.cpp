// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ChildProcess.h"
#include "LockHolder.h"
#include "SaveAndReport.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailAppender.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Three messages: two with CR LF line ends and a status line each (the second has its Status
// before its Subject and a NUL byte in its body), and a third with bare LF ends, Status N, a >From
// body line and no line end after its last line. The s suffix makes this a std::string of the
// literal's full length, so the NUL and everything after it are kept.
const std::string kWithStatus =
    "From amy Mon Jan  1 10:00:00 2024\r\nSubject: one\r\nStatus: O\r\n\r\nbody one\r\n"
    "From bob Tue Jan  2 10:00:00 2024\r\nStatus: RO\r\nSubject: two\r\n\r\nbody\0two\r\n"
    "From cy Wed Jan  3 10:00:00 2024\nStatus: N\nSubject: three\n\n>From here\nlast"s;

// Counts every kind of entry, so a result of 1 in a folder holding only the mail file means no
// temporary file, dotlock or other leftover of a save.
size_t EntriesIn(const std::string& dir) {
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// Appends the way another program delivers, without taking any lock. The stream is a temporary, so
// it is closed and flushed before the next statement reads or saves the file.
void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The result of stat is not checked: for a path that cannot be stat'ed the zero-filled struct
// comes back, and comparisons then compare zeros.
struct stat StatOf(const std::string& path) {
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st;
}

}  // namespace

TEST(MailFileSave, UnmarkedFileWithStatusLinesSavesByteForByteAndKeepsItsIdentity) {
    TempDir dir;
    std::string path = dir.Write("inbox", kWithStatus);
    // A mode other than the usual 0644, so that the later st_mode check shows the save kept this
    // mode.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    struct stat before = StatOf(path);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // The second round saves from the records the first save left, so both the save and the
    // rereading after it must reproduce the bytes exactly.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        EXPECT_EQ(TempDir::Read(path), kWithStatus);
    }
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_EQ(doc.Count(), 3u);
    EXPECT_FALSE(doc.IsModified());
    struct stat after = StatOf(path);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // no temporary file, no dotlock left
}

TEST(MailFileSave, StatusLinesAreBroughtUpToDateAndNothingElseChanges) {
    struct Case {
        const char* name;
        std::string before;
        bool read;
        std::string after;
    };
    // A read message gets R in its status line; an unread one without a status line gets Status N,
    // in the line end style of its header, just before the empty line that ends the header. A
    // header that the scanner does not see ended by an empty line is never touched, read or not.
    const Case cases[] = {
        {"read message gets R in place of its letter", "From a\r\nStatus: O\r\n\r\nx\r\n", true,
         "From a\r\nStatus: R\r\n\r\nx\r\n"},
        {"unread O stays", "From a\r\nStatus: O\r\n\r\nx\r\n", false,
         "From a\r\nStatus: O\r\n\r\nx\r\n"},
        {"CR LF header gets a CR LF status line before its empty line",
         "From a\r\nSubject: s\r\n\r\nx\r\n", false,
         "From a\r\nSubject: s\r\nStatus: N\r\n\r\nx\r\n"},
        {"bare LF header gets a bare LF status line", "From a\nSubject: s\n\nx\n", true,
         "From a\nSubject: s\nStatus: R\n\nx\n"},
        {"empty line of CRs ends the header as it does for the scanner",
         "From a\r\nX: 1\r\n\r\r\nx\r\n", false, "From a\r\nX: 1\r\nStatus: N\r\n\r\r\nx\r\n"},
        {"empty header", "From a\r\n\r\nx\r\n", false, "From a\r\nStatus: N\r\n\r\nx\r\n"},
        {"header without an empty line is left alone", "From a\r\nSubject: s\r\nx: y", false,
         "From a\r\nSubject: s\r\nx: y"},
        {"separator line alone", "From a\r\n", true, "From a\r\n"},
        {"empty line after a CR-split line is still found",
         "From a\r\nSubject: s\rx\r\n\r\nbody\r\n\r\n", false,
         "From a\r\nSubject: s\rx\r\nStatus: N\r\n\r\nbody\r\n\r\n"},
    };
    // Read windows of one byte and up: a header end or status letter on a window's edge.
    for (size_t window : {1, 3, 16, 256 * 1024}) {
        // Every case runs with every window size, so the window's edge falls on each byte of
        // interest in some run.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
            TempDir dir;
            // Text before the first separator belongs to no message: it moves every offset away
            // from zero and must come back unchanged.
            const std::string leading = "text before any message\r\n";
            std::string path = dir.Write("box", leading + c.before);
            ScriptedPrompter prompter;
            MailFile doc;
            ASSERT_TRUE(doc.Open(path));
            // The leading text is not counted as a message, so each case holds exactly one.
            ASSERT_EQ(doc.Count(), 1u);
            doc.MessageAt(0).isRead = c.read;
            doc.Scanner().SetBufferSize(window);
            ASSERT_TRUE(SaveAndReport(doc, prompter));
            EXPECT_EQ(TempDir::Read(path), leading + c.after);
            // A second save finds every status line where the first put it.
            doc.Scanner().SetBufferSize(window);
            ASSERT_TRUE(SaveAndReport(doc, prompter));
            EXPECT_EQ(TempDir::Read(path), leading + c.after);
            EXPECT_TRUE(prompter.boxes.empty());
        }
    }
}

// A message read by an earlier status line whose last status letter is not R has R there
// after every save, whether or not a message before it changed.
TEST(MailFileSave, AReadMessageEndsWithTheLetterRWhicheverMessagesChanged) {
    // First is unread with Status N, which no save changes.
    const std::string first = "From a\r\nStatus: N\r\n\r\none\r\n";
    // Two status lines: the first one's R makes the message read, but the last one ends in O, and
    // that letter is the one the save turns into R (readAfter).
    const std::string readBefore = "From b\r\nStatus: R\r\nSubject: s\r\nStatus: O\r\n\r\ntwo\r\n";
    const std::string readAfter = "From b\r\nStatus: R\r\nSubject: s\r\nStatus: R\r\n\r\ntwo\r\n";
    for (const bool deleteFirst : {false, true}) {
        SCOPED_TRACE(deleteFirst ? "an earlier message deleted" : "nothing else changed");
        TempDir dir;
        const std::string path = dir.Write("box", first + readBefore);
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_EQ(doc.Count(), 2u);
        EXPECT_TRUE(doc.MessageAt(1).isRead);
        // isDeleted is set directly; with false the first message is left as it is.
        doc.MessageAt(0).isDeleted = deleteFirst;
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        // With the first message deleted the second starts at offset 0, and its letter must still
        // be put right there.
        EXPECT_EQ(TempDir::Read(path), (deleteFirst ? "" : first) + readAfter);
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        EXPECT_EQ(TempDir::Read(path), (deleteFirst ? "" : first) + readAfter);
        EXPECT_TRUE(prompter.boxes.empty());
    }
}

TEST(MailFileSave, DeletedMessagesAreLeftOutAndTheDocumentIsReadAgain) {
    TempDir dir;
    std::string path = dir.Write("inbox", kWithStatus);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // Taken before the save, because the records are read again afterwards and the third message
    // then starts at 0.
    const uint64_t thirdOffset = doc.MessageAt(2).offset;
    doc.MarkDeleted(0);
    doc.MarkDeleted(1);
    ASSERT_TRUE(SaveAndReport(doc, prompter));
    // The third message comes out byte for byte, its >From line and missing final line end
    // included.
    EXPECT_EQ(TempDir::Read(path), kWithStatus.substr(thirdOffset));
    ASSERT_EQ(doc.Count(), 1u);
    EXPECT_EQ(doc.MessageAt(0).Subject(), "three");
    EXPECT_FALSE(doc.IsModified());

    // Deleting the only message left empties the file; it is not removed.
    doc.MarkDeleted(0);
    ASSERT_TRUE(SaveAndReport(doc, prompter));
    EXPECT_EQ(TempDir::Read(path), "");
    EXPECT_EQ(doc.Count(), 0u);
}

// A MailFile that never opened a file, even after New, writes nothing, creates no target file and
// shows no box.
TEST(MailFileSave, WithoutAFileToReadNothingIsWritten) {
    TempDir dir;
    ScriptedPrompter prompter;
    MailFile fresh;
    EXPECT_FALSE(SaveAndReport(fresh, prompter, dir.File("x")));
    ASSERT_TRUE(fresh.New());
    EXPECT_FALSE(SaveAndReport(fresh, prompter, dir.File("x")));
    EXPECT_FALSE(FileExists(dir.File("x")));
    EXPECT_TRUE(prompter.boxes.empty());

    // New after a scan: saved from the file read last, so with no messages.
    std::string other = dir.Write("other", kWithStatus);
    MailFile doc;
    ASSERT_TRUE(doc.Open(dir.Write("inbox", kWithStatus)));
    // New after Open keeps the file read last as its source, so Save as writes that source with no
    // messages in it: other is emptied, inbox stays as it was, and the document's path becomes
    // other.
    ASSERT_TRUE(doc.New());
    ASSERT_TRUE(SaveAndReport(doc, prompter, other));
    EXPECT_EQ(TempDir::Read(other), "");
    EXPECT_EQ(doc.Path(), other);
    EXPECT_EQ(TempDir::Read(dir.File("inbox")), kWithStatus);
}

TEST(MailFileSave, TargetThatCannotBeOpenedIsNamedInTheBox) {
    TempDir dir;
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(dir.Write("inbox", kWithStatus)));
    // The folder missing does not exist, so opening the target fails with ENOENT, whose text the
    // box shows.
    const std::string target = dir.File("missing/inbox");
    EXPECT_FALSE(SaveAndReport(doc, prompter, target));
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, "Cannot write " + target + " (No such file or directory)");
    EXPECT_EQ(prompter.boxes[0].caption, "Error");
    // A failed Save as leaves the document on the file it had.
    EXPECT_EQ(doc.Path(), dir.File("inbox"));
}

TEST(MailFileSave, SaveAsReplacesTheChosenFileAndLeavesTheOpenOneAlone) {
    TempDir dir;
    std::string path = dir.Write("inbox", kWithStatus);
    std::string chosen = dir.Write("real", "From old\r\n\r\nold\r\n");
    // Save as goes through a link: the file it points to gets the messages, and the link stays a
    // link.
    ASSERT_EQ(::symlink(chosen.c_str(), dir.File("link").c_str()), 0);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    doc.MarkDeleted(2);
    ASSERT_TRUE(SaveAndReport(doc, prompter, dir.File("link")));
    // After the save the first two records lie in the saved file where they lay in the original,
    // so offset plus size of the second is the length of the kept prefix.
    EXPECT_EQ(TempDir::Read(chosen),
              kWithStatus.substr(0, doc.MessageAt(1).offset + doc.MessageAt(1).size));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
    EXPECT_EQ(TempDir::Read(path), kWithStatus);
    // The document takes the path as given, the link, not the file it points to.
    EXPECT_EQ(doc.Path(), dir.File("link"));
    EXPECT_EQ(doc.Count(), 2u);
}

// Every write, sync and rename of a save, failing in turn. Before the journal is complete the
// mail file is untouched and the document keeps its marks; after that the box says the save
// is kept in the journal, and the next Open finishes it. No file is left behind either way.
TEST(MailFileSave, AFailureAtAnyStepLeavesTheFileAsItWasOrFinishedOnTheNextOpen) {
    const std::string original =
        "From a\r\nSubject: 1\r\n\r\nx\r\nFrom b\r\nStatus: O\r\n\r\ny\r\n"
        "From c\nSubject: 3\n\nz\nFrom d\r\n\r\nw\r\n";
    // a and d, unread and without a status line, get Status N; b, marked read, gets R in place of
    // O; c, with bare LF ends, is deleted.
    const std::string saved =
        "From a\r\nSubject: 1\r\nStatus: N\r\n\r\nx\r\nFrom b\r\nStatus: R\r\n\r\ny\r\n"
        "From d\r\nStatus: N\r\n\r\nw\r\n";
    struct Step {
        FaultPoint point;
        int error;
        const char* reason;
    };
    std::map<std::string, int> outcomes;
    // Each step fails with an error whose text the box must quote.
    for (Step step : {Step{FaultPoint::Write, ENOSPC, "(No space left on device)"},
                      Step{FaultPoint::Sync, EIO, "(Input/output error)"},
                      Step{FaultPoint::Rename, EXDEV, "(Invalid cross-device link)"}}) {
        // nth counts up until the save has fewer than nth steps of that kind, so it succeeds and
        // the loop ends at done.
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(step.reason) + " at " + std::to_string(nth));
            TempDir dir;
            std::string path = dir.Write("inbox", original);
            ScriptedPrompter prompter;
            MailFile doc;
            ASSERT_TRUE(doc.Open(path));
            doc.Scanner().SetBufferSize(16);  // many reads and writes, each its turn to fail
            doc.MessageAt(1).isRead = true;
            doc.MarkDeleted(2);
            // The nth write, sync or rename of this save fails with the given error; ClearFaults
            // right after keeps later code free of faults.
            InjectFault(step.point, nth, step.error);
            bool done = SaveAndReport(doc, prompter);
            ClearFaults();
            if (done) {
                EXPECT_EQ(TempDir::Read(path), saved);
                EXPECT_TRUE(prompter.boxes.empty());
                EXPECT_EQ(EntriesIn(dir.Path()), 1u);
                break;
            }
            ASSERT_EQ(prompter.boxes.size(), 1u);
            const ScriptedPrompter::Box box = prompter.boxes[0];
            // The box is captioned with the mail file's path, shows the stop icon and has no owner
            // window.
            EXPECT_EQ(box.caption, path);
            EXPECT_EQ(box.icon, BoxIcon::Stop);
            EXPECT_FALSE(box.hasOwner);
            EXPECT_TRUE(box.text.starts_with(std::string("Write failed ") + step.reason))
                << box.text;
            // The ending of the box text tells which side of a complete journal the failure fell
            // on.
            if (box.text.ends_with("the mail file was not changed")) {
                ++outcomes["unchanged"];
                EXPECT_EQ(TempDir::Read(path), original);
                EXPECT_EQ(EntriesIn(dir.Path()), 1u);
                // The document keeps its records and marks, so the user can save again.
                EXPECT_TRUE(doc.IsModified());
                EXPECT_EQ(doc.Count(), 4u);
                EXPECT_TRUE(doc.MessageAt(2).isDeleted);
                continue;
            }
            ++outcomes["finished on open"];
            EXPECT_NE(box.text.find("the save could not be finished"), std::string::npos);
            // A new MailFile opens the same path; its Open finishes the kept save from the
            // journal, leaving three messages.
            MailFile again;
            ASSERT_TRUE(again.Open(path));
            EXPECT_EQ(again.Notice().recovery.status, RecoveryResult::Status::Finished);
            EXPECT_EQ(TempDir::Read(path), saved);
            EXPECT_EQ(again.Count(), 3u);
            EXPECT_EQ(EntriesIn(dir.Path()), 1u);
        }
    }
    std::printf("[ figures  ] failed saves: %d left the file unchanged, %d finished on open\n",
                outcomes["unchanged"], outcomes["finished on open"]);
    // Lower bounds that show both outcomes were actually reached across the three kinds of step.
    EXPECT_GE(outcomes["unchanged"], 5);
    EXPECT_GE(outcomes["finished on open"], 2);
}

TEST(MailFileSave, MessageNoLongerWhereTheScanFoundItStopsTheSave) {
    TempDir dir;
    std::string path = dir.Write("inbox", kWithStatus);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // Rewritten in place by a program that keeps size and time as they were.
    std::string changed = kWithStatus;
    // Changes the F of the second separator line, so no message starts where the scan recorded
    // one.
    changed[doc.MessageAt(1).offset] = 'f';
    struct stat before = StatOf(path);
    dir.Write("inbox", changed);
    // Access and change times are put back as they were at the scan, and the size is unchanged, so
    // only the file's content differs.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    doc.MarkDeleted(0);
    EXPECT_FALSE(SaveAndReport(doc, prompter));
    // Seen by content before anything is read for the save.
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{
                                    "The mail file was changed by another program since it was "
                                    "read, it was not saved. Open it again to see the changes (" +
                                    path + ")"});
    // Neither the file nor its folder is touched by the refused save.
    EXPECT_EQ(TempDir::Read(path), changed);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(MailFileSave, FileLimitReachedMidwayLeavesTheOriginal) {
    TempDir dir;
    std::string big;
    // 2000 messages of some 530 bytes each, about 1 MB, well past the 256 KiB limit set in the
    // child.
    for (int i = 0; i < 2000; ++i) {
        big += "From m" + std::to_string(i) + "\r\nSubject: s\r\n\r\n" + std::string(500, 'b') +
               "\r\n";
    }
    std::string path = dir.Write("inbox", big);
    int code = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Only the child runs under the size limit; the parent then reads the file back freely.
        struct rlimit limit = {256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedPrompter prompter;
        MailFile doc;
        if (!doc.Open(path)) {
            // The distinct codes 2, 3 and 4 show which check failed in the child.
            return 2;
        }
        // Deleting the first message moves every later byte, so the save must write far beyond the
        // limit.
        doc.MarkDeleted(0);
        if (SaveAndReport(doc, prompter) || prompter.boxes.size() != 1) {
            return 3;
        }
        return prompter.boxes[0].text.starts_with("Write failed (File too large)") ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TempDir::Read(path), big);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(MailFileSave, MailDeliveredSinceTheScanIsCarriedOverUnchanged) {
    const std::string one = "From a\r\nStatus: O\r\n\r\nx\r\n";
    // Two new messages, one with CR LF and one with bare LF ends, must come out byte for byte
    // after the kept messages.
    const std::string newMail = "From new\r\nSubject: n\r\n\r\nhello\r\nFrom new2\n\nhi\n";
    struct Case {
        const char* name;
        std::string before;
        bool deleteLast;
        bool throughAppender;  // our own Move and Copy add a line end where one is missing
        std::string after;
        size_t count;
    };
    // A plain append leaves an incomplete last line as it is, so the raw cases all end in a
    // complete line or an empty file; only the appender cases start without a final line end.
    const Case cases[] = {
        {"after a complete last line", one, false, false, one + newMail, 3},
        {"after a deleted last message", one + "From b\r\nStatus: O\r\n\r\ny\r\n", true, false,
         one + newMail, 3},
        {"last line completed by the appender", one + "From b\r\nStatus: O\r\n\r\ny", false, true,
         one + "From b\r\nStatus: O\r\n\r\ny\r\n" + newMail, 4},
        {"completed last line of a deleted message goes with it",
         one + "From b\r\nStatus: O\r\n\r\ny", true, true, one + newMail, 3},
        {"into a file that was empty", "", false, false, newMail, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.Write("inbox", c.before);
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        // Marked before the delivery, so the index is that of the last message the scan found.
        if (c.deleteLast) {
            doc.MarkDeleted(doc.Count() - 1);
        }
        if (c.throughAppender) {
            MailAppender appender;
            ASSERT_EQ(appender.Begin(path), MailAppender::Status::Ok);
            ASSERT_TRUE(appender.Append(newMail));
            ASSERT_EQ(appender.Finish(), MailAppender::Status::Ok);
        } else {
            Append(path, newMail);
        }
        // Mail appended after the scan is carried over without a box, unlike the changes to
        // scanned bytes in AnyOtherChangeByAnotherProgramStopsTheSave.
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        EXPECT_TRUE(prompter.boxes.empty());
        EXPECT_EQ(TempDir::Read(path), c.after);
        EXPECT_EQ(doc.Count(), c.count);
    }
}

// After a save only the part it rewrote is read again: the records must be those a new
// opening of the saved file makes, new mail and the marks in the file included.
TEST(MailFileSave, RecordsAfterASaveAreThoseOfTheSavedFile) {
    // a and e are read (RO), b and c unread with O, d has no status line and a >From body line;
    // the first two use CR LF ends, the rest bare LF.
    const std::string file =
        "From a Mon Jan  1 10:00:00 2024\r\nSubject: one\r\nStatus: RO\r\n\r\nx\r\n"
        "From b Mon Jan  1 10:00:00 2024\r\nSubject: two\r\nStatus: O\r\n\r\ny\r\n"
        "From c Mon Jan  1 10:00:00 2024\nSubject: three\nStatus: O\n\nz\n"
        "From d Mon Jan  1 10:00:00 2024\nSubject: four\n\n>From w\n"
        "From e Mon Jan  1 10:00:00 2024\nSubject: five\nStatus: RO\n\nv\n";
    const std::string newMail = "From n Mon Jan  1 10:00:00 2024\nSubject: new\n\nhi\n";
    struct Case {
        const char* name;
        std::vector<size_t> deleted = {};
        std::vector<size_t> read = {};
        bool delivered = false;
    };
    const Case cases[] = {
        {.name = "last deleted", .deleted = {4}},
        {.name = "a middle one deleted", .deleted = {2}},
        {.name = "a middle one read", .read = {1}},
        {.name = "one without a status line gets one", .read = {4}},
        {.name = "new mail came, last deleted", .deleted = {4}, .delivered = true},
        {.name = "new mail came, one read", .read = {2}, .delivered = true},
        {.name = "the first deleted", .deleted = {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", file);
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        for (size_t index : c.deleted) {
            doc.MarkDeleted(index);
        }
        for (size_t index : c.read) {
            doc.MarkRead(index);
        }
        if (c.delivered) {
            Append(path, newMail);
        }
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        MailFile opened;
        ASSERT_TRUE(opened.Open(path));
        // Every field a new Open derives must match, so later saves work from the same positions a
        // fresh scan would give.
        ASSERT_EQ(doc.Count(), opened.Count());
        for (size_t i = 0; i < doc.Count(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i + 1));
            const MailMsg& is = doc.MessageAt(i);
            const MailMsg& fresh = opened.MessageAt(i);
            EXPECT_EQ(is.offset, fresh.offset);
            EXPECT_EQ(is.size, fresh.size);
            EXPECT_EQ(is.statusOffset, fresh.statusOffset);
            EXPECT_EQ(is.isRead, fresh.isRead);
            EXPECT_EQ(is.statusLetterIsR, fresh.statusLetterIsR);
            EXPECT_FALSE(is.isDeleted);
            EXPECT_EQ(is.Subject(), fresh.Subject());
        }
        EXPECT_FALSE(doc.IsModified());
        // The next save knows every byte of the file as it is now.
        const struct stat before = StatOf(path);
        doc.MarkDeleted(0);
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        EXPECT_EQ(doc.Count(), opened.Count() - 1);
        EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
        EXPECT_TRUE(prompter.boxes.empty());
    }
}

TEST(MailFileSave, AnyOtherChangeByAnotherProgramStopsTheSave) {
    const std::string original = "From a\r\nStatus: O\r\n\r\nx\r\nFrom b\r\n\r\ny\r\n";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"rewritten in place, same size",
         [](const std::string& path) {
             // Opened for reading and writing, so nothing is truncated: the first 18 bytes are
             // rewritten with O turned into R, and the size stays the same.
             std::ofstream(path, std::ios::in | std::ios::out) << "From a\r\nStatus: R";
             // Only the change time is moved five seconds on; the access time is left as it is.
             struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), later, 0);
         }},
        {"shortened", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 10), 0); }},
        {"a message changed and the file grown as a delivery would",
         [](const std::string& path) {
             // The file grows as a delivery would, but its scanned bytes differ too, so it must
             // not be taken for new mail.
             std::ofstream(path, std::ios::in | std::ios::out) << "From a\r\nStatus: R";
             Append(path, "more body\r\n");
         }},
        {"replaced by another file",
         [](const std::string& path) {
             // A new file renamed over the path gives the path a different inode.
             std::ofstream(path + ".new", std::ios::binary) << "From z\r\n\r\nz\r\n";
             ::rename((path + ".new").c_str(), path.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.Write("inbox", original);
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        doc.MarkDeleted(0);  // even with every message deleted nothing may be lost
        doc.MarkDeleted(1);
        c.change(path);
        const std::string changed = TempDir::Read(path);
        EXPECT_FALSE(SaveAndReport(doc, prompter));
        EXPECT_EQ(TempDir::Read(path), changed);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_TRUE(
            prompter.boxes[0].text.starts_with("The mail file was changed by another program"));
        // The document keeps its two records and their marks after the refusal.
        EXPECT_EQ(doc.Count(), 2u);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }
}

TEST(MailFileSave, LockedMailFileIsNotWritten) {
    TempDir dir;
    std::string path = dir.Write("inbox", kWithStatus);
    // Another process holds the mail file's lock until Release.
    ChildProcess holder = HoldMailLock(path);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    MailLockOptions quick;
    // Waits only 100 ms for the lock before the save gives up.
    quick.wait = 100ms;
    doc.SetLockOptions(quick);
    doc.MarkDeleted(0);
    EXPECT_FALSE(SaveAndReport(doc, prompter));
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text,
              "The mail file is locked by another program, try again later (" + path + ")");
    EXPECT_EQ(TempDir::Read(path), kWithStatus);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(holder.Release(), 0);
    // Once the lock is free, the same document, marks still in place, saves.
    EXPECT_TRUE(SaveAndReport(doc, prompter));
}

TEST(MailFileSave, SpoolWeCannotWriteIsRewrittenInPlace) {
    TempDir spool, home;
    std::string path = spool.Write("user", kWithStatus);
    ASSERT_EQ(::chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    // The file belongs to the unprivileged user and is writable by it.
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    // The spool folder is 0555, so the unprivileged user cannot create or rename entries in it,
    // and the save must rewrite the file where it is.
    ASSERT_EQ(::chmod(spool.Path().c_str(), 0555), 0);
    // The home folder belongs to the user, who keeps its profile and state there.
    ASSERT_EQ(::chown(home.Path().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    struct stat before = StatOf(path);
    int code = RunInChild([&] {
        if (!DropRootPrivileges()) {
            return 2;
        }
        ::setenv("TOLVAMAIL_HOME", home.File("profile").c_str(), 1);
        ::setenv("XDG_STATE_HOME", home.File("state").c_str(), 1);
        ScriptedPrompter prompter;
        MailFile doc;
        if (!doc.Open(path)) {
            return 3;
        }
        doc.MarkDeleted(1);
        // 0 only when the save succeeded, showed no box and left two messages.
        return SaveAndReport(doc, prompter) && prompter.boxes.empty() && doc.Count() == 2 ? 0 : 4;
    });
    ASSERT_EQ(code, 0);
    MailFile check;
    ASSERT_TRUE(check.Open(path));
    EXPECT_EQ(check.Count(), 2u);
    // Message two was deleted, so three follows one.
    EXPECT_EQ(check.MessageAt(1).Subject(), "three");
    // Same inode and mode: the file was rewritten where it stood, not replaced.
    EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
    EXPECT_EQ(StatOf(path).st_mode, before.st_mode);
    // The save's journal in the state folder is gone after the save.
    EXPECT_EQ(EntriesIn(home.File("state/tolvamail")), 0u);
}

// Bytes that belong to no message (before the first separator line, or a whole file without
// one, as with CR-only line ends) stay at the file's start, on Save and on Save as; Open says
// so once.
TEST(MailFileSave, TextThatBelongsToNoMessageIsKeptAndOpenSaysSo) {
    // 500 messages with CR-only line ends: no separator line is found, so the whole file belongs
    // to no message.
    std::string crOnly;
    for (int i = 0; i < 500; ++i) {
        crOnly += "From a" + std::to_string(i) + "\rSubject: s\r\rbody\r";
    }
    const std::string leading = "This mailbox was made by hand.\r\n\r\n";
    const std::string message = "From a\r\nStatus: O\r\n\r\nx\r\n";
    struct Case {
        const char* name;
        std::string before;
        bool deleteFirst;
        std::string after;
        OpenNotice::Text notice;
        const char* box;
    };
    const Case cases[] = {
        {.name = "no separator line at all (CR-only line ends)",
         .before = crOnly,
         .deleteFirst = false,
         .after = crOnly,
         .notice = OpenNotice::Text::NoMessages,
         .box = "This file holds no messages"},
        {.name = "text before the first message, which is deleted",
         .before = leading + message + message,
         .deleteFirst = true,
         .after = leading + message,
         .notice = OpenNotice::Text::TextBeforeFirstMessage,
         .box = "The text before the first message of this file belongs to no message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", c.before);
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        EXPECT_EQ(doc.Notice().text, c.notice);
        // The notice is shown once, as an information box.
        ReportOpenNotice(prompter, nullptr, path, doc.Notice());
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_TRUE(prompter.boxes[0].text.starts_with(c.box)) << prompter.boxes[0].text;
        EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Information);
        if (c.deleteFirst) {
            doc.MarkDeleted(0);
        }
        // Save as to a new file first, then Open again and save in place: both must keep the text
        // that belongs to no message at the file's start.
        const std::string copy = dir.File("copy");
        ASSERT_TRUE(SaveAndReport(doc, prompter, copy));
        EXPECT_EQ(TempDir::Read(copy), c.after);
        ASSERT_TRUE(doc.Open(path));
        if (c.deleteFirst) {
            doc.MarkDeleted(0);
        }
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        EXPECT_EQ(TempDir::Read(path), c.after);
        EXPECT_EQ(doc.Notice().text, OpenNotice::Text::None);  // said once, at Open
        // Neither save added a box to the one from the first Open.
        EXPECT_EQ(prompter.boxes.size(), 1u);
    }
}

// A scan that met a delivery half written (its writer took no lock, or held it past our wait)
// recorded the last message cut short. The save reads the file again under the locks and goes
// on with the user's marks instead of refusing it as changed.
TEST(MailFileSave, AScanThatMetAHalfWrittenDeliveryDoesNotStopTheSave) {
    const std::string first = "From a\r\nSubject: one\r\nStatus: O\r\n\r\nx\r\n";
    const std::string delivery = "From b\r\nSubject: two\r\n\r\nbody of two\r\n";
    const std::string later = "From c\r\nSubject: three\r\n\r\nz\r\n";
    // Cuts inside the separator line's next line, right after the Subject text before its line
    // end, and inside the body.
    for (size_t cut : {size_t{9}, size_t{20}, delivery.size() - 3}) {
        SCOPED_TRACE("cut after " + std::to_string(cut));
        TempDir dir;
        const std::string path = dir.Write("inbox", first + delivery.substr(0, cut));
        ScriptedPrompter prompter;
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        // The cut-short delivery is still recorded as a second message.
        ASSERT_EQ(doc.Count(), 2u);
        // The writer finishes its message and another one follows, all after the scan.
        Append(path, delivery.substr(cut) + later);
        doc.MarkDeleted(0);
        doc.MessageAt(1).isRead = true;
        ASSERT_TRUE(SaveAndReport(doc, prompter));
        EXPECT_TRUE(prompter.boxes.empty());
        // b, marked read, gets Status R; c, appended after the scan, gets Status N, which mail
        // carried over after a complete scan does not get.
        EXPECT_EQ(TempDir::Read(path),
                  "From b\r\nSubject: two\r\nStatus: R\r\n\r\nbody of two\r\n"
                  "From c\r\nSubject: three\r\nStatus: N\r\n\r\nz\r\n");
        ASSERT_EQ(doc.Count(), 2u);
        EXPECT_EQ(doc.MessageAt(0).Subject(), "two");
    }
}

// Mail readers put the file's times back after adding to it (mutt sets them to now once it has
// unlocked). A file whose times alone changed since the scan is saved as usual.
TEST(MailFileSave, AFileWhoseTimesAloneChangedIsSaved) {
    TempDir dir;
    const std::string path = dir.Write("inbox", kWithStatus);
    ScriptedPrompter prompter;
    MailFile doc;
    ASSERT_TRUE(doc.Open(path));
    // Access and change times are moved five seconds on; the content stays as the scan found it.
    struct timespec later[2] = {{std::time(nullptr) + 5, 0}, {std::time(nullptr) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    doc.MarkDeleted(0);
    // The save goes on without a box and deletes the first message.
    ASSERT_TRUE(SaveAndReport(doc, prompter));
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_EQ(doc.Count(), 2u);
    EXPECT_EQ(doc.MessageAt(0).Subject(), "two");
}
