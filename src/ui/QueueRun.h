#pragma once

namespace tolva {

// Right after a successful Send!, when DeliverAfterSend says so: one pass of tolvamail-queue
// (the one installed beside this program) in the background. The window never waits for it;
// what it cannot deliver stays queued for the next run.
void StartQueueRunAfterSend();

}  // namespace tolva
