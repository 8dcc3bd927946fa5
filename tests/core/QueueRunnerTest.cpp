// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "ChildProcess.h"
#include "QueueFixture.h"
#include "mime/TextDecoding.h"
#include "platform/File.h"
#include "queue/QueueEntry.h"
#include "queue/QueueSettings.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// Message text with CR LF line ends, the form the tests queue; delivery hands it on with LF ends
// only.
const char kText[] = "Subject: hi\r\n\r\nhello\r\n";
// Control file lines in order: host, sender, then one recipient per line, as the parse at the top
// of the first test shows.
const char kControl[] = "x.example\r\namy@pc\r\ndave@x.example\r\n";

// Sets both the access and the modification time of path to now minus seconds, so rules that go by
// file age (stale locks, the give-up limit, the retry schedule) can be reached without waiting; a
// failing utimes is not reported.
void MakeOld(const std::string& path, int seconds) {
    // For utimes, element 0 is the access time and element 1 the modification time; both get the
    // same value.
    timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimes(path.c_str(), times);
}

// Runs DeliverEntry on entry n with its own streams and returns the outcome; the error stream's
// text is copied out only when err is given, for tests that check what the runner says.
EntryOutcome Deliver(const QueueRunnerOptions& options, int n, std::string* err = nullptr) {
    std::ostringstream out, errors;
    EntryOutcome outcome = DeliverEntry(options, n, out, errors);
    if (err) {
        *err = errors.str();
    }
    return outcome;
}

}  // namespace

TEST(QueueRunner, ReadsTheControlFileAndHandsOverLfLines) {
    // The empty line between recipients is skipped and a bare LF also ends a line, so two
    // recipients result.
    const ControlFile control = ParseControlFile("h.example\r\namy@pc\r\na@h.example\r\n\r\nb@h\n");
    EXPECT_EQ(control.host, "h.example");
    EXPECT_EQ(control.sender, "amy@pc");
    EXPECT_EQ(control.recipients, (std::vector<std::string>{"a@h.example", "b@h"}));

    struct Case {
        const char* name;
        std::string crlf;
        std::string lf;
    };
    // Only a CR directly followed by LF is collapsed: "c\r\r\n" keeps its first CR and turns the
    // final CR LF into LF, giving "c\r\n"; a CR at the very end stays because no LF follows it.
    const Case cases[] = {
        {.name = "CR LF lines", .crlf = "a\r\nb\r\n", .lf = "a\nb\n"},
        {.name = "lone CR and LF stay", .crlf = "a\rb\nc\r\r\n", .lf = "a\rb\nc\r\n"},
        {.name = "no line end at the end", .crlf = "a\r\nb", .lf = "a\nb"},
        {.name = "CR at the very end", .crlf = "a\r", .lf = "a\r"},
        {.name = "NUL and 8-bit bytes",
         .crlf = std::string("\0\xe9\r\n", 4),
         .lf = std::string("\0\xe9\n", 3)},
    };
    for (const Case& c : cases) {
        // Labels any failure below with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LfLineEnds(c.crlf), c.lf);
    }
}

TEST(QueueRunner, SettingsOfTheTransport) {
    QueueFixture fixture;
    // An empty setting falls back to the default transport path.
    OutgoingProfile::Set("SendmailCommand", "");
    EXPECT_EQ(QueueSettings::SendmailCommand(), std::vector<std::string>{"/usr/sbin/sendmail"});
    // The setting is split on spaces and tabs into separate words; leading and trailing blanks
    // give no empty words.
    OutgoingProfile::Set("SendmailCommand", " /opt/mta/bin/sendmail \t-C conf ");
    EXPECT_EQ(QueueSettings::SendmailCommand(),
              (std::vector<std::string>{"/opt/mta/bin/sendmail", "-C", "conf"}));

    // A transport answers -bV when it is set up; msmtp when it has a configuration to read.
    const std::string fake = fixture.FakeSendmail("sendmail", "cat >/dev/null");
    // Exit status 78 with a message on stderr stands for a transport that is installed but not set
    // up; the check must report false.
    const std::string unset = fixture.FakeSendmail("unset", "echo no config >&2; exit 78");
    const std::string msmtp = fixture.FakeSendmail("msmtp", "exit 0");
    const std::string config = fixture.outgoing.dir.Write("msmtprc", "account default\n");
    // HOME points at an empty directory and XDG_CONFIG_HOME is removed, so no user-level msmtp
    // configuration exists while the cases run.
    const std::string home = fixture.outgoing.dir.File("home");
    ::mkdir(home.c_str(), 0700);
    const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Whether bare msmtp counts as set up then depends on the machine's system-wide file, so the
    // expected value is read here instead of being fixed.
    const bool systemMsmtprc = ::access("/etc/msmtprc", R_OK) == 0;
    // An empty DeliverAfterSend means "probe the transport"; "0" gives false even for a working
    // transport, and "1" gives true even when the command is missing.
    struct Case {
        const char* name;
        std::string command;
        std::string deliverAfterSend;
        bool expected;
    };
    const Case cases[] = {
        {.name = "unset, transport answers",
         .command = fake,
         .deliverAfterSend = "",
         .expected = true},
        {.name = "unset, transport not set up",
         .command = unset,
         .deliverAfterSend = "",
         .expected = false},
        {.name = "unset, command missing",
         .command = fake + "-gone",
         .deliverAfterSend = "",
         .expected = false},
        {.name = "unset, not executable",
         .command = fixture.outgoing.dir.File("aliases"),
         .deliverAfterSend = "",
         .expected = false},
        {.name = "unset, msmtp with its file",
         .command = msmtp + " -C " + config,
         .deliverAfterSend = "",
         .expected = true},
        {.name = "unset, msmtp with a missing file",
         .command = msmtp + " -C " + config + "-gone",
         .deliverAfterSend = "",
         .expected = false},
        {.name = "unset, msmtp without a configuration of the user's",
         .command = msmtp,
         .deliverAfterSend = "",
         .expected = systemMsmtprc},
        {.name = "0", .command = fake, .deliverAfterSend = "0", .expected = false},
        {.name = "1, command missing",
         .command = fake + "-gone",
         .deliverAfterSend = "1",
         .expected = true},
    };
    // Written before the loop so that the "not executable" case names a file that exists, rather
    // than a missing one.
    fixture.outgoing.WriteAliases("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingProfile::Set("SendmailCommand", c.command);
        OutgoingProfile::Set("DeliverAfterSend", c.deliverAfterSend);
        EXPECT_EQ(QueueSettings::DeliverAfterSend(), c.expected);
    }
    // Once the substituted HOME holds its own .msmtprc, plain msmtp counts as set up whatever the
    // system file says.
    fixture.outgoing.dir.Write("home/.msmtprc", "account default\n");
    OutgoingProfile::Set("SendmailCommand", msmtp);
    EXPECT_TRUE(QueueSettings::DeliverAfterSend());
    ::setenv("HOME", previousHome.c_str(), 1);
}

// The transport gets the message with LF lines on stdin and the envelope as separate words:
// nothing in an address reaches a shell or is taken for an option.
TEST(QueueRunner, DeliveryHandsTheMessageToTheTransportAndRemovesTheEntry) {
    QueueFixture fixture;
    const std::string dir = fixture.outgoing.dir.Path();
    // The fake transport writes each argument it gets on its own line to args and its whole stdin
    // to message, so both can be compared byte for byte.
    const std::string sendmail = fixture.FakeSendmail(
        "sendmail", "printf '%s\\n' \"$@\" > " + dir + "/args; cat > " + dir + "/message");
    // The line holding a single dot and the lone CR must reach the transport unchanged; only the
    // CR LF pairs are turned into LF.
    const std::string text = "Subject: hi\r\n\r\nFrom here\r\n.\r\nlone\rCR\r\n\r\n";
    // One recipient looks like an option and one holds a shell command substitution; both must
    // arrive as plain words after "--".
    fixture.Queue(12, text,
                  "x.example\r\namy@pc\r\ndave@x.example\r\n-oQ/tmp@x.example\r\n"
                  "$(touch " +
                      dir + "/pwned)@x.example\r\n");
    // An error from an earlier try exists; DeliverEntry still delivers, and a success removes this
    // file along with the entry.
    fixture.outgoing.dir.Write("queue/12.err", "2026-01-01 00:00:00 exit status 75\n");
    QueueRunnerOptions options = fixture.Options(sendmail);
    // Extra words in options.sendmail come first, before the runner's own -oi and -f, as the
    // expected argument list shows.
    options.sendmail.push_back("-odi");

    EXPECT_EQ(Deliver(options, 12), EntryOutcome::Delivered);

    EXPECT_EQ(TempDir::Read(dir + "/message"), "Subject: hi\n\nFrom here\n.\nlone\rCR\n\n");
    EXPECT_EQ(TempDir::Read(dir + "/args"),
              // No From line: the control file's sender, qualified with DomainName.
              "-odi\n-oi\n-f\namy@pc.example.org\n--\ndave@x.example\n"
              "-oQ/tmp@x.example\n$(touch " +
                  dir + "/pwned)@x.example\n");
    // The substitution would have created this file, so its absence shows no shell ever read the
    // address.
    EXPECT_FALSE(FileExists(dir + "/pwned"));
    EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{});
}

// A transport that puts the message off, or cannot finish, leaves the entry as it was,
// unlocked, with the reason in N.err for a later try and for --list; a refusal in any other
// exit status is final: the entry goes to failed/ at once, with the transport's words.
TEST(QueueRunner, TransportFailuresKeepTheEntry) {
    struct Case {
        const char* name;
        std::string script;
        std::string error;   // the first line of N.err, after the time
        std::string output;  // what the transport said, kept below it
        // final set means the entry must end as GaveUp and be found under failed/; otherwise it
        // ends as Failed and stays in the queue.
        bool final = false;
    };
    // The exit status decides finality even when reading was short: exit 67 after a partial read
    // is final, while exit 0 after a partial read is kept, as are 75, a signal, a hang and a dead
    // delivering process.
    const Case cases[] = {
        {.name = "refused for good, exit 69, both streams",
         .script = "cat >/dev/null; echo 'connecting'; echo 'bad -f address' >&2; exit 69",
         .error = "exit status 69",
         .output = "connecting\nbad -f address\n",
         .final = true},
        {.name = "refused without reading it all",
         .script = "head -c 5 >/dev/null; echo 'no such user' >&2; exit 67",
         .error = "ended before reading the whole message (exit status 67)",
         .output = "no such user\n",
         .final = true},
        {.name = "temporary failure, exit 75",
         .script = "cat >/dev/null; echo 'mail server busy' >&2; exit 75",
         .error = "exit status 75",
         .output = "mail server busy\n"},
        {.name = "killed by a signal",
         .script = "cat >/dev/null; kill -9 $$",
         .error = "killed by signal 9",
         .output = ""},
        {.name = "hangs",
         .script = "echo waiting; exec sleep 30",
         .error = "no answer in time; stopped",
         .output = "waiting\n"},
        {.name = "says yes without reading the message",
         .script = "exit 0",
         .error = "ended before reading the whole message (exit status 0)",
         .output = ""},
        {.name = "reads half of it",
         .script = "head -c 5 >/dev/null; exit 0",
         .error = "ended before reading the whole message (exit status 0)",
         .output = ""},
        {.name = "the delivering process dies",
         .script = "kill -9 $PPID; cat >/dev/null",
         .error = "the delivery ended unexpectedly",
         .output = ""},
        {.name = "exit 1 without a word",
         .script = "cat >/dev/null; exit 1",
         .error = "exit status 1",
         .output = "",
         .final = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture fixture;
        // The 100000-byte body is far longer than the 5 bytes head reads and larger than a pipe's
        // usual buffer, so a transport that stops reading early cannot take the whole message.
        const std::string text = std::string(kText) + std::string(100000, 'x') + "\r\n";
        fixture.Queue(3, text, kControl);
        QueueRunnerOptions options = fixture.Options(fixture.FakeSendmail("sendmail", c.script));
        // Short only where the transport hangs: a busy machine may take its time otherwise.
        const bool hangs = c.error.starts_with("no answer");
        options.timeout = hangs ? std::chrono::milliseconds(500) : std::chrono::minutes(1);

        std::string err;
        EXPECT_EQ(Deliver(options, 3, &err), c.final ? EntryOutcome::GaveUp : EntryOutcome::Failed);

        // Final entries are looked for under failed/, kept ones in the queue directory itself; in
        // both places the lock file is gone and only the three entry files remain.
        const std::string where = c.final ? "failed/" : "";
        EXPECT_EQ(FileNames(fixture.queue + "/" + where),
                  (std::vector<std::string>{"3.err", "3.txt", "3.wrk"}));
        EXPECT_EQ(fixture.Read(where + "3.txt"), text);
        EXPECT_EQ(fixture.Read(where + "3.wrk"), kControl);
        const std::string report = fixture.Read(where + "3.err");
        // The report starts with a 20-byte time stamp, the date, the time and one space, which the
        // comparison skips.
        ASSERT_GT(report.size(), 20u);
        // After the stamp come the error line and then whatever the transport wrote to stdout and
        // stderr, in the order it wrote it.
        EXPECT_EQ(report.substr(20), c.error + "\n" + c.output);
        // The runner's message differs by finality: "refused for good" for a final refusal, "kept
        // for the next run" otherwise.
        EXPECT_NE(err.find(c.final ? "not delivered: " + c.error + "; refused for good"
                                   : "kept for the next run: " + c.error),
                  std::string::npos)
            << err;
    }
}

TEST(QueueRunner, ATransportThatCannotRunKeepsTheEntry) {
    QueueFixture fixture;
    fixture.Queue(3, kText, kControl);
    // A transport path that does not exist counts as a failure worth retrying, not a refusal: the
    // entry stays, with the system's error text in 3.err.
    EXPECT_EQ(Deliver(fixture.Options(fixture.outgoing.dir.File("no-sendmail")), 3),
              EntryOutcome::Failed);
    EXPECT_TRUE(fixture.Has("3.txt") && fixture.Has("3.wrk"));
    EXPECT_NE(fixture.Read("3.err").find("cannot run the transport: No such file"),
              std::string::npos);
}

// The lock decides who delivers: a lock that is young, or whose holder is alive, keeps
// everyone else off; an old one whose holder died is taken over.
TEST(QueueRunner, EntryLocks) {
    struct Case {
        const char* name;
        int lockAge;
        bool holderAlive;
        EntryOutcome expected;
    };
    // Takeover needs both an old lock and no live holder; the age limit lies between 540 and 700
    // seconds, so nine minutes is still too young.
    const Case cases[] = {
        {.name = "young lock", .lockAge = 0, .holderAlive = false, .expected = EntryOutcome::Busy},
        {.name = "nine minutes old",
         .lockAge = 540,
         .holderAlive = false,
         .expected = EntryOutcome::Busy},
        {.name = "old, holder gone",
         .lockAge = 700,
         .holderAlive = false,
         .expected = EntryOutcome::Delivered},
        {.name = "old, holder alive",
         .lockAge = 700,
         .holderAlive = true,
         .expected = EntryOutcome::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture fixture;
        fixture.Queue(4, kText, kControl);
        const std::string lock = fixture.queue + "/4.lck";
        fixture.outgoing.dir.Write("queue/4.lck", "");
        MakeOld(lock, c.lockAge);
        std::unique_ptr<ChildProcess> holder;
        if (c.holderAlive) {
            // The holder takes an exclusive flock on the lock file before calling ready, then
            // blocks until Release, so the lock stays held for the whole delivery attempt.
            holder = std::make_unique<ChildProcess>([&](auto ready, auto waitForRelease) {
                int fd = ::open(lock.c_str(), O_RDONLY);
                ::flock(fd, LOCK_EX);
                ready();
                waitForRelease();
                return 0;
            });
        }
        const QueueRunnerOptions options =
            fixture.Options(fixture.FakeSendmail("sendmail", "cat >/dev/null"));

        EXPECT_EQ(Deliver(options, 4), c.expected);

        // A busy entry is left exactly as found, lock included; a taken-over entry is delivered
        // and leaves nothing behind, not even the stale lock.
        if (c.expected == EntryOutcome::Busy) {
            EXPECT_EQ(fixture.outgoing.QueueFiles(),
                      (std::vector<std::string>{"4.lck", "4.txt", "4.wrk"}));
        } else {
            EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{});
        }
        if (holder) {
            holder->Release();
        }
    }
}

// Under a stale lock one file of the pair is missing: what a runner or writer that died left.
TEST(QueueRunner, LeftoversOfADeadRunner) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // besides the old lock
        std::vector<std::string> failed;
        std::vector<std::string> queueAfter;
        std::vector<std::string> failedAfter;
    };
    // In each case the transport must not be run: a control file without text means the message
    // was already sent, text without a control file is kept as it is, and a pair split across the
    // queue and failed/ is moved the rest of the way.
    const Case cases[] = {
        {.name = "delivered, text removed: the control file goes",
         .files = {"5.wrk", "5.err"},
         .failed = {},
         .queueAfter = {},
         .failedAfter = {}},
        {.name = "writer died before the control file: the text stays",
         .files = {"5.txt"},
         .failed = {},
         .queueAfter = {"5.txt"},
         .failedAfter = {}},
        {.name = "moving to failed/ was cut short: the move ends",
         .files = {"5.txt", "5.err"},
         .failed = {"5.wrk"},
         .queueAfter = {},
         .failedAfter = {"5.err", "5.txt", "5.wrk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture fixture;
        ::mkdir((fixture.queue + "/failed").c_str(), 0700);
        for (const std::string& name : c.files) {
            fixture.outgoing.dir.Write("queue/" + name, kControl);
        }
        for (const std::string& name : c.failed) {
            fixture.outgoing.dir.Write("queue/failed/" + name, kControl);
        }
        fixture.outgoing.dir.Write("queue/5.lck", "");
        MakeOld(fixture.queue + "/5.lck", 700);
        const std::string sent = fixture.outgoing.dir.File("sent");
        std::ostringstream out, err;

        // A whole pass rather than DeliverEntry, so the leftovers are met the way a queue scan
        // meets them.
        DeliverQueue(fixture.Options(fixture.FakeSendmail("sendmail", "cat >" + sent)), out, err);

        // The transport writes this file whenever it runs; its absence shows no leftover was sent.
        EXPECT_FALSE(FileExists(sent));
        // The expected names are sorted to match the sorted list that QueueFiles is compared
        // against.
        std::vector<std::string> queueAfter = c.queueAfter;
        queueAfter.push_back("failed");
        std::sort(queueAfter.begin(), queueAfter.end());
        EXPECT_EQ(fixture.outgoing.QueueFiles(), queueAfter);
        EXPECT_EQ(FileNames(fixture.queue + "/failed"), c.failedAfter);
    }
}

// An entry the transport keeps refusing goes to failed/ once it is older than the limit, and
// the runner says so; a younger one stays for the next run.
TEST(QueueRunner, GivesUpOnOldEntries) {
    struct Case {
        const char* name;
        int age;
        EntryOutcome expected;
        std::vector<std::string> queueAfter;
    };
    // The give-up limit lies between four and six days, measured from the text file's modification
    // time; below it exit 75 keeps the entry as usual.
    const Case cases[] = {
        {.name = "four days old",
         .age = 4 * 86400,
         .expected = EntryOutcome::Failed,
         .queueAfter = {"8.err", "8.txt", "8.wrk"}},
        {.name = "six days old",
         .age = 6 * 86400,
         .expected = EntryOutcome::GaveUp,
         .queueAfter = {"failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture fixture;
        fixture.Queue(8, kText, kControl);
        // Only the text file is aged: the entry's age is taken from it.
        MakeOld(fixture.queue + "/8.txt", c.age);
        const QueueRunnerOptions options = fixture.Options(
            fixture.FakeSendmail("sendmail", "cat >/dev/null; echo 'host unknown'; exit 75"));
        std::string err;

        EXPECT_EQ(Deliver(options, 8, &err), c.expected);

        EXPECT_EQ(fixture.outgoing.QueueFiles(), c.queueAfter);
        if (c.expected == EntryOutcome::GaveUp) {
            EXPECT_EQ(FileNames(fixture.queue + "/failed"),
                      (std::vector<std::string>{"8.err", "8.txt", "8.wrk"}));
            EXPECT_EQ(fixture.Read("failed/8.txt"), kText);
            EXPECT_EQ(fixture.Read("failed/8.wrk"), kControl);
            EXPECT_NE(err.find("given up and moved to " + fixture.queue + "/failed"),
                      std::string::npos)
                << err;
        }
    }
}

// A failed entry never takes the place of one that is in failed/ already.
TEST(QueueRunner, GivingUpKeepsAnEarlierFailedEntryOfTheSameNumber) {
    QueueFixture fixture;
    ::mkdir((fixture.queue + "/failed").c_str(), 0700);
    // An earlier failed entry with the same number already sits in failed/.
    fixture.outgoing.dir.Write("queue/failed/8.wrk", "earlier");
    fixture.Queue(8, kText, kControl);
    MakeOld(fixture.queue + "/8.txt", 6 * 86400);

    // The entry is old enough to give up on, but because the move would replace the earlier file
    // it ends as Failed and stays where it is.
    EXPECT_EQ(Deliver(fixture.Options(fixture.FakeSendmail("sendmail", "exit 75")), 8),
              EntryOutcome::Failed);

    // The earlier file keeps its content, and all three queue files remain untouched.
    EXPECT_EQ(fixture.Read("failed/8.wrk"), "earlier");
    EXPECT_EQ(fixture.Read("8.wrk"), kControl);
    EXPECT_EQ(fixture.Read("8.txt"), kText);
}

TEST(QueueRunner, ListShowsEveryEntry) {
    QueueFixture fixture;
    fixture.Queue(2, kText, "x.example\r\namy@pc\r\ndave@x.example\r\nann@x.example\r\n");
    // The blank line after the first line is skipped; the listing joins the first line and the
    // transport's words with ": ".
    fixture.outgoing.dir.Write("queue/2.err",
                               "2026-12-13 03:00:00 exit status 75\n\nmail server busy\n");
    fixture.Queue(10, kText, kControl);
    // A lock makes the entry show as locked instead of its age-based or error state.
    fixture.outgoing.dir.Write("queue/10.lck", "");
    // Text without a control file is listed with empty host, sender and recipient fields.
    fixture.outgoing.dir.Write("queue/11.txt", kText);
    // Ages are cut down to the largest whole unit: three hours and five seconds shows as "3h",
    // five days and a minute as "5d".
    MakeOld(fixture.queue + "/2.txt", 3 * 3600 + 5);
    ::mkdir((fixture.queue + "/failed").c_str(), 0700);
    fixture.Queue(1, kText, kControl);
    fixture.outgoing.dir.Write("queue/1.err", "2026-12-08 03:00:00 exit status 68\nhost unknown\n");
    // Entry 1 is moved into failed/ by hand, as giving up would leave it.
    ASSERT_TRUE(RenameFile(fixture.queue + "/1.txt", fixture.queue + "/failed/1.txt") &&
                RenameFile(fixture.queue + "/1.wrk", fixture.queue + "/failed/1.wrk") &&
                RenameFile(fixture.queue + "/1.err", fixture.queue + "/failed/1.err"));
    MakeOld(fixture.queue + "/failed/1.txt", 5 * 86400 + 60);
    std::ostringstream out;

    ASSERT_TRUE(ListQueue(fixture.queue, out));

    const std::string now = out.str();
    // Queue entries come first in numeric order (2 before 10 and 11), then the entries in failed/
    // with a "given up" prefix.
    EXPECT_EQ(now,
              "Number\tHost\tSender\tRecipients\tAge\tLast error\n"
              "2\tx.example\tamy@pc\tdave@x.example, ann@x.example\t3h\t"
              "2026-12-13 03:00:00 exit status 75: mail server busy\n"
              "10\tx.example\tamy@pc\tdave@x.example\t0s\tlocked (being written or delivered)\n"
              "11\t\t\t\t0s\tincomplete: no control file\n"
              "1\tx.example\tamy@pc\tdave@x.example\t5d\t"
              "given up, in failed/: 2026-12-08 03:00:00 exit status 68: host unknown\n");
}

// The program as the user and the systemd unit run it.
TEST(QueueRunner, ProgramExitCodes) {
    QueueFixture fixture;
    std::string output;
    // --help exits with 0 and an unknown argument with 2, each with a message in the output.
    EXPECT_EQ(RunRunner({"--help"}, &output), 0);
    EXPECT_NE(output.find("Usage: tolvamail-queue"), std::string::npos);
    EXPECT_EQ(RunRunner({"--frobnicate"}, &output), 2);
    EXPECT_NE(output.find("unknown argument --frobnicate"), std::string::npos);

    // grep -q exits 0 only when "good" appears in the message, so the fake transport accepts some
    // messages and refuses others.
    OutgoingProfile::Set("SendmailCommand", fixture.FakeSendmail("sendmail", "grep -q good"));
    fixture.Queue(1, "good\r\n", kControl);
    fixture.Queue(2, "good too\r\n", kControl);
    // A pass that delivers every entry exits with 0.
    EXPECT_EQ(RunRunner({}, &output), 0) << output;
    EXPECT_NE(output.find("1: delivered to dave@x.example\n"), std::string::npos) << output;
    EXPECT_NE(output.find("2: delivered to dave@x.example\n"), std::string::npos) << output;
    EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{});

    fixture.Queue(3, "bad\r\n", kControl);
    fixture.Queue(4, "good\r\n", kControl);
    // "bad" makes grep exit 1, a final refusal, so entry 3 moves to failed/ while entry 4 is
    // delivered; the pass exits with 1 because not everything went.
    EXPECT_EQ(RunRunner({"--once"}, &output), 1) << output;
    EXPECT_EQ(fixture.outgoing.QueueFiles(), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(RunRunner({"--list"}, &output), 0);
    // --list still shows the given-up entry from failed/.
    EXPECT_NE(output.find("\n3\tx.example\tamy@pc\tdave@x.example\t"), std::string::npos);

    // Put off a moment ago: it waits for its next try, and the pass says so.
    fixture.Queue(5, "good\r\n", kControl);
    // The error file's own modification time, now, counts as the last try, not the stamp written
    // inside it; with the text also just queued, the next try is a minute away.
    fixture.outgoing.dir.Write("queue/5.err", "2026-12-13 03:00:00 exit status 75\n");
    EXPECT_EQ(RunRunner({"--once"}, &output), 1) << output;
    EXPECT_NE(output.find("5: waits for its next try at "), std::string::npos) << output;
    EXPECT_TRUE(fixture.Has("5.txt"));
    // Without the error file the entry has never been tried, so the next pass delivers it and
    // exits with 0.
    RemoveFile(fixture.queue + "/5.err");
    EXPECT_EQ(RunRunner({"--once"}, &output), 0) << output;

    // A queue directory that does not exist, or an unset MailQueue, makes both a pass and --list
    // exit with 3.
    OutgoingProfile::Set("MailQueue", fixture.outgoing.dir.File("nowhere"));
    EXPECT_EQ(RunRunner({}, &output), 3);
    OutgoingProfile::Set("MailQueue", "");
    EXPECT_EQ(RunRunner({"--list"}, &output), 3);
    EXPECT_NE(output.find("MailQueue is not set"), std::string::npos);
}

// Files in the shared queue that are links, FIFOs or directories are never read or sent.
TEST(QueueRunner, EntryFilesThatAreNoRegularFilesAreLeftAlone) {
    struct Case {
        const char* name;
        const char* file;
        const char* kind;
    };
    const Case cases[] = {
        {.name = "text is a link", .file = "6.txt", .kind = "link"},
        {.name = "control file is a link", .file = "6.wrk", .kind = "link"},
        {.name = "text is a FIFO", .file = "6.txt", .kind = "fifo"},
        {.name = "control file is a directory", .file = "6.wrk", .kind = "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture fixture;
        fixture.Queue(6, kText, kControl);
        const std::string path = fixture.queue + "/" + c.file;
        ::unlink(path.c_str());
        const std::string secret = fixture.outgoing.dir.Write("secret", kText);
        // The link points at a file with the same message text outside the queue, so following the
        // link would send it; a FIFO without a writer would block a plain open for reading.
        if (std::string(c.kind) == "link") {
            ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
        } else if (std::string(c.kind) == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }
        const std::string sent = fixture.outgoing.dir.File("sent");

        // Each kind of special file gives Incomplete without the transport running, and the file
        // is left in place under its name.
        EXPECT_EQ(Deliver(fixture.Options(fixture.FakeSendmail("sendmail", "cat >" + sent)), 6),
                  EntryOutcome::Incomplete);

        EXPECT_FALSE(FileExists(sent));
        EXPECT_EQ(fixture.outgoing.QueueFiles(), (std::vector<std::string>{"6.txt", "6.wrk"}));
    }
}

// An entry put off is tried again after 1, 5, 15 and 60 minutes, then hourly; a pass leaves
// it alone until then.
TEST(QueueRunner, PutOffEntriesWaitLongerEachTime) {
    struct Case {
        const char* name;
        int lastTry;  // minutes after queueing
        int next;
    };
    // Tries fall on fixed offsets from queueing, 1, 6, 21 and 81 minutes and then every 60
    // minutes, and the next try is the first offset strictly after the last try: a last try at 200
    // minutes gives 201 (81 + 2 × 60), and one at 1 minute skips the offset it equals and gives 6.
    const Case cases[] = {
        {.name = "first try at once", .lastTry = 0, .next = 1},
        {.name = "second", .lastTry = 1, .next = 6},
        {.name = "third", .lastTry = 6, .next = 21},
        {.name = "fourth", .lastTry = 21, .next = 81},
        {.name = "then hourly", .lastTry = 81, .next = 141},
        {.name = "a late runner", .lastTry = 200, .next = 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is the queueing time and the second the last try, both in seconds;
        // the result is in seconds too.
        EXPECT_EQ(NextTry(1000000, 1000000 + c.lastTry * 60), 1000000 + c.next * 60);
    }

    QueueFixture fixture;
    fixture.Queue(3, kText, kControl);
    const std::string tries = fixture.outgoing.dir.File("tries");
    // Each call appends one line to tries and then puts the message off with 75.
    const QueueRunnerOptions options = fixture.Options(
        fixture.FakeSendmail("sendmail", "cat >/dev/null; echo >>" + tries + "; exit 75"));
    std::ostringstream out, err;
    EXPECT_EQ(DeliverQueue(options, out, err).failed, 1);
    // An entry that is not due is left alone and does not count as failed, and the transport is
    // not called, so tries still holds one line.
    EXPECT_EQ(DeliverQueue(options, out, err).failed, 0);  // not due yet
    EXPECT_EQ(TempDir::Read(tries), "\n");
    // Queued 70 seconds ago and last tried 5 seconds after that, the next offset is 60 seconds
    // after queueing, 10 seconds ago, so the entry is due again.
    MakeOld(fixture.queue + "/3.txt", 70);
    MakeOld(fixture.queue + "/3.err", 65);
    EXPECT_EQ(DeliverQueue(options, out, err).failed, 1);
    EXPECT_EQ(TempDir::Read(tries), "\n\n");
}

// The envelope sender is the message's From address; a message without one has the control
// file's sender with the profile's domain.
TEST(QueueRunner, EnvelopeSenderComesFromTheFromLine) {
    struct Case {
        const char* name;
        std::string header;
        std::string sender;
    };
    // A display name is removed, a folded header line is unfolded, a From line in the body is
    // ignored, and an option-like address gives way to the control file's sender.
    const Case cases[] = {
        {.name = "name and address",
         .header = "Date: x\r\nFrom: \"Amy Pond\" <amy@pc.example.org>\r\n\r\n",
         .sender = "amy@pc.example.org"},
        {.name = "folded",
         .header = "From:\r\n amy@pc.example.org\r\n\r\n",
         .sender = "amy@pc.example.org"},
        {.name = "no From",
         .header = "Subject: x\r\n\r\nFrom: a@b\r\n",
         .sender = "amy@pc.example.org"},
        {.name = "option-like",
         .header = "From: -oQ/tmp@x\r\n\r\n",
         .sender = "amy@pc.example.org"},
    };
    OutgoingProfile profile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnvelopeSender(c.header, "amy@pc"), c.sender);
    }
    // A sender that already has a dotted domain is used as it is, without the profile's domain
    // added.
    EXPECT_EQ(EnvelopeSender("\r\n", "amy@pc.other"), "amy@pc.other");
}

// The entries of one message go to the transport in one hand-over; an entry that only claims
// the same Message-Id (other bytes, or another sender) goes on its own.
TEST(QueueRunner, EntriesOfOneMessageGoInOneHandOver) {
    QueueFixture fixture;
    const std::string text = "Message-Id: <1.724010022@pc.example.org>\r\nSubject: s\r\n\r\nhi\r\n";
    // Entries 1 and 2 share text and sender, so their three recipients go in one call; entry 3 has
    // other bytes and entry 4 another sender, so each of them gets a call of its own.
    fixture.Queue(1, text, "x.example\r\namy@pc\r\na@x.example\r\nb@x.example\r\n");
    fixture.Queue(2, text, "y.example\r\namy@pc\r\nc@y.example\r\n");
    fixture.Queue(3, text + "more\r\n", "z.example\r\namy@pc\r\nd@z.example\r\n");
    fixture.Queue(4, text, "w.example\r\nmallory@pc\r\ne@w.example\r\n");
    const std::string log = fixture.outgoing.dir.File("log");
    const QueueRunnerOptions options =
        fixture.Options(fixture.FakeSendmail("sendmail", "cat >/dev/null; echo \"$@\" >>" + log));
    std::ostringstream out, err;
    const PassResult pass = DeliverQueue(options, out, err);
    // The count is of entries, four, although the transport is called only three times.
    EXPECT_EQ(pass.delivered, 4) << err.str();
    std::string lines = TempDir::Read(log);
    std::vector<std::string> calls;
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        calls.push_back(lines.substr(start, end - start));
        start = end + 1;
    }
    // Sorted, because the test does not rely on the order in which the calls are made.
    std::sort(calls.begin(), calls.end());
    const std::string head = "-oi -f amy@pc.example.org -- ";
    EXPECT_EQ(calls, (std::vector<std::string>{head + "a@x.example b@x.example c@y.example",
                                               head + "d@z.example",
                                               "-oi -f mallory@pc.example.org -- e@w.example"}));
    // Entry 2 is reported with its own recipient, although it went in the same call as entry 1.
    EXPECT_NE(out.str().find("2: delivered to c@y.example\n"), std::string::npos) << out.str();
    EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{});
}
