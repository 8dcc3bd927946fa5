// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// The user's own folder for files that nobody else may steer, such as the journals of saves:
// $XDG_STATE_HOME/tolvamail, else ~/.local/state/tolvamail.
std::string PrivateFolderPath();

// Whether a private folder may be used, and if not, which folder on the way is at fault.
struct PrivateFolderCheck {
    bool ok = false;
    std::string folder;  // the folder at fault
    std::string reason;  // why, as a box says it
    int error = 0;       // EPERM when not ours alone, ENOTDIR, or the system's errno
    // "The folder FOLDER cannot be used: REASON." for a box.
    std::string Text() const;
};

// The check for every private folder (state, queue): makes the folder at path (mode 0700, and
// the folders to it) when missing, then checks that it is a directory of the effective user,
// not a link, that nobody else may write, and that every folder from "/" down to it (links
// followed, each link's folder checked first) is root's or ours and writable by nobody else
// unless sticky. Nothing else is written.
PrivateFolderCheck CheckPrivateFolder(const std::string& path);

// CheckPrivateFolder(path).ok, with LastError() set to its error.
bool PrivateFolderReady(const std::string& path);

}  // namespace tolva
