// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace tolva {

// Right after a successful Send!, when DeliverAfterSend says so: one pass of tolvamail-queue
// (the one installed beside this program) in the background. The window never waits for it;
// what it cannot deliver stays queued for the next run. When one of entries (those the send
// wrote) is refused for good, a box says so once, with the transport's words.
void StartQueueRunAfterSend(const std::vector<int32_t>& entries = {});
// The same whatever DeliverAfterSend says: the user asked for it (Retry).
void StartQueueRun(const std::vector<int32_t>& entries);

}  // namespace tolva
