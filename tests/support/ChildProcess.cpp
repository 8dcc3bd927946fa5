// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tolva {

namespace {

// Used as both the uid and the gid when root is given up.
constexpr uid_t kNobody = 65534;

// A normal exit gives its code, a signal 128 plus its number (SIGKILL, 9, gives 137), anything
// else -1.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Retries on EINTR; any other waitpid failure answers -1.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitCodeOf(status);
}

}  // namespace

// _exit keeps the child from running the parent's atexit handlers or flushing its copied stdio
// buffers. A failed fork answers -1.
int RunInChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid < 0 ? -1 : Reap(pid);
}

// toParent carries one ready byte. toChild is never written: the child waits for end of file,
// which comes when the parent closes its end or exits.
ChildProcess::ChildProcess(const Body& body) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
        std::abort();
    }
    m_pid = ::fork();
    // The child must close its copy of toChild's write end, or its own read would never see end of
    // file.
    if (m_pid == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        auto ready = [&] {
            char c = 1;
            [[maybe_unused]] ssize_t ignored = ::write(toParent[1], &c, 1);
        };
        auto waitForRelease = [&] {
            char c;
            while (::read(toChild[0], &c, 1) > 0) {
            }
        };
        ::_exit(body(ready, waitForRelease));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    m_toChild = toChild[1];
    char c;
    // The parent closed its write end above, so if the child ends without calling ready this read
    // returns 0 instead of blocking.
    [[maybe_unused]] ssize_t ignored = ::read(toParent[0], &c, 1);  // ready, or the child ended
    ::close(toParent[0]);
}

ChildProcess::~ChildProcess() {
    Release();
}

// Only the first call closes the pipe and reaps; later calls return the stored code.
int ChildProcess::Release() {
    if (m_toChild >= 0) {
        ::close(m_toChild);
        m_toChild = -1;
        m_exitCode = Reap(m_pid);
    }
    return m_exitCode;
}

// Groups are set before the uid because once uid 0 is given up the process may no longer change
// them.
bool DropRootPrivileges() {
    if (::geteuid() != 0) {
        return true;
    }
    gid_t groups[] = {UnprivilegedGid()};
    return ::setgroups(1, groups) == 0 &&
           ::setresgid(UnprivilegedGid(), UnprivilegedGid(), UnprivilegedGid()) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

uid_t UnprivilegedUid() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

gid_t UnprivilegedGid() {
    return ::geteuid() == 0 ? kNobody : ::getegid();
}

}  // namespace tolva
