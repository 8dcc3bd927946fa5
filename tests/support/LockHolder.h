// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ChildProcess.h"

namespace tolva {

// A second process that holds the mail file's locks, as our own saves and appends take them,
// until released.
ChildProcess HoldMailLock(const std::string& path);

// A program that locks with fcntl alone (a process-owned lock, as older tools take it) until
// released; then runs beforeExit, if given, still holding the lock, and exits 0 when that
// answers true.
ChildProcess HoldFcntlLock(const std::string& path,
                           const std::function<bool()>& beforeExit = nullptr);

// A program that locks with flock alone until released.
ChildProcess HoldFlock(const std::string& path);

// Delivers text to the end of path as procmail does: its dotlock FILE.lock first, then an
// fcntl lock from the end of the file on, then the text in two writes (its first byte, and
// after `pause` the rest), then the locks go, the dotlock last. Waits while either lock is
// held by another. False when a step failed.
bool DeliverLikeProcmail(const std::string& path, const std::string& text,
                         std::chrono::microseconds pause);

}  // namespace tolva
