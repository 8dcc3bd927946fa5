// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// The settings of section "Mail" of TOLVASYS.INI, shared with the mail transport.
// Nothing is cached: every read goes to the file.
namespace ProfileSettings {

// The directory of TOLVASYS.INI: $TOLVAMAIL_HOME, else $XDG_CONFIG_HOME/tolvamail,
// else ~/.config/tolvamail.
std::string ProfileDirectory();
std::string ProfilePath();

// The key's value in section Mail; empty when the file, section or key is missing.
std::string ReadSetting(const std::string& key);

// Sets the key in section Mail, keeping every other line of the file; the file is replaced
// by a complete, synced new one. False when it cannot be written or the value holds a line
// break (which would smuggle in another entry).
bool WriteSetting(const std::string& key, const std::string& value);

}  // namespace ProfileSettings

}  // namespace tolva
