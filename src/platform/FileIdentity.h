// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tolva {

// What tells one state of a file from another: taken when a mail file is scanned and compared
// again before it is written back, so a change made by another program is noticed.
struct FileIdentity {
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    uint64_t inode = 0;
    uint64_t device = 0;

    bool operator==(const FileIdentity&) const = default;
    // The same file on disk, whatever has happened to its contents.
    bool SameFile(const FileIdentity& other) const {
        return inode == other.inode && device == other.device;
    }
};

}  // namespace tolva
