// SPDX-License-Identifier: GPL-3.0-or-later
// Several writers at once, and writers killed at any point: the queue must only ever hold
// complete entries, or an entry under its lock file.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "OutgoingFixture.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/MessageBody.h"
#include "outgoing/QueueWriter.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// These two recipients are on different hosts, so each send queues two entries, one per host.
const std::vector<std::string> kRecipients = {"a@one", "b@two"};

// Answers "Sequence file is busy" with Retry, after letting the holder go on.
class RetryingPrompter : public Prompter {
  public:
    // This counts every box shown, not only the busy ones.
    int busyBoxes = 0;
    BoxAnswer MessageBox(OwnerWindow, const std::string&, const std::string&, BoxIcon,
                         BoxButtons buttons) override {
        ++busyBoxes;
        // Giving up the processor lets the writer that holds the sequence file run on before the
        // retry.
        sched_yield();
        return buttons == BoxButtons::RetryCancel ? BoxAnswer::Retry : BoxAnswer::Ok;
    }
    FileDialogResult AskFileName(const FileDialogRequest&) override { return {}; }
};

// This queues one message with the given body to both recipients, at the fixed send time. It is
// true only when the status is Queued.
bool QueueOne(const std::string& body, Prompter& prompter) {
    StringTextBuffer text(body);
    ComposeCore window(text, prompter);
    for (const std::string& address : kRecipients) {
        window.toList.Add(ToEntry(address));
    }
    return QueueWriter::QueueMessage(window, kSendTime).status == QueueResult::Status::Queued;
}

pid_t Spawn(const std::function<int()>& body) {
    // The child runs body and leaves with _exit, so it runs no atexit handlers and does not flush
    // the stdio buffers it copied from the parent. Only the low eight bits of body's result reach
    // the parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    // The loop retries only on EINTR. The raw wait status is returned for WIFEXITED and the like,
    // and it stays 0 if waitpid fails in any other way.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// What the queue directory holds, by entry number.
struct EntryFiles {
    // This is set when N.lck exists.
    bool lock = false;
    std::optional<std::string> text;
    std::optional<std::string> control;
};

struct QueueState {
    std::map<long, EntryFiles> entries;
    std::string sequence;
    // These are files that are not sequence.seq and not an all-digit number with .lck, .txt or
    // .wrk.
    std::vector<std::string> strays;
};

// Each file is filed by its number: for example, 12.txt goes to entries[12].text and 12.lck sets
// entries[12].lock, while 12.tmp or x.txt goes to strays. The contents of sequence.seq are kept as
// text.
QueueState ReadQueue(const std::string& queue) {
    QueueState state;
    for (const auto& file : std::filesystem::directory_iterator(queue)) {
        const std::string name = file.path().filename().string();
        const std::string extension = file.path().extension().string();
        const std::string stem = file.path().stem().string();
        if (name == "sequence.seq") {
            state.sequence = TempDir::Read(file.path().string());
            continue;
        }
        if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos) {
            state.strays.push_back(name);
            continue;
        }
        // Using operator[] makes an entry for any numbered file, so a lone lock file gives an
        // entry with no text and no control.
        EntryFiles& entry = state.entries[std::stol(stem)];
        if (extension == ".lck") {
            entry.lock = true;
        } else if (extension == ".txt") {
            entry.text = TempDir::Read(file.path().string());
        } else if (extension == ".wrk") {
            entry.control = TempDir::Read(file.path().string());
        } else {
            state.strays.push_back(name);
        }
    }
    return state;
}

std::string ControlFor(const std::string& address) {
    // For a@one this gives "one\r\namy@pc\r\na@one\r\n": the host, then amy@pc, then the
    // recipient, each on a line ending in CR LF.
    return address.substr(address.find('@') + 1) + "\r\namy@pc\r\n" + address + "\r\n";
}

ToList Recipients() {
    ToList list;
    for (const std::string& address : kRecipients) {
        list.Add(ToEntry(address));
    }
    return list;
}

// The id in the Message-Id line of a queued text ("<...>", as far as it was written), or "".
std::string MessageIdOf(const std::string& text) {
    // The leading CR LF matches the field only at the start of a line after the first.
    const std::string_view field = "\r\nMessage-Id: ";
    size_t at = text.find(field);
    if (at == std::string::npos) {
        return {};
    }
    at += field.size();
    // If no CR LF follows, find returns npos and substr takes the rest of the text, which is how a
    // cut-off id is read as far as it was written.
    return text.substr(at, text.find("\r\n", at) - at);
}

bool IsPrefix(const std::string& part, const std::string& whole) {
    return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

// Every entry without a lock is complete; an entry under its lock holds at most beginnings of
// its files. Returns what is wrong, empty when all is well; counts locks.
std::string CheckQueue(const QueueState& state, const std::string& body, int* locks = nullptr) {
    // Each entry's text carries its own message id, so the expected complete text is rebuilt per
    // entry from that id, the recipients, the send time and the body.
    const ToList list = Recipients();
    std::set<std::string> controls;
    for (const std::string& address : kRecipients) {
        controls.insert(ControlFor(address));
    }
    std::string problems;
    long highest = -1;
    for (const auto& [n, files] : state.entries) {
        const EntryFiles& entry = files;
        highest = std::max(highest, n);
        const std::string name = std::to_string(n);
        const std::string text = entry.text.value_or("");
        const std::string complete =
            HeaderComposer::HeaderBlock(MessageIdOf(text), list, kSendTime, body) +
            EncodeBody(body, ChooseBodyEncoding(body));
        if (entry.lock) {
            if (locks) {
                ++*locks;
            }
            // An entry passes this test when it has no control file yet, or when the control file
            // it has is a beginning of one of the two valid control files.
            bool controlBegun =
                !entry.control ||
                std::any_of(controls.begin(), controls.end(),
                            [&](const std::string& c) { return IsPrefix(*entry.control, c); });
            // A text that is itself no more than a beginning of "Date: " is also accepted.
            if (!IsPrefix(text, complete) && !IsPrefix(text, "Date: ")) {
                problems += name + ": locked text is no beginning of the message\n";
            }
            // The check holds a locked entry to having a control file only once its text is
            // complete.
            if (!controlBegun || (entry.control && text != complete)) {
                problems += name + ": locked control file without complete text\n";
            }
            continue;
        }
        // An entry without a lock needs both files, a full text and a control file that exactly
        // equals one of the expected ones.
        if (!entry.text || !entry.control) {
            problems += name + ": entry without lock lacks a file\n";
        } else if (text != complete || !controls.count(*entry.control)) {
            problems += name + ": entry without lock is not complete\n";
        }
    }
    if (!state.strays.empty()) {
        problems += "stray file " + state.strays.front() + "\n";
    }
    // atol gives 0 for an empty or missing sequence. Entries up to 7 with a sequence of "6" are
    // reported as behind.
    if (!state.entries.empty() && std::atol(state.sequence.c_str()) < highest) {
        problems += "sequence file " + state.sequence + " is behind entry " +
                    std::to_string(highest) + "\n";
    }
    return problems;
}

// Each forked child has its own copies of these counters. g_changes counts the file changes the
// hook has seen, and g_killAt is the change at which the process kills itself.
int g_changes = 0;
int g_killAt = 0;

void KillAtChange() {
    // SIGKILL cannot be caught, so the writer stops exactly at this change and cleans nothing up.
    if (++g_changes == g_killAt) {
        ::kill(::getpid(), SIGKILL);
    }
}

}  // namespace

TEST(QueueReliability, FourWritersAtOnceDrawDistinctNumbersAndWriteCompleteEntries) {
    constexpr int kWriters = 4;
    constexpr int kMessages = 250;
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile(ScratchBase());
    int start[2];
    int results[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(results), 0);

    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(Spawn([&, w] {
            ::close(start[1]);
            char go;
            // Closing the last write end makes every read return 0 at the same time, which starts
            // all the writers together. A byte actually read counts as a fault and gives 2.
            if (::read(start[0], &go, 1) != 0) {
                return 2;
            }
            RetryingPrompter prompter;
            for (int k = 0; k < kMessages; ++k) {
                std::string body =
                    "writer " + std::to_string(w) + " message " + std::to_string(k) + "\r\n";
                if (!QueueOne(body, prompter)) {
                    return 1;
                }
            }
            // Each child reports its box count as one int through the shared pipe.
            return ::write(results[1], &prompter.busyBoxes, sizeof(int)) == sizeof(int) ? 0 : 3;
        }));
    }
    const auto began = std::chrono::steady_clock::now();
    ::close(start[1]);  // all writers go at once
    for (pid_t pid : writers) {
        int status = WaitFor(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto took = std::chrono::steady_clock::now() - began;
    int busyBoxes = 0;
    // This reads exactly one int from each writer.
    for (int w = 0, busy = 0; w < kWriters; ++w) {
        ASSERT_EQ(::read(results[0], &busy, sizeof busy), static_cast<ssize_t>(sizeof busy));
        busyBoxes += busy;
    }
    ::close(start[0]);
    ::close(results[0]);
    ::close(results[1]);

    // Every message went out to both hosts, in entries numbered 1 to 2000 without a gap.
    const QueueState state = ReadQueue(profile.queue);
    // 4 writers × 250 messages × 2 hosts gives 2000 entries.
    const int entries = kWriters * kMessages * 2;
    ASSERT_EQ(state.entries.size(), static_cast<size_t>(entries));
    EXPECT_EQ(state.entries.begin()->first, 1);
    EXPECT_EQ(state.entries.rbegin()->first, entries);
    EXPECT_EQ(state.sequence, std::to_string(entries));
    std::map<std::string, int> copies;
    for (const auto& [n, entry] : state.entries) {
        EXPECT_FALSE(entry.lock) << n;
        ASSERT_TRUE(entry.text && entry.control) << n;
        // The body is what follows the blank line that ends the header.
        const std::string body = entry.text->substr(entry.text->find("\r\n\r\n") + 4);
        // Each entry is checked alone, as a queue of just that entry checked against its own body.
        EXPECT_EQ(CheckQueue(QueueState{{{n, entry}}, state.sequence, {}}, body), "");
        // The key is the body plus the control file, so 2000 distinct keys means no message went
        // to the same host twice.
        ++copies[body + *entry.control];
    }
    EXPECT_EQ(copies.size(), static_cast<size_t>(entries));
    std::printf(
        "[ figures  ] %d writers x %d messages: %d entries in %lld ms, %d busy boxes\n", kWriters,
        kMessages, entries,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        busyBoxes);
}

TEST(QueueReliability, WriterKilledAtEveryChangeLeavesOnlyCompleteOrLockedEntries) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    const std::string body = "killed along the way\r\n";

    // How many file changes one send makes.
    int counted[2];
    ASSERT_EQ(::pipe(counted), 0);
    // Here g_killAt is 0 and g_changes starts counting at 1, so the hook never fires; this child
    // only counts the changes of a full send and writes the number into the pipe.
    WaitFor(Spawn([&] {
        RetryingPrompter prompter;
        SetFileChangeHook(KillAtChange);
        bool queued = QueueOne(body, prompter);
        return queued && ::write(counted[1], &g_changes, sizeof g_changes) > 0 ? 0 : 1;
    }));
    int changes = 0;
    ASSERT_EQ(::read(counted[0], &changes, sizeof changes), static_cast<ssize_t>(sizeof changes));
    ::close(counted[0]);
    ::close(counted[1]);
    // More than 10 changes means the loop below kills at many distinct points of a send.
    ASSERT_GT(changes, 10);

    int killed = 0;
    // Leftovers pile up across rounds, so each check also sees everything the earlier kills left
    // behind.
    for (int k = 1; k <= changes; ++k) {
        int status = WaitFor(Spawn([&] {
            RetryingPrompter prompter;
            g_killAt = k;
            SetFileChangeHook(KillAtChange);
            return QueueOne(body, prompter) ? 0 : 1;
        }));
        // Every child must actually reach change k and die by SIGKILL there.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "change " << k;
        ++killed;
        int locks = 0;
        ASSERT_EQ(CheckQueue(ReadQueue(profile.queue), body, &locks), "") << "change " << k;
        // Locks may build up, but there can never be more of them than writers killed so far.
        EXPECT_LE(locks, killed);
    }
    // What the killed writers left does not stand in the way of the next send.
    RetryingPrompter prompter;
    // A send after all the kills must still get through past the stale locks.
    EXPECT_TRUE(QueueOne(body, prompter));
    int locks = 0;
    EXPECT_EQ(CheckQueue(ReadQueue(profile.queue), body, &locks), "");
    std::printf("[ figures  ] killed at each of %d file changes of a send: %d lock files left\n",
                changes, locks);
}

TEST(QueueReliability, WriterKilledAtRandomTimesLeavesOnlyCompleteOrLockedEntries) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile(ScratchBase());
    // A body of 262144 bytes plus CR LF makes a send long enough for a kill to land while a file
    // is being written.
    const std::string body = std::string(256 << 10, 'x') + "\r\n";  // a kill may land mid-write
    RetryingPrompter prompter;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(QueueOne(body, prompter));
    // The time of one send sets the range of the random delay.
    const auto oneSend = std::chrono::steady_clock::now() - began;

    std::mt19937 random(4);
    // The delay runs from 0 to twice one send, counted in steady_clock ticks and turned back into
    // that same duration type when sleeping.
    std::uniform_int_distribution<long> delay(0, 2 * oneSend.count());
    constexpr int kRounds = 150;
    int complete = 0;
    int locked = 0;
    int partial = 0;
    for (int round = 0; round < kRounds; ++round) {
        pid_t pid = Spawn([&] {
            RetryingPrompter childPrompter;
            // The child sends again and again until it is killed, so the return after the loop is
            // never reached.
            for (;;) {
                QueueOne(body, childPrompter);
            }
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::steady_clock::duration(delay(random)));
        ::kill(pid, SIGKILL);
        WaitFor(pid);
        int locks = 0;
        const QueueState state = ReadQueue(profile.queue);
        ASSERT_EQ(CheckQueue(state, body, &locks), "") << "round " << round;
        // A send holds the locks of all its entries (one per host) until they are complete.
        ASSERT_LE(locks, static_cast<int>(std::size(kRecipients))) << "round " << round;
        // Clear the queue for the next round, as the transport and a clean-up would.
        for (const auto& [n, entry] : state.entries) {
            // Every entry found is tallied here: complete, locked, and locked while already
            // holding some file.
            complete += !entry.lock;
            locked += entry.lock;
            partial += entry.lock && (entry.text || entry.control);
            // Removing each entry's files starts every round from an empty queue. sequence.seq is
            // left in place, so entry numbers keep rising.
            for (const char* extension : {".txt", ".wrk", ".lck"}) {
                ::unlink((profile.queue + "/" + std::to_string(n) + extension).c_str());
            }
        }
    }
    std::printf(
        "[ figures  ] %d timed kills (one send %lld us): %d complete entries, %d locked (%d "
        "with partial files)\n",
        kRounds,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(oneSend).count()),
        complete, locked, partial);
}
