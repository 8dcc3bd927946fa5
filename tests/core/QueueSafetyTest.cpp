// SPDX-License-Identifier: GPL-3.0-or-later
// A queue another user can write, or an entry another user put there, never sends mail in the
// user's name; an entry the transport took is never handed over twice.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "ChildProcess.h"
#include "QueueFixture.h"
#include "platform/File.h"
#include "settings/ProfileSettings.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

const char kText[] = "Subject: hi\r\n\r\nhello\r\n";
const char kControl[] = "x.example\r\namy@pc\r\ndave@x.example\r\n";

bool FileWrite(const std::string& path, const std::string& contents) {
    File file = File::CreateTruncate(path, 0644);
    return file.IsOpen() && file.WriteAll(contents) && file.Close();
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

PassResult Pass(const QueueRunnerOptions& options, std::string* out, std::string* err) {
    std::ostringstream outText, errText;
    PassResult pass = DeliverQueue(options, outText, errText);
    *out = outText.str();
    *err = errText.str();
    return pass;
}

bool CanSwitchUsers() {
    return ::geteuid() == 0 && RunInChild([] { return DropRootPrivileges() ? 0 : 1; }) == 0;
}

}  // namespace

// Send! and the runner refuse a queue that others can write, or that lies below a folder they
// can write or own, naming the folder and why; nothing is drawn, written or sent, and an entry
// the other user planted there stays unsent.
TEST(QueueSafety, AQueueOthersCanWriteSendsNothing) {
    enum class Setup { QueueMode, ParentMode, QueueOwner, ParentOwner, LinkOfAnother };
    struct Case {
        const char* name;
        Setup setup;
        mode_t mode = 0;
        bool needsRoot = false;
        const char* failing;  // "queue" or "parent", the folder the box names
        const char* reason;
    };
    const Case cases[] = {
        {.name = "sticky queue every user may write",
         .setup = Setup::QueueMode,
         .mode = 01777,
         .failing = "queue",
         .reason = "it is writable by other users"},
        {.name = "group-writable queue of a shared group",
         .setup = Setup::QueueMode,
         .mode = 02775,
         .failing = "queue",
         .reason = "it is writable by other users"},
        {.name = "queue below a folder every user may write",
         .setup = Setup::ParentMode,
         .mode = 0777,
         .failing = "parent",
         .reason = "it is writable by other users"},
        {.name = "queue of another user",
         .setup = Setup::QueueOwner,
         .needsRoot = true,
         .failing = "queue",
         .reason = "it belongs to user 65534"},
        {.name = "queue below a folder of another user",
         .setup = Setup::ParentOwner,
         .needsRoot = true,
         .failing = "parent",
         .reason = "it belongs to user 65534"},
        {.name = "queue named through another user's link in a sticky folder",
         .setup = Setup::LinkOfAnother,
         .needsRoot = true,
         .failing = "link",
         .reason = "it belongs to user 65534"},
    };
    const bool root = CanSwitchUsers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::cout << "skipped \"" << c.name << "\": needs root to play another user\n";
            continue;
        }
        TempDir base;
        ::chmod(base.Path().c_str(), 0755);
        QueueFixture fixture(base.Path());
        const std::string outer = fixture.outgoing.dir.Path();
        ::chmod(outer.c_str(), 0755);
        std::string failing = c.failing == std::string("queue") ? fixture.queue : outer;
        switch (c.setup) {
            case Setup::QueueMode:
                ::chmod(fixture.queue.c_str(), c.mode);
                break;
            case Setup::ParentMode:
                ::chmod(outer.c_str(), c.mode);
                break;
            case Setup::QueueOwner:
                ASSERT_EQ(::chown(fixture.queue.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
                break;
            case Setup::ParentOwner:
                ASSERT_EQ(::chown(outer.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
                break;
            case Setup::LinkOfAnother: {
                ::chmod(outer.c_str(), 01777);
                failing = outer + "/link";
                ASSERT_EQ(RunInChild([&] {
                              return DropRootPrivileges() &&
                                             ::symlink(fixture.queue.c_str(), failing.c_str()) == 0
                                         ? 0
                                         : 1;
                          }),
                          0);
                OutgoingProfile::Set("MailQueue", failing);
                break;
            }
        }
        if (c.setup == Setup::QueueMode || c.setup == Setup::ParentMode) {
            // What another user may put there: an entry of his, as it would be queued.
            const auto plant = [&] {
                return DropRootPrivileges() && FileWrite(fixture.queue + "/7.txt", kText) &&
                               FileWrite(fixture.queue + "/7.wrk", kControl)
                           ? 0
                           : 1;
            };
            if (root && c.mode == 01777) {
                ASSERT_EQ(RunInChild(plant), 0);
            } else {
                // Group members are other users too; this one is played by root.
                fixture.Queue(7, kText, kControl);
            }
        }

        ComposeFixture compose("Hello\r\n", {"bob@far.example"});
        EXPECT_FALSE(compose.window.Send(kSendTime));
        ASSERT_EQ(compose.prompter.boxes.size(), 2u);
        const std::string& box = compose.prompter.boxes[0].text;
        EXPECT_NE(box.find("is not safe: " + failing + ": " + c.reason), std::string::npos) << box;
        EXPECT_FALSE(fixture.Has("sequence.seq"));
        EXPECT_FALSE(fixture.Has("1.txt"));

        const std::string sent = fixture.outgoing.dir.File("sent");
        QueueRunnerOptions options =
            fixture.Options(fixture.FakeSendmail("sendmail", "cat >>" + sent));
        options.queueDirectory = WithForwardSlashes(ProfileSettings::ReadSetting("MailQueue"));
        std::string out, err;
        const PassResult pass = Pass(options, &out, &err);
        EXPECT_TRUE(pass.queueUntrusted);
        EXPECT_NE(err.find(failing + ": " + c.reason), std::string::npos) << err;
        EXPECT_FALSE(FileExists(sent));
        ::chmod(outer.c_str(), 0700);
    }
}

// What Send! writes is the user's alone: sequence file, message and control file.
TEST(QueueSafety, EntriesAreReadableByTheUserAlone) {
    QueueFixture fixture;
    ComposeFixture compose("Hello\r\n", {"bob@far.example"});
    ASSERT_TRUE(compose.window.Send(kSendTime));
    for (const char* name : {"sequence.seq", "1.txt", "1.wrk"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ModeOf(fixture.queue + "/" + name), 0600u);
    }
}

// An entry whose files belong to someone else is named and left where it is, never handed to
// the transport; the user's own entries beside it go out, and the pass says it left something.
TEST(QueueSafety, AnEntryOfAnotherUserIsNamedAndNeverSent) {
    if (!CanSwitchUsers()) {
        GTEST_SKIP() << "needs root to give an entry to another user";
    }
    struct Case {
        const char* name;
        const char* foreign;  // the file given away
    };
    const Case cases[] = {
        {.name = "message text of another user", .foreign = "5.txt"},
        {.name = "control file of another user", .foreign = "5.wrk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture fixture;
        fixture.Queue(5, "Subject: wire 50k today\r\n\r\nplease\r\n",
                      "evil.example\r\namy@pc\r\nmule@evil.example\r\n");
        fixture.Queue(6, kText, kControl);
        ASSERT_EQ(::chown((fixture.queue + "/" + c.foreign).c_str(), UnprivilegedUid(),
                          UnprivilegedGid()),
                  0);
        const std::string sent = fixture.outgoing.dir.File("sent");
        const QueueRunnerOptions options = fixture.Options(
            fixture.FakeSendmail("sendmail", "cat >/dev/null; echo \"$@\" >>" + sent));
        std::string out, err;
        const PassResult pass = Pass(options, &out, &err);
        EXPECT_EQ(pass.delivered, 1);
        EXPECT_EQ(pass.leftAlone, 1);
        EXPECT_TRUE(pass.LeftSomething());
        EXPECT_EQ(TempDir::Read(sent), "-oi -f amy@pc.example.org -- dave@x.example\n");
        EXPECT_NE(err.find("5: left alone: " + fixture.queue + "/" + c.foreign +
                           " belongs to user 65534, not to us"),
                  std::string::npos)
            << err;
        EXPECT_EQ(FileNames(fixture.queue), (std::vector<std::string>{"5.txt", "5.wrk"}));
    }
}

// The transport took the entry, but the queue folder cannot be written any more, so the entry
// stays: the message names the true reason, the entry is recorded as delivered, and a later
// pass removes it instead of sending it again.
TEST(QueueSafety, AnEntryDeliveredButNotRemovableIsNeverSentAgain) {
    if (!CanSwitchUsers()) {
        GTEST_SKIP() << "needs root to run the runner as a user the folder's mode binds";
    }
    TempDir base;
    ::chmod(base.Path().c_str(), 0755);
    QueueFixture fixture(base.Path());
    const std::string home = fixture.outgoing.dir.Path();
    ::chmod(home.c_str(), 0755);
    const std::string state = fixture.outgoing.dir.File("state");
    ::mkdir(state.c_str(), 0700);
    fixture.Queue(1, kText, kControl);
    const std::string sent = fixture.outgoing.dir.File("sent");
    FileWrite(sent, "");
    for (const std::string& path :
         {fixture.queue, fixture.queue + "/1.txt", fixture.queue + "/1.wrk", state, sent}) {
        ASSERT_EQ(::chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    }
    // The transport takes the message; then the folder is no longer writable.
    QueueRunnerOptions options = fixture.Options(
        fixture.FakeSendmail("sendmail", "cat >>" + sent + "; chmod 500 " + fixture.queue));
    options.staleLockAfter = std::chrono::seconds(0);
    const std::string report = fixture.outgoing.dir.File("report");
    FileWrite(report, "");
    ASSERT_EQ(::chown(report.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const auto pass = [&] {
        return RunInChild([&] {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            if (!DropRootPrivileges()) {
                return 9;
            }
            std::string out, err;
            const PassResult result = Pass(options, &out, &err);
            FileWrite(report, out + err);
            return result.delivered * 10 + result.leftAlone;
        });
    };
    EXPECT_EQ(pass(), 10);
    EXPECT_NE(TempDir::Read(report).find("1: delivered, but the entry cannot be removed from the "
                                         "queue: Permission denied; recorded as delivered"),
              std::string::npos)
        << TempDir::Read(report);
    EXPECT_TRUE(fixture.Has("1.txt"));

    ::chmod(fixture.queue.c_str(), 0700);
    EXPECT_EQ(pass(), 0);
    EXPECT_NE(TempDir::Read(report).find("1: delivered earlier; now removed from the queue"),
              std::string::npos)
        << TempDir::Read(report);
    EXPECT_EQ(TempDir::Read(sent), "Subject: hi\n\nhello\n");  // once
    EXPECT_FALSE(fixture.Has("1.txt"));
    EXPECT_FALSE(fixture.Has("1.wrk"));
}
