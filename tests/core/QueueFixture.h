// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "OutgoingFixture.h"
#include "queue/QueueRunner.h"

namespace tolva::testing {

// A queue directory with the profile pointing at it, and a place for fake transports.
struct QueueFixture {
    OutgoingProfile outgoing;
    std::string& queue = outgoing.queue;

    explicit QueueFixture(const std::string& base = {}) : outgoing(base) {}

    // Writes entry n as the writer leaves it: N.txt and N.wrk, no lock.
    void Queue(int n, const std::string& text, const std::string& control) const;
    bool Has(const std::string& name) const;
    std::string Read(const std::string& name) const { return outgoing.Queued(name); }
    // A shell script standing in for the transport's sendmail; body runs under /bin/sh.
    std::string FakeSendmail(const std::string& name, const std::string& body) const;
    QueueRunnerOptions Options(const std::string& sendmail) const;
};

// The names in directory, sorted.
std::vector<std::string> FileNames(const std::string& directory);

// Starts the tolvamail-queue program with args, its output to /dev/null; the pid.
pid_t StartRunner(const std::vector<std::string>& args);
// Waits for it: the exit status, or 128 + the signal that ended it.
int WaitRunner(pid_t pid);
// Runs it to its end: the exit status; its output in output when given.
int RunRunner(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace tolva::testing
