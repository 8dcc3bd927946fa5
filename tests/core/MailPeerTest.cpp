// SPDX-License-Identifier: GPL-3.0-or-later
// The programs we share mail files with, run for real: procmail (and its lockfile), mutt and
// Python's mailbox. Each waits for our locks and we wait for theirs; mail they add while we
// save is kept, once.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "mailstore/MailFile.h"
#include "platform/File.h"
#include "platform/MailLock.h"

using namespace tolva;
using namespace std::chrono_literals;

namespace {

// A peer program run through the shell in the background.
class Peer {
  public:
    // Forks, and the child replaces itself with /bin/sh running command. If execl returns, the
    // child leaves with 127 through _exit, so it never runs the test binary's exit handlers or
    // flushes stdio buffers it shares with the parent. The parent keeps the child's pid.
    explicit Peer(const std::string& command) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // m_status stays -1 until the child is reaped, so a peer still running when a failed assertion
    // leaves the scope is killed and reaped here. This way it does not go on holding or writing
    // the mail file behind later cases.
    ~Peer() {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    // Two copies would both try to kill and reap the same pid.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Polls with WNOHANG and caches the code once the child is reaped; later calls answer from
    // m_status instead of asking waitpid about a pid already collected.
    bool Running() {
        int status = 0;
        if (m_status < 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = ExitCode(status);
        }
        return m_status < 0;
    }
    // The exit code (128 + signal when killed).
    int Wait() {
        // Blocks until the child ends, unless its code was already recorded by Running. If waitpid
        // fails, the result stays -1.
        int status = 0;
        if (m_status < 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_status = ExitCode(status);
        }
        return m_status;
    }

  private:
    static int ExitCode(int status) {
        // For example, a child ended by SIGKILL (signal 9) gives 137, so no code can be negative
        // and -1 can mean "not yet known".
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t m_pid = -1;
    int m_status = -1;
};

int RunShell(const std::string& command) {
    // The temporary Peer has already recorded its code when it is destroyed, so its destructor
    // does nothing.
    return Peer(command).Wait();
}

// text as one word for the shell.
std::string Quoted(const std::string& text) {
    // Each embedded quote closes the quoted run, adds an escaped quote and opens a new run, so
    // procmail's lockfile becomes 'procmail'\''s lockfile' and stays one shell word.
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// How often "Subject: name" followed by a line end stands in the file.
int Copies(const std::string& contents, const std::string& name) {
    // The trailing newline keeps names that are prefixes of others apart: counting p1 does not
    // count Subject: p10. The search resumes one byte past each match.
    const std::string line = "Subject: " + name + "\n";
    int count = 0;
    for (size_t at = contents.find(line); at != std::string::npos;
         at = contents.find(line, at + 1)) {
        ++count;
    }
    return count;
}

// bodyLines adds lines of 64 characters to the body.
std::string Message(const std::string& subject, int bodyLines = 0) {
    // Each message starts with an mbox From separator line, then From and Subject headers, a blank
    // line and a body that names the subject.
    std::string text =
        "From peer@example.org Sat Dec 12 10:00:00 2026\nFrom: peer@example.org\nSubject: " +
        subject + "\n\nbody of " + subject + "\n";
    for (int i = 0; i < bodyLines; ++i) {
        text += std::string(63, 'b') + "\n";
    }
    return text;
}

// A procmail rcfile that delivers into mailbox under procmail's own dotlock (and fcntl lock).
std::string ProcmailRc(const TempDir& dir, const std::string& mailbox) {
    // The recipe has no condition, so every message goes to mailbox. The trailing colon on :0:
    // makes procmail take a lockfile named after the mailbox, and LOCKSLEEP=1 makes it try again
    // every second while that lock is held. Returns the path of the rcfile it writes.
    return dir.Write("procmailrc", "LOCKSLEEP=1\n:0:\n" + mailbox + "\n");
}

std::string ProcmailDelivers(const std::string& rc, const std::string& subject) {
    // printf '%s' passes the message through with no backslash or percent handling. The -m flag
    // runs procmail as a general mail filter with rc as its only rcfile.
    return "printf '%s' " + Quoted(Message(subject)) + " | procmail -m " + rc;
}

std::string Python(const std::string& script, const std::vector<std::string>& args) {
    std::string command = "python3 -c " + Quoted(script);
    for (const std::string& arg : args) {
        command += " " + Quoted(arg);
    }
    return command;
}

// Python's mailbox adds one message, retrying its lock while another holder has it.
const char kPythonAdds[] = R"(
import mailbox, sys, time
box = mailbox.mbox(sys.argv[1])
while True:
    try:
        box.lock()
        break
    except mailbox.ExternalClashError:
        time.sleep(0.02)
box.add(b"From: peer@example.org\nSubject: " + sys.argv[2].encode() + b"\n\nbody\n")
box.flush()
box.unlock()
)";

// Python's mailbox takes its locks, says so by making the file held, and lets go when the
// file release appears.
const char kPythonHolds[] = R"(
import mailbox, os, sys, time
box = mailbox.mbox(sys.argv[1])
box.lock()
open(sys.argv[2], "w").close()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.01)
box.unlock()
)";

std::string MuttRecords(const TempDir& dir, const std::string& mailbox,
                        const std::string& subject) {
    // HOME and -F /dev/null keep mutt from reading any user's setup, and -n skips the system one.
    // sendmail=/bin/true discards the outgoing mail, while copy=yes with record=mailbox makes mutt
    // save its copy into the mail file under its own locks. The subject is not quoted, so it must
    // be a single shell word.
    return "echo body | HOME=" + dir.Path() + " mutt -n -F /dev/null -e " +
           Quoted("set sendmail=/bin/true; set copy=yes; set from=peer@example.org; set record=" +
                  mailbox) +
           " -s " + subject + " someone@example.org";
}

bool WaitForFile(const std::string& path) {
    // Up to 500 tries 10 ms apart, about five seconds, then one last look.
    for (int i = 0; i < 500 && !FileExists(path); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return FileExists(path);
}

MailLockOptions Wait(std::chrono::milliseconds wait) {
    // Gives up after wait and tries again every 10 ms, so a 300 ms wait makes about 30 tries.
    MailLockOptions options;
    options.wait = wait;
    options.retryInterval = 10ms;
    return options;
}

}  // namespace

TEST(MailPeers, EachPeerWaitsWhileWeHoldTheMailFileThenAddsItsMessageOnce) {
    TempDir dir;
    // All cases append to this one file, which starts with the single message ours.
    const std::string mail = dir.Write("inbox", Message("ours"));
    const std::string rc = ProcmailRc(dir, mail);
    struct Case {
        const char* name;
        std::string command;
    };
    // Each case's name is also the subject its peer writes, so the checks below count copies by
    // name. The lockfile case retries once a second, up to 30 times, then appends with plain shell
    // redirection and removes the dotlock itself.
    const Case cases[] = {
        {"procmail", ProcmailDelivers(rc, "procmail")},
        {"procmail's lockfile", "lockfile -1 -r 30 " + Quoted(mail + ".lock") + " && printf '%s' " +
                                    Quoted(Message("procmail's lockfile")) + " >> " + Quoted(mail) +
                                    " && rm -f " + Quoted(mail + ".lock")},
        {"python mailbox", Python(kPythonAdds, {mail, "python mailbox"})},
        {"mutt", MuttRecords(dir, mail, "mutt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The contents are read again each round, because each earlier case has added a message.
        const std::string before = TempDir::Read(mail);
        MailLock lock;
        ASSERT_EQ(lock.Acquire(mail), MailLockStatus::Locked);
        Peer peer(c.command);
        // Long enough for each peer to start and find our lock; it must still be waiting, and the
        // file must be unchanged.
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(peer.Running());
        EXPECT_EQ(TempDir::Read(mail), before);
        lock.Release();
        // Once we let go, the peer takes the lock, adds its message and ends with 0.
        EXPECT_EQ(peer.Wait(), 0);
        EXPECT_EQ(Copies(TempDir::Read(mail), c.name), 1);
        // The peer's message is there once, and the earlier message is neither lost nor doubled.
        EXPECT_EQ(Copies(TempDir::Read(mail), "ours"), 1);
        // Neither our dotlock nor the peer's is left behind.
        EXPECT_FALSE(FileExists(mail + ".lock"));
    }
}

TEST(MailPeers, WeWaitWhileAPeerHoldsTheMailFile) {
    TempDir dir;
    const std::string mail = dir.Write("inbox", Message("ours"));
    const std::string held = dir.File("held");
    const std::string release = dir.File("release");
    struct Case {
        const char* name;
        // Both marker files sit in the temporary directory.
        std::string take;   // started in the background; makes held once it has the lock
        std::string letGo;  // run when we have given up
    };
    // The slow procmail rcfile locks mail.lock and pipes the message to a shell that makes held
    // and then sleeps two seconds. Its letGo is therefore just true: procmail lets go by itself
    // when the sleep ends.
    const Case cases[] = {
        {"procmail's lockfile", "lockfile " + Quoted(mail + ".lock") + " && touch " + held,
         "rm -f " + Quoted(mail + ".lock")},
        {"python mailbox", Python(kPythonHolds, {mail, held, release}), "touch " + release},
        {"procmail delivering to a slow program",
         "printf '%s' x | procmail -m " +
             dir.Write("slowrc", ":0 w: " + mail + ".lock\n| touch " + held + "; sleep 2\n"),
         "true"},
    };
    for (const Case& c : cases) {
        // held and release are removed before each case, so WaitForFile sees only this case's
        // marker.
        SCOPED_TRACE(c.name);
        ::unlink(held.c_str());
        ::unlink(release.c_str());
        Peer peer(c.take);
        ASSERT_TRUE(WaitForFile(held));
        MailLock lock;
        // While the peer holds its lock, our 300 ms of retries end in Busy instead of blocking.
        EXPECT_EQ(lock.Acquire(mail, Wait(300ms)), MailLockStatus::Busy);
        EXPECT_EQ(RunShell(c.letGo), 0);
        EXPECT_EQ(peer.Wait(), 0);
        // After the peer has ended, the same attempt gets the lock.
        EXPECT_EQ(lock.Acquire(mail, Wait(300ms)), MailLockStatus::Locked);
    }
}

TEST(MailPeers, ProcmailDeliveringThroughALinkWhileWeSaveLosesNothing) {
    // Runs twice: once we open the real path while procmail writes through the link, and once we
    // both use the link, so locks must match however the file is named.
    for (const bool weUseTheLink : {false, true}) {
        SCOPED_TRACE(weUseTheLink ? "we open link/inbox too" : "we open real/inbox");
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.File("link").c_str(), 0755), 0);
        std::string originals;
        constexpr int kOriginals = 30;
        for (int i = 0; i < kOriginals; ++i) {
            originals += Message("o" + std::to_string(i));
        }
        const std::string real = dir.Write("real/inbox", originals);
        const std::string viaLink = dir.File("link/inbox");
        // The target is relative to the link's directory, so link/inbox resolves to real/inbox.
        ASSERT_EQ(::symlink("../real/inbox", viaLink.c_str()), 0);
        // procmail delivers through the link, so the lockfile it names after its mailbox is
        // link/inbox.lock and not real/inbox.lock.
        const std::string rc = ProcmailRc(dir, viaLink);

        constexpr int kDeliveries = 10;
        std::string loop;
        for (int i = 0; i < kDeliveries; ++i) {
            // The deliveries run one after another; || exit 1 ends the shell at the first failed
            // one, so an exit code of 0 means all ten went in.
            loop += ProcmailDelivers(rc, "p" + std::to_string(i)) + " || exit 1\n";
        }
        Peer procmail(loop);
        int saves = 0;
        int refused = 0;
        // Saves at least once, even when procmail finishes before the first pass.
        while (procmail.Running() || saves == 0) {
            MailFile document;
            ASSERT_TRUE(document.Open(weUseTheLink ? viaLink : real));
            // Deleting the first original, if there is one, makes each save rewrite the file
            // instead of leaving it as it was. A save may be refused while procmail holds the
            // lock; both outcomes are counted.
            if (document.Count() > 0 && document.MessageAt(0).Subject()[0] == 'o') {
                document.MarkDeleted(0);
            }
            (document.Save().Saved() ? saves : refused)++;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(procmail.Wait(), 0);
        const std::string contents = TempDir::Read(real);
        for (int i = 0; i < kDeliveries; ++i) {
            // Every procmail message must be in the real file exactly once, whichever save it
            // raced.
            EXPECT_EQ(Copies(contents, "p" + std::to_string(i)), 1) << i;
        }
        for (int i = 0; i < kOriginals; ++i) {
            // Originals may be missing, since saves deleted some, but none may appear twice.
            EXPECT_LE(Copies(contents, "o" + std::to_string(i)), 1) << i;
        }
        std::printf(
            "[ figures  ] %d procmail deliveries through a link during %d saves, %d refused\n",
            kDeliveries, saves, refused);
    }
}

namespace {

// Python's long-lived mailbox object adds count messages y0, y1, ..., taking its locks for
// each and trying again while another holder has them; writes how often it had to.
const char kPythonAddsMany[] = R"(
import mailbox, sys, time
box = mailbox.mbox(sys.argv[1])
clashes = 0
for i in range(int(sys.argv[2])):
    while True:
        try:
            box.lock()
            break
        except mailbox.ExternalClashError:
            clashes += 1
            time.sleep(0.005)
    box.add(b"From: peer@example.org\nSubject: y%d\n\nbody\n" % i)
    box.flush()
    box.unlock()
open(sys.argv[3], "w").write(str(clashes))
)";

int ReadNumber(const std::string& path) {
    // atoi gives 0 for an empty file or text that is not a number.
    return std::atoi(TempDir::Read(path).c_str());
}

int SoakSetting(const char* name, int otherwise) {
    // Only a positive number in the variable counts; for example, unset, 0 or abc all give
    // otherwise.
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

}  // namespace

// The soak: procmail delivering through a link, a long-lived Python mailbox object and our own
// Copy all add mail while we open, delete from and save the file in a loop. bench/locksoak.sh
// runs it with more cycles.
TEST(MailPeers, SoakPeersAndOurCopyAddWhileWeSaveInALoopNothingLostNothingTwice) {
    const int cycles = SoakSetting("TOLVAMAIL_SOAK_CYCLES", 200);
    // Long messages make a file that is read ahead on a second thread as it is scanned.
    const int bodyLines = SoakSetting("TOLVAMAIL_SOAK_BODY_LINES", 0);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.File("link").c_str(), 0755), 0);
    std::string originals;
    std::string copies;
    // Gives cycles originals o0, o1, … for the inbox and as many copies c0, c1, … in a separate
    // source file for the copying child.
    for (int i = 0; i < cycles; ++i) {
        originals += Message("o" + std::to_string(i), bodyLines);
        copies += Message("c" + std::to_string(i), bodyLines);
    }
    const std::string real = dir.Write("real/inbox", originals);
    const std::string viaLink = dir.File("link/inbox");
    ASSERT_EQ(::symlink("../real/inbox", viaLink.c_str()), 0);
    const std::string source = dir.Write("source", copies);
    const std::string rc = ProcmailRc(dir, viaLink);
    // The peers report through these files: procmail's failed indices, Python's count of lock
    // clashes and the copier's count of refused appends.
    const std::string procmailFailed = dir.File("procmail-failed");
    const std::string pythonClashes = dir.File("python-clashes");
    const std::string copyRefused = dir.File("copy-refused");

    // procmail sleeps a second each time it meets a lock: fewer deliveries keep the run short.
    const int deliveries = cycles / 4;
    // The shell's printf expands the \n escapes and %d with $i. The file of failures is emptied
    // first, and a failed delivery adds its index to it and the loop goes on, so the checks can
    // tell which messages to expect.
    Peer procmail("i=0; : > " + procmailFailed + "; while [ $i -lt " + std::to_string(deliveries) +
                  " ]; do printf 'From peer@example.org Sat Dec 12 10:00:00 2026\\nFrom: "
                  "peer\\nSubject: p%d\\n\\nbody\\n' $i | procmail -m " +
                  rc + " || echo $i >> " + procmailFailed + "; i=$((i+1)); done");
    // Python writes y0 to y(cycles-1) through the link.
    Peer python(Python(kPythonAddsMany, {viaLink, std::to_string(cycles), pythonClashes}));
    // The child appends source message i to the real path for each i in turn. It exits with 2 if
    // it cannot open the source, 3 on any append result other than Ok or Locked, and 4 if it
    // cannot write its refusal count. _exit keeps it from running the test framework's teardown.
    const pid_t copier = ::fork();
    if (copier == 0) {
        MailFile from;
        int refused = 0;
        if (!from.Open(source)) {
            ::_exit(2);
        }
        for (size_t i = 0; i < static_cast<size_t>(cycles); ++i) {
            AppendResult result;
            // Locked means another holder has the file; the child asks again at once, counting
            // each refusal.
            while ((result = from.AppendMessages({i}, real)).status ==
                   AppendResult::Status::Locked) {
                ++refused;
            }
            if (result.status != AppendResult::Status::Ok) {
                ::_exit(3);
            }
        }
        ::_exit(File::CreateTruncate(copyRefused).WriteAll(std::to_string(refused)) ? 0 : 4);
    }
    ASSERT_GT(copier, 0);

    int saves = 0;
    int refused = 0;
    std::map<int, int> refusals;  // by SaveResult::Status
    std::set<std::string> deleted;
    bool copierDone = false;
    int copierStatus = 0;
    const auto began = std::chrono::steady_clock::now();
    // At least cycles save attempts, and no stop until all three peers have finished, so every
    // later check sees the file at rest.
    while (saves + refused < cycles || procmail.Running() || python.Running() || !copierDone) {
        // The copier is reaped once; copierStatus keeps its code for the check after the loop.
        copierDone = copierDone || ::waitpid(copier, &copierStatus, WNOHANG) == copier;
        MailFile document;
        ASSERT_TRUE(document.Open(viaLink));
        std::string victim;
        // Only the first original in the file is deleted in each pass.
        for (size_t i = 0; i < document.Count() && victim.empty(); ++i) {
            if (document.MessageAt(i).Subject()[0] == 'o') {
                victim = document.MessageAt(i).Subject();
                document.MarkDeleted(i);
            }
        }
        const SaveResult result = document.Save();
        if (result.Saved()) {
            ++saves;
            // A deletion counts only when its save succeeded; a refused save leaves the original
            // in place, and the original is then expected.
            if (!victim.empty()) {
                deleted.insert(victim);
            }
        } else {
            ++refused;
            ++refusals[static_cast<int>(result.status)];
        }
        // A moment between saves, as between a user's, so the peers get their turns.
        std::this_thread::sleep_for(5ms);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(procmail.Wait(), 0);
    EXPECT_EQ(python.Wait(), 0);
    // Holds only if the copier was reaped, which the loop condition ensures.
    EXPECT_TRUE(WIFEXITED(copierStatus) && WEXITSTATUS(copierStatus) == 0) << copierStatus;

    const std::string contents = TempDir::Read(real);
    std::set<int> procmailFailures;
    std::istringstream failedLines(TempDir::Read(procmailFailed));
    // One index per line, as the shell loop wrote them.
    for (int failed; failedLines >> failed;) {
        procmailFailures.insert(failed);
    }
    int lost = 0;
    int twice = 0;
    auto check = [&](const std::string& subject, int expected) {
        // Every mismatch is also counted as lost or twice for the summary line.
        const int found = Copies(contents, subject);
        lost += found < expected;
        twice += found > expected;
        EXPECT_EQ(found, expected) << subject;
    };
    for (int i = 0; i < cycles; ++i) {
        const std::string n = std::to_string(i);
        // With 200 cycles and 50 deliveries, p50 to p199 were never sent and must be absent, as
        // must any index procmail reported as failed.
        check("p" + n, i >= deliveries || procmailFailures.count(i) ? 0 : 1);
        check("y" + n, 1);
        check("c" + n, 1);
        check("o" + n, deleted.count("o" + n) ? 0 : 1);
    }
    MailFile final;
    ASSERT_TRUE(final.Open(real));
    // Originals, Python's and the copier's messages make 3 × cycles, plus procmail's deliveries,
    // less the deleted and the failed. For example, 200 cycles, 50 deliveries, 120 deletions and
    // no failures give 600 + 50 - 120 = 530.
    EXPECT_EQ(final.Count(),
              static_cast<size_t>(3 * cycles + deliveries - static_cast<int>(deleted.size()) -
                                  static_cast<int>(procmailFailures.size())));
    std::string refusalText;
    // Each entry adds a leading space, which the printf skips by printing from the second
    // character.
    for (const auto& [status, count] : refusals) {
        refusalText += " " + std::to_string(count) + " with status " + std::to_string(status);
    }
    std::printf(
        "[ figures  ] soak of %d cycles in %lld ms: %d saves, %d refused (%s); lost %d, twice %d; "
        "%d procmail deliveries (%zu failed), python lock clashes %d, copies refused %d\n",
        cycles,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        saves, refused, refusalText.empty() ? "none" : refusalText.c_str() + 1, lost, twice,
        deliveries, procmailFailures.size(), ReadNumber(pythonClashes), ReadNumber(copyRefused));
}
