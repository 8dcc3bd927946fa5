// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// Whether a folder of ours is ours alone: every folder from "/" down to it, as named and as its
// links resolve, belongs to root or to us and is writable by no one else unless sticky, and the
// folder itself is ours and writable by no one else at all (a sticky bit does not keep others
// from putting files there). folder and reason name the first place that fails.
struct FolderTrust {
    bool trusted = false;
    std::string folder;  // the folder (or link) that fails the check
    std::string reason;  // "it is writable by other users", "it belongs to user 1001", ...
};
FolderTrust CheckOwnFolder(const std::string& path);

}  // namespace tolva
