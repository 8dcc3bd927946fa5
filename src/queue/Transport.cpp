// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/Transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/File.h"

// It is handed to posix_spawn so the transport inherits our whole environment.
extern char** environ;

namespace tolva {

namespace {

using Clock = std::chrono::steady_clock;

// The start of the transport's talk is enough to say what went wrong.
constexpr size_t kKeptOutput = 8192;

// Both ends are close-on-exec, so the read end never reaches the child, and the write end reaches
// it only through the dup2 onto stdout and stderr, whose copies do not carry the flag.
bool MakePipe(File& readEnd, File& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd = File(fds[0]);
    writeEnd = File(fds[1]);
    return true;
}

// A write cut short by a signal is retried, and a short write continues from where it stopped; any
// other error gives up.
bool WriteWhole(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

// This lets ReadAvailable stop at an empty pipe (EAGAIN) instead of waiting for more output.
void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Runs the child: stdin from the input pipe, stdout and stderr into the output pipe, its own
// process group, default signal handling.
pid_t Spawn(const std::vector<std::string>& argv, int input, int output, int& error) {
    // The input descriptor is dup'ed onto stdin, so the child shares our open file and its offset,
    // which RunTransport reads afterwards.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals we ignore would stay ignored in the child; SIGPIPE is the one we set.
    sigset_t ignored;
    sigemptyset(&ignored);
    sigaddset(&ignored, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &ignored);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 makes the child's pid its group id, so kill(-pid) later reaches it and anything it
    // started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // Callers must pass a non-empty argv. A name holding a slash is run as a path; any other name
    // is searched on PATH.
    const bool hasPath = argv.front().find('/') != std::string::npos;
    error = hasPath ? posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ)
                    : posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// A pidfd becomes readable when the child ends, which wakes poll at once; where the call is
// missing or fails, -1 makes the loop poll every 5 ms instead.
int ProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Reaps the child if it has ended; true then, with its wait status.
bool Reap(pid_t pid, int& status, bool block) {
    pid_t done;
    do {
        done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    return done == pid;
}

// Drains until EOF or an empty pipe, keeping only the first kKeptOutput bytes but reading on, so
// the child never stalls on a full pipe; with 8000 bytes kept and 4096 read, only 192 are
// appended.
void ReadAvailable(int fd, std::string& output, bool& open) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        size_t room = kKeptOutput - std::min(kKeptOutput, output.size());
        output.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    // Zero means every write end is closed, so this descriptor is left out of later polls.
    if (n == 0) {
        open = false;
    }
}

}  // namespace

// Failed with code 1 is permanent, while Failed with 75 is not. InputUnread with exit status 0 is
// not permanent, and Killed, TimedOut, NotStarted and Lost never are.
bool IsPermanentFailure(const TransportResult& result) {
    const bool refused =
        result.status == TransportResult::Status::Failed ||
        (result.status == TransportResult::Status::InputUnread && result.code != 0);
    return refused && result.code != 75;
}

// Each occurrence of kBefore counts only when kAfter follows on the same line: "recipient address
// bob@x not accepted by the server" yields "bob@x". Without a newline lineEnd is npos, so any
// later kAfter qualifies.
std::vector<std::string> RefusedRecipients(const std::string& output) {
    static const std::string kBefore = "recipient address ";
    static const std::string kAfter = " not accepted by the server";
    std::vector<std::string> refused;
    for (size_t at = output.find(kBefore); at != std::string::npos;
         at = output.find(kBefore, at + 1)) {
        const size_t start = at + kBefore.size();
        const size_t end = output.find(kAfter, start);
        const size_t lineEnd = output.find('\n', start);
        if (end != std::string::npos && end < lineEnd) {
            refused.push_back(output.substr(start, end - start));
        }
    }
    return refused;
}

std::string TransportResult::Summary() const {
    switch (status) {
        case Status::Accepted:
            return "accepted";
        case Status::Failed:
            return "exit status " + std::to_string(code);
        case Status::Killed:
            return "killed by signal " + std::to_string(code);
        case Status::TimedOut:
            return "no answer in time; stopped";
        case Status::InputUnread:
            return "ended before reading the whole message (exit status " + std::to_string(code) +
                   ")";
        case Status::NotStarted:
            return std::string("cannot run the transport: ") + std::strerror(code);
        case Status::Lost:
            return "the delivery ended unexpectedly";
    }
    return {};
}

TransportResult RunTransport(const std::vector<std::string>& argv, const std::string& input,
                             std::chrono::milliseconds timeout) {
    // If the memfd or the write fails, the result stays NotStarted, with errno as its code.
    File message(::memfd_create("message", MFD_CLOEXEC));
    if (message.Fd() < 0 || !WriteWhole(message.Fd(), input)) {
        TransportResult result;
        result.code = errno;
        return result;
    }
    return RunTransport(argv, message, timeout);
}

TransportResult RunTransport(const std::vector<std::string>& argv, File& message,
                             std::chrono::milliseconds timeout) {
    TransportResult result;
    // The message goes in as a whole file, not through a pipe we feed: if we die while the
    // transport runs, it still reads the whole message, never a cut one that looks complete.
    const off_t size = ::lseek(message.Fd(), 0, SEEK_END);
    File outputRead, outputWrite;
    if (argv.empty() || size < 0 || ::lseek(message.Fd(), 0, SEEK_SET) != 0 ||
        !MakePipe(outputRead, outputWrite)) {
        // An empty argv reports ENOENT, so Summary names it like a command that was not found.
        result.code = argv.empty() ? ENOENT : errno;
        return result;
    }
    int error = 0;
    const pid_t pid = Spawn(argv, message.Fd(), outputWrite.Fd(), error);
    if (pid < 0) {
        result.code = error;
        return result;
    }
    // Our copy of the write end must be closed, or the pipe would never reach end-of-file.
    outputWrite.Close();
    SetNonBlocking(outputRead.Fd());
    File process(ProcessFd(pid));

    const Clock::time_point deadline = Clock::now() + timeout;
    bool outputOpen = true;
    bool ended = false;
    int status = 0;
    // Each round reaps without blocking, then sleeps in poll until the child ends, output arrives
    // or the deadline passes.
    while (!(ended = Reap(pid, status, false))) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (process.Fd() >= 0) {
            fds[count++] = {process.Fd(), POLLIN, 0};
        }
        if (outputOpen) {
            fds[count++] = {outputRead.Fd(), POLLIN, 0};
        }
        // Without a process descriptor, look for the child's end now and then.
        const long wait = process.Fd() >= 0 ? left.count() : std::min<long>(left.count(), 5);
        // A poll error other than EINTR leaves the loop as if the time were up, so the child is
        // killed and reported as TimedOut.
        if (::poll(fds, count, static_cast<int>(wait)) < 0 && errno != EINTR) {
            break;
        }
        if (outputOpen) {
            ReadAvailable(outputRead.Fd(), result.output, outputOpen);
        }
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        // The blocking reap collects the killed child, and the last read picks up what it wrote
        // before dying.
        Reap(pid, status, true);
        ReadAvailable(outputRead.Fd(), result.output, outputOpen);
        result.status = TransportResult::Status::TimedOut;
        return result;
    }
    ReadAvailable(outputRead.Fd(), result.output, outputOpen);
    // The transport shares our open file, so its offset says how far it read.
    const off_t read = ::lseek(message.Fd(), 0, SEEK_CUR);
    // Order matters here: a signal outranks unread input, which in turn outranks the exit status.
    if (WIFSIGNALED(status)) {
        result.status = TransportResult::Status::Killed;
        result.code = WTERMSIG(status);
    } else if (read < size) {
        result.status = TransportResult::Status::InputUnread;
        result.code = WEXITSTATUS(status);
    } else if (WEXITSTATUS(status) != 0) {
        result.status = TransportResult::Status::Failed;
        result.code = WEXITSTATUS(status);
    } else {
        result.status = TransportResult::Status::Accepted;
    }
    return result;
}

}  // namespace tolva
