// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// The user's own folder for files that nobody else may steer, such as the journals of saves:
// $XDG_STATE_HOME/tolvamail, else ~/.local/state/tolvamail.
std::string PrivateFolderPath();

// Makes the folder at path (mode 0700) when it is missing, and checks at every use that it is
// a directory, not a link, of the effective user, that nobody else may write. False otherwise,
// with LastError() telling why (EPERM: not ours alone).
bool PrivateFolderReady(const std::string& path);

}  // namespace tolva
