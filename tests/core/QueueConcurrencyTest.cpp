// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "QueueFixture.h"
#include "TempDir.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

constexpr int kEntries = 200;

// Queues kEntries entries for two recipients each, and a transport that keeps every message
// it accepts as a file of its own: the arguments, a blank line, the message.
struct Outbox {
    QueueFixture fixture{ScratchBase()};
    std::string outbox = fixture.outgoing.dir.File("outbox");

    Outbox() {
        ::mkdir(outbox.c_str(), 0700);
        OutgoingProfile::Set(
            "SendmailCommand",
            fixture.FakeSendmail("sendmail", "f=$(mktemp " + outbox +
                                                 "/.m.XXXXXX) || exit 75\n"
                                                 "{ printf '%s\\n' \"$@\"; echo; cat; } >\"$f\" "
                                                 "&& mv \"$f\" \"$f.done\""));
        for (int n = 1; n <= kEntries; ++n) {
            fixture.Queue(n, "Subject: entry " + std::to_string(n) + "\r\n\r\nbody\r\n",
                          "x.example\r\namy@pc\r\nann@x.example\r\nbob@x.example\r\n");
        }
    }

    // How often each recipient got each entry.
    std::map<std::pair<std::string, int>, int> Deliveries() const {
        std::map<std::pair<std::string, int>, int> counts;
        for (const std::string& name : FileNames(outbox)) {
            if (!name.ends_with(".done")) {
                continue;  // still being written by a transport whose runner was killed
            }
            const std::string text = TempDir::Read(outbox + "/" + name);
            const size_t args = text.find("--\n");
            const size_t end = text.find("\n\n");
            const size_t subject = text.find("Subject: entry ");
            if (args == std::string::npos || end == std::string::npos ||
                subject == std::string::npos) {
                ADD_FAILURE() << "not a delivered message: " << name;
                continue;
            }
            const int entry = std::stoi(text.substr(subject + 15));
            for (size_t at = args + 3; at < end;) {
                size_t line = text.find('\n', at);
                ++counts[{text.substr(at, line - at), entry}];
                at = line + 1;
            }
        }
        return counts;
    }

    // Every recipient got every entry; answers how many messages came more than once.
    int CheckEveryoneGotEverything() const {
        const auto counts = Deliveries();
        int extra = 0;
        for (int n = 1; n <= kEntries; ++n) {
            for (const char* who : {"ann@x.example", "bob@x.example"}) {
                auto found = counts.find({who, n});
                EXPECT_TRUE(found != counts.end()) << who << " never got entry " << n;
                if (found != counts.end()) {
                    extra += found->second - 1;
                }
            }
        }
        EXPECT_EQ(counts.size(), 2u * kEntries);
        EXPECT_EQ(FileNames(fixture.queue), std::vector<std::string>{});
        return extra;
    }
};

}  // namespace

// Runners started at the same moment share the queue out between them: each entry goes out
// exactly once.
TEST(QueueConcurrency, FourRunnersDeliverEachEntryOnce) {
    Outbox box;
    std::vector<pid_t> runners;
    for (int i = 0; i < 4; ++i) {
        runners.push_back(StartRunner({"--once"}));
    }
    for (pid_t pid : runners) {
        EXPECT_EQ(WaitRunner(pid), 0);
    }
    EXPECT_EQ(box.CheckEveryoneGotEverything(), 0);
}

// Runners killed at random moments lose nothing and send nothing twice: the transport and
// the removal of the entry it accepted run in a child of the runner that a kill of the runner
// does not reach, so a delivery is never cut between the two.
TEST(QueueConcurrency, RunnersKilledAtRandomLoseNothing) {
    Outbox box;
    std::mt19937 random(20261213);
    std::vector<pid_t> runners;
    const std::vector<std::string> args{"--once", "--stale-lock=0"};
    for (int i = 0; i < 3; ++i) {
        runners.push_back(StartRunner(args));
    }
    int kills = 0;
    while (kills < 40 && FileNames(box.fixture.queue).size() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
        pid_t& victim = runners[random() % runners.size()];
        ::kill(victim, SIGKILL);
        WaitRunner(victim);
        ++kills;
        victim = StartRunner(args);
    }
    for (pid_t pid : runners) {
        WaitRunner(pid);
    }
    // What the dead left locked is taken over once the deliveries they started are over.
    for (int i = 0; i < 100 && FileNames(box.fixture.queue).size() > 0; ++i) {
        EXPECT_EQ(WaitRunner(StartRunner(args)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    EXPECT_EQ(box.CheckEveryoneGotEverything(), 0);
    std::cout << kills << " runners killed\n";
}
