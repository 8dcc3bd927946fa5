// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tolva {

class File;

// What became of one hand-over to the transport.
struct TransportResult {
    enum class Status {
        Accepted,     // exit status 0 and the whole message read
        Failed,       // a non-zero exit status
        Killed,       // ended by a signal
        TimedOut,     // still running when the time was up; stopped
        InputUnread,  // ended before reading the whole message, whatever it answered
        NotStarted,   // the command could not be run
        Lost,         // the process that ran it ended without a word; whether it took the
                      // message is not known
    };
    Status status = Status::NotStarted;
    int code = 0;        // exit status, signal number or errno, by status
    std::string output;  // what it wrote to stdout and stderr (the start of it)

    bool Accepted() const { return status == Status::Accepted; }
    // One line for the user: "exit status 75", "killed by signal 9", ...
    std::string Summary() const;
};

// Runs argv (argv[0] a path, or a name looked up on PATH) directly, without a shell, in a
// process group of its own; feeds it input on stdin and collects its output. After timeout
// the whole group is killed.
TransportResult RunTransport(const std::vector<std::string>& argv, const std::string& input,
                             std::chrono::milliseconds timeout);
// The same with the message in a file, read from its start.
TransportResult RunTransport(const std::vector<std::string>& argv, File& message,
                             std::chrono::milliseconds timeout);

// Exit status 75 (EX_TEMPFAIL) is the transport's "try again later"; any other refusal is
// its final word. A transport that could not finish (killed, stopped, gone) may do better
// next time.
bool IsPermanentFailure(const TransportResult& result);

// The recipients the transport names as refused by the server in what it wrote, where its
// words say which ("recipient address X not accepted by the server"); empty otherwise.
std::vector<std::string> RefusedRecipients(const std::string& output);

}  // namespace tolva
