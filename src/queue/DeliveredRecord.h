// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolva::DeliveredRecord {

// Queue entries the transport took but that could not be removed from the queue afterwards
// (a folder we can no longer write, a file made immutable): they must never be handed over
// again. Each is known by its text file (device, inode, size, modification time) in a file
// of the private state folder.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};
std::optional<Identity> IdentityOf(const std::string& textPath);

bool Contains(const Identity& identity);
// Adds identity, synced; false (LastError() set) when it cannot be kept.
[[nodiscard]] bool Add(const Identity& identity);
// Forgets identity once its entry is gone.
void Remove(const Identity& identity);

}  // namespace tolva::DeliveredRecord
