// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <functional>

namespace tolva {

// Runs body in a forked child and waits for it: its return value is the exit code; a child
// killed by a signal answers 128 + the signal.
int RunInChild(const std::function<int()>& body);

// A forked child that runs body, told when to go on through a pipe: the child calls
// `ready()` (from body) to let the parent's constructor return, and `waitForRelease()` to
// block until the parent calls Release (or goes away).
class ChildProcess {
  public:
    using Body = std::function<int(const std::function<void()>& ready,
                                   const std::function<void()>& waitForRelease)>;
    explicit ChildProcess(const Body& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Lets the child go on and waits for its exit code.
    int Release();

  private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_exitCode = -1;
};

// In a child: gives up root for the "nobody" user, so that permission bits apply as they do
// for a user. Answers false when that is not possible. Does nothing for a non-root user.
bool DropRootPrivileges();
// The uid and gid DropRootPrivileges switches to.
uid_t UnprivilegedUid();
gid_t UnprivilegedGid();

}  // namespace tolva
