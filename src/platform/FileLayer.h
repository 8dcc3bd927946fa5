// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/File.h"

// For the file layer's own sources only.
namespace tolva {

// openat with the layer's bookkeeping: EINTR retried, LastError set, and a creating open
// counted for fault injection and the change hook.
File OpenAt(int dirFd, const std::string& name, int flags, int mode);
// The count alone: false when an injected fault fires (LastError set).
bool BeforeCreatingOpen();
// openat without the count, for an open that may create and was counted once already.
File OpenAtUncounted(int dirFd, const std::string& name, int flags, int mode);

}  // namespace tolva
